import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "SearchScopes"
    width: 400
    height: 300
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    readonly property string hostile: "<img src=x> & <b>"

    Component {
        id: sheetComponent
        Rectangle {
            property alias offers: offers
            property alias tokens: tokens
            property alias snippet: snippet
            color: Theme.appCanvas
            width: 300
            height: column.implicitHeight + 16
            Column {
                id: column
                x: 8
                y: 8
                spacing: 6
                Column {
                    id: offers
                    spacing: 4
                    OfferedScope { title: testCase.hostile; symbol: "person" }
                    OfferedScope { title: "Zoom"; tile: "MeetingApps/zoom" }
                    OfferedScope { title: "FaceTime"; symbol: "video" }
                    OfferedScope { title: "In the room"; symbol: "person.2" }
                }
                Row {
                    id: tokens
                    spacing: 8
                    SearchScopeLabel { title: testCase.hostile; symbol: "person" }
                    SearchScopeLabel { title: "Zoom"; symbol: "video" }
                }
                Text {
                    id: snippet
                    width: 280
                    textFormat: Text.StyledText
                    font.pixelSize: Theme.bodySize
                    color: Theme.secondary
                    text: fixtures.snippet(testCase.hostile + " came up", "img", Theme.primary)
                }
            }
        }
    }

    function cleanup() { Theme.dark = false }

    function test_offersTokensAndSnippets_data() {
        return [{tag: "light", dark: false}, {tag: "dark", dark: true}]
    }

    function test_offersTokensAndSnippets(data) {
        Theme.dark = data.dark
        var sheet = createTemporaryObject(sheetComponent, testCase)
        var offers = sheet.offers.children
        // User data shows as typed, never as markup.
        compare(findChild(offers[0], "title").text, hostile)
        compare(findChild(offers[0], "title").textFormat, Text.PlainText)
        compare(findChild(sheet.tokens.children[0], "title").text, hostile)
        compare(findChild(sheet.tokens.children[0], "title").textFormat, Text.PlainText)
        verify(sheet.snippet.text.indexOf("<img") < 0)
        verify(sheet.snippet.text.indexOf("&lt;img") === 0 || sheet.snippet.text.indexOf("&lt;") === 0)

        verify(findChild(offers[1], "tile").visible)
        verify(findChild(offers[1], "tile").isLoaded)
        verify(!findChild(offers[1], "symbol").visible)
        verify(findChild(offers[2], "symbol").visible)
        compare(findChild(offers[2], "symbol").name, "video")
        compare(findChild(sheet.tokens.children[1], "symbol").name, "video")
        frames.drawn(sheet)
        grabImage(sheet).save(screenshotFolder + "/search-scopes-" + data.tag + ".png")
    }
}
