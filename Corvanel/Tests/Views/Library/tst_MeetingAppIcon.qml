import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "MeetingAppIcon"
    width: 400
    height: 200
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component { id: badgeComponent; MeetingAppIcon {} }
    Component {
        id: rowComponent
        Rectangle {
            property alias badges: badges
            color: Theme.appCanvas
            width: badges.implicitWidth + 16
            height: badges.implicitHeight + 16
            Row {
                id: badges
                x: 8
                y: 8
                spacing: 10
                Repeater {
                    model: [
                        {app: "zoom"},                                   // installed: its icon
                        {app: "discord"},                                // installed, icon from the theme
                        {app: "slack"},                                  // not installed: the tile
                        {app: "googleMeet"},                             // always the tile
                        {app: "facetime"},                               // the symbol
                        {capture: "room"},                               // in the room
                        {app: "slack", laterOrigins: [{app: "zoom"}]},   // two
                        {app: "zoom", laterOrigins: [{app: "slack"}, {app: "discord"}]},
                        {app: "skype"}                                   // nothing
                    ]
                    MeetingAppIcon { meeting: modelData; size: 32 }
                }
            }
        }
    }

    function cleanup() { Theme.dark = false }

    function test_kinds_data() {
        return [{tag: "light", dark: false}, {tag: "dark", dark: true}]
    }

    function test_kinds(data) {
        Theme.dark = data.dark
        var row = createTemporaryObject(rowComponent, testCase)
        // The installed applications are found by a scan the first badges start.
        tryVerify(function() { return MeetingAppIcons.revision > 0 })
        var badges = row.badges.children
        compare(badges[0].marks[0].style, "icon")
        compare(badges[1].marks[0].style, "icon")
        compare(badges[2].marks[0].style, "tile")
        compare(badges[2].marks[0].image, "MeetingApps/slack")
        compare(badges[4].marks[0].style, "symbol")
        compare(badges[4].marks[0].image, "video")
        compare(badges[5].marks[0].image, "person.2")
        compare(badges[5].Accessible.name, "In the room")
        compare(badges[8].marks.length, 0)
        verify(badges[8].Accessible.ignored)
        compare(badges[8].width, 32)
        frames.drawn(row)
        grabImage(row).save(screenshotFolder + "/meeting-app-badges-" + data.tag + ".png")
    }

    function test_twoMarksFollowTheGeometry() {
        var badge = createTemporaryObject(badgeComponent, testCase,
                                          {x: 0, y: 0, size: 20, meeting: {app: "slack", laterOrigins: [{app: "zoom"}]}})
        tryVerify(function() { return badge.marks.length === 2 && badge.marks[1].style === "icon" })
        var stack = findChild(badge, "stack")
        fuzzyCompare(stack.h, 14.4, 1e-9)
        fuzzyCompare(stack.d, 5.6, 1e-9)
        fuzzyCompare(stack.g, 1.5, 1e-9)
        fuzzyCompare(stack.cutOutSide, 14.52, 1e-9)
        fuzzyCompare(stack.cutOutRadius, 2.592, 1e-9)
        var back = findChild(stack, "back"), front = findChild(stack, "front")
        fuzzyCompare(back.x, 5.6, 1e-9)
        fuzzyCompare(back.y, 5.6, 1e-9)
        fuzzyCompare(back.width, 14.4, 1e-9)
        compare(front.x, 0)
        fuzzyCompare(front.width, 14.4, 1e-9)
        fuzzyCompare(back.item.cutOutCenter.x, 1.6, 1e-9)
        fuzzyCompare(back.item.cutOutSide, 14.52, 1e-9)
        compare(front.item.cutOutSide, 0)
        verify(!findChild(stack, "single").active)

        // From the pixels: the zoom icon behind (a red square) shows where the cut-out ends, the gap between the
        // slack tile in front and the cut-out shows what lies below, and the tile's own purple shows in front.
        frames.drawn(badge)
        var image = grabImage(badge)
        function isRed(x, y) { var c = image.pixel(x, y); return c.r > 0.8 && c.g < 0.35 && c.b < 0.35 }
        verify(isRed(17, 17))
        verify(isRed(16, 8))
        verify(!isRed(13, 8))
        verify(!isRed(13, 13))
        var tile = image.pixel(3, 3)
        verify(Math.abs(tile.r - 0x4a / 255) < 0.08 && Math.abs(tile.b - 0x4b / 255) < 0.08)
        grabImage(badge).save(screenshotFolder + "/meeting-app-badge-two-20.png")

        badge.size = 40
        fuzzyCompare(stack.g, 2.4, 1e-9)
    }

    function test_threeMarksDrawTwoAndNameAll() {
        var badge = createTemporaryObject(badgeComponent, testCase,
                                          {size: 20, meeting: {app: "zoom", laterOrigins: [{app: "slack"}, {app: "discord"}]}})
        compare(badge.marks.length, 3)
        compare(findChild(badge, "stack").count, 2)
        compare(badge.Accessible.name, "Zoom, Slack, and Discord")
        verify(!badge.Accessible.ignored)
    }
}
