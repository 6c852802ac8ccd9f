import QtQuick
import QtQuick.Controls
import Corvanel

// The library window: its menu bar, built from the application's commands and rebuilt whenever their
// titles or enabled states change, its toolbar, and the library's content.
ApplicationWindow {
    id: window

    required property var commands
    // The window's state (a LibraryWindowState).
    required property var library
    // The detail column's controller (a LibraryDetail).
    required property var detail
    // The sidebar's model (a SidebarModel) and its rows' actions (RowActions); none leaves the detail alone.
    property var sidebar: null
    property var rowActions: null

    title: qsTr("Corvanel")
    width: 1080
    height: 720
    minimumWidth: 780
    minimumHeight: 520
    color: Theme.appCanvas

    menuBar: MenuBar {
        id: bar
    }

    // The sidebar's button; where no tray shows the application's icon, the panel opens from here too.
    header: ToolBar {
        objectName: "toolbar"
        ToolButton {
            objectName: "sidebarButton"
            anchors.left: parent.left
            text: window.library.showsSidebar ? qsTr("Hide Sidebar") : qsTr("Show Sidebar")
            Accessible.name: text
            onClicked: window.library.toggleSidebar()
        }
        // Only on the recording's page, and only where the application has floating captions.
        FloatingCaptionsToggle {
            objectName: "floatingCaptionsButton"
            anchors.right: showPanelButton.visible ? showPanelButton.left : parent.right
            floating: window.detail && window.detail.page === "liveRecording" ? window.detail.floating : null
        }
        ToolButton {
            id: showPanelButton
            objectName: "showPanelButton"
            anchors.right: parent.right
            visible: window.commands.showsPanelCommand
            text: qsTr("Show Panel")
            Accessible.name: text
            onClicked: window.commands.trigger("showPanel")
        }
    }

    // The screen rectangle the panel opens under: the toolbar's button, or the window's top right corner
    // when the toolbar is hidden.
    function panelAnchor() {
        const item = showPanelButton.visible ? showPanelButton : contentItem
        const at = item.mapToGlobal(item === showPanelButton ? 0 : item.width - 1, 0)
        return Qt.rect(at.x, at.y, item === showPanelButton ? item.width : 1, item === showPanelButton ? item.height : 1)
    }

    // Holds the entries made for the menus until the next rebuild takes them away; a visual entry
    // needs an item to be made in.
    Item {
        id: holder
        visible: false
    }
    property var made: []

    Component {
        id: menuComponent
        Menu {}
    }
    Component {
        id: separatorComponent
        MenuSeparator {}
    }
    Component {
        id: actionComponent
        Action {
            property string commandID
            onTriggered: window.commands.trigger(commandID)
        }
    }
    Component {
        id: itemComponent
        MenuItem {}
    }

    function make(component, properties) {
        const object = component.createObject(holder, properties)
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
                    checkable: item.checkable, checked: item.checked, commandID: item.id })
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
        const menus = window.commands.menus
        for (let i = 0; i < menus.length; ++i) {
            const menu = make(menuComponent, { title: menus[i].title })
            fill(menu, menus[i].items)
            bar.addMenu(menu)
        }
    }

    Connections {
        target: window.commands
        function onMenusChanged() { window.rebuild() }
    }
    Component.onCompleted: rebuild()

    LibraryView {
        id: view
        objectName: "libraryView"
        anchors.fill: parent
        library: window.library
        detail: window.detail
        sidebar: window.sidebar
        rowActions: window.rowActions
    }
}
