import QtQuick
import QtQuick.Controls
import Corvanel

// The library's search field: the chosen scopes as tokens before the typed text, and the scopes offered
// for a mention being typed listed below it. Up and Down walk the offers, Return or a click chooses one
// (Return without a chosen offer submits the search), Backspace at the start of the text takes the last
// token away. Every rule lives in the window state (a LibraryWindowState); this only forwards.
FocusScope {
    id: root

    // A LibraryWindowState, or a stand-in with its properties and operations.
    property var library: null
    readonly property alias field: field
    readonly property alias offerList: offerList

    implicitWidth: 292
    implicitHeight: frame.height

    function focusField() { field.forceActiveFocus(Qt.ShortcutFocusReason) }
    // The offers show while there are some and the field has the keys.
    function showOffers() {
        if (offerList.count > 0 && field.activeFocus)
            offers.open()
        else
            offers.close()
    }

    Connections {
        target: root.library
        function onSearchFocusRequested() { root.focusField() }
    }

    Rectangle {
        id: frame
        width: parent.width
        height: 30
        clip: true
        radius: 7
        color: Theme.quaternaryFill
        border.width: field.activeFocus ? 2 : 0
        border.color: Theme.appTeal

        Symbol {
            id: glass
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            name: "magnifyingglass"
            pointSize: 12
            color: Theme.secondary
        }

        Row {
            id: flow
            anchors.left: glass.right
            anchors.leftMargin: 6
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Row {
                id: tokenRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
            Repeater {
                id: tokenRepeater
                objectName: "tokens"
                model: root.library ? root.library.tokens : null
                delegate: Rectangle {
                    required property string title
                    required property string labelSymbol
                    objectName: "token"
                    height: 22
                    width: label.implicitWidth + 12
                    radius: 5
                    color: Theme.primarySoft
                    Accessible.role: Accessible.StaticText
                    Accessible.name: title
                    SearchScopeLabel {
                        id: label
                        anchors.centerIn: parent
                        title: parent.title
                        symbol: parent.labelSymbol
                    }
                }
            }
            }

            TextField {
                id: field
                objectName: "searchField"
                width: Math.max(60, flow.width - tokenRow.width - flow.spacing)
                height: 24
                padding: 2
                background: null
                placeholderText: qsTr("Search meetings")
                Accessible.name: qsTr("Search meetings")
                font.pixelSize: Theme.bodySize
                color: Theme.primary
                selectByMouse: true
                text: root.library ? root.library.fieldText : ""
                onTextEdited: if (root.library) root.library.fieldText = text
                onActiveFocusChanged: {
                    if (root.library)
                        root.library.searchFocused = activeFocus
                    root.showOffers()
                }

                Keys.onPressed: function(event) {
                    if (event.key === Qt.Key_Backspace && cursorPosition === 0 && selectedText === ""
                            && tokenRepeater.count > 0) {
                        root.library.removeLastToken()
                        event.accepted = true
                    } else if (event.key === Qt.Key_Down && offerList.count > 0) {
                        offerList.currentIndex = Math.min(offerList.currentIndex + 1, offerList.count - 1)
                        event.accepted = true
                    } else if (event.key === Qt.Key_Up && offerList.count > 0) {
                        offerList.currentIndex = Math.max(offerList.currentIndex - 1, 0)
                        event.accepted = true
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        if (offerList.count > 0 && offerList.currentIndex >= 0)
                            root.library.chooseOffer(offerList.currentIndex)
                        else if (root.library)
                            root.library.submitSearch()
                        event.accepted = true
                    }
                }
            }
        }
    }

    // The offers, over whatever lies below the field.
    Popup {
        id: offers
        objectName: "offers"
        y: frame.height + 4
        width: root.width
        padding: 4
        focus: false
        closePolicy: Popup.NoAutoClose
        background: Rectangle {
            radius: 7
            color: Theme.appCanvas
            border.width: 1
            border.color: Theme.quaternaryFill
        }
        contentItem: ListView {
            id: offerList
            objectName: "offerList"
            implicitHeight: contentHeight
            interactive: false
            currentIndex: -1
            model: root.library ? root.library.offers : null
            onCountChanged: {
                currentIndex = -1
                root.showOffers()
            }
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Suggestions")
            delegate: Rectangle {
                id: offerRow
                required property int index
                required property string title
                required property string offerSymbol
                required property string offerTile
                width: ListView.view.width
                height: 28
                radius: 5
                color: ListView.isCurrentItem || pointer.containsMouse ? Theme.primarySoft : "transparent"
                Accessible.role: Accessible.ListItem
                Accessible.name: title
                OfferedScope {
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    title: offerRow.title
                    symbol: offerRow.offerSymbol
                    tile: offerRow.offerTile
                }
                MouseArea {
                    id: pointer
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.library.chooseOffer(offerRow.index)
                }
            }
        }
    }
}
