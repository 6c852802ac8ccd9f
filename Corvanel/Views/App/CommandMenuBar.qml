import QtQuick
import QtQuick.Controls
import Corvanel

// A window's menu bar, built from the application's commands and rebuilt whenever their titles or enabled
// states change. The Edit menu's text items act on the window's focused control.
MenuBar {
    id: bar

    required property var commands

    // A menu's title in the bar is read as a menu item, as desktop menu bars have it; the stock item
    // tells the bus it is a menu bar itself.
    // Pressed by an assistive technology, it opens its menu as a click does.
    delegate: MenuBarItem {
        readonly property int controlRole: Accessible.MenuItem
        Accessible.onPressAction: if (enabled) triggered()
    }

    // Holds the entries made for the menus until the next rebuild takes them away; a visual entry
    // needs an item to be made in. Kept out of the bar's own content, where an item would show as a menu.
    readonly property Item holder: Item { visible: false }
    property var made: []

    Component {
        id: menuComponent
        Menu {}
    }
    Component {
        id: separatorComponent
        MenuSeparator {}
    }
    // Undo, Cut, Copy and the like act on the control with the keyboard focus and follow what it offers.
    FocusedEditing {
        id: editing
        objectName: "focusedEditing"
        window: bar.Window.window
    }

    Component {
        id: actionComponent
        Action {
            property string commandID
            property bool actsOnFocus: false
            onTriggered: actsOnFocus ? editing.perform(commandID) : bar.commands.trigger(commandID)
        }
    }
    // Pressed by an assistive technology, an item does its command and closes its menu, as a click does.
    Component {
        id: itemComponent
        MenuItem {
            id: entry
            Accessible.onPressAction: {
                if (!enabled)
                    return
                if (action)
                    action.trigger(entry)
                entry.triggered()
            }
        }
    }

    function make(component, properties) {
        const object = component.createObject(bar.holder, properties)
        made.push(object)
        return object
    }

    function fill(menu, items) {
        for (let i = 0; i < items.length; ++i) {
            const item = items[i]
            if (item.separator) {
                menu.addItem(make(separatorComponent, {}))
            } else if (item.items.length > 0) {
                const submenu = make(menuComponent, { title: item.title, enabled: item.enabled })
                fill(submenu, item.items)
                menu.addMenu(submenu)
            } else {
                const action = make(actionComponent, {
                    text: item.title, shortcut: item.shortcut, enabled: item.enabled,
                    checkable: item.checkable, checked: item.checked, commandID: item.id,
                    actsOnFocus: item.actsOnFocus })
                if (item.actsOnFocus) {
                    const id = item.id
                    action.enabled = Qt.binding(function() {
                        // Read for the binding: the state changes with the focused control.
                        editing.canUndo; editing.canRedo; editing.canCut; editing.canCopy; editing.canPaste
                        editing.canSelectAll
                        return editing.isEnabled(id)
                    })
                }
                menu.addItem(make(itemComponent, { action: action }))
            }
        }
    }

    function rebuild() {
        while (bar.count > 0)
            bar.takeMenu(0)
        for (let i = 0; i < made.length; ++i)
            made[i].destroy()
        made = []
        const menus = bar.commands.menus
        for (let i = 0; i < menus.length; ++i) {
            const menu = make(menuComponent, { title: menus[i].title })
            fill(menu, menus[i].items)
            bar.addMenu(menu)
        }
    }

    Connections {
        target: bar.commands
        function onMenusChanged() { bar.rebuild() }
    }
    Component.onCompleted: rebuild()
}
