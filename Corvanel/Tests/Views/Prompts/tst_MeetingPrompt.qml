import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "MeetingPrompt"
    width: 460
    height: 260
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component {
        id: holderComponent
        Rectangle {
            property alias content: content
            property var model
            width: 440
            height: 240
            color: "#7a8a9c"
            MeetingPromptContent {
                id: content
                model: parent.model
                width: implicitWidth
                height: implicitHeight
            }
        }
    }

    property var models: []
    function cleanup() {
        for (var i = 0; i < models.length; ++i)
            models[i].destroy()
        models = []
    }

    function make(facts) {
        var model = promptFixtures.model(null, facts)
        var holder = createTemporaryObject(holderComponent, testCase, {model: model})
        models.push(holder)
        // The model goes after the views that read it.
        models.push(model)
        return {model: model, holder: holder, content: holder.content}
    }

    function shot(t, name) {
        frames.drawn(t.holder)
        grabImage(t.holder).save(screenshotFolder + "/prompt-" + name + ".png")
    }

    function shown(item, name) {
        var child = findChild(item, name)
        verify(child !== null, name)
        return child.visible && child.opacity > 0
    }

    // The answers left to right, by the names they read as.
    function answerNames(t) {
        var row = findChild(t.content, "answers")
        if (!row.visible)
            return []
        var names = []
        var order = ["pause", "decline", "resume", "joinAnswer", "accept"]
        for (var i = 0; i < order.length; ++i) {
            var answer = findChild(row, order[i])
            if (answer.visible)
                names.push(answer.Accessible.name)
        }
        return names
    }

    function test_answersFollowTheKind_data() {
        return [
            {tag: "stop while recording", facts: {kind: "stop", headline: "Zoom call ended", detail: "Weekly planning", start: 300},
             answers: ["Keep Recording", "Stop Recording"], line: "Still recording · 5:00"},
            {tag: "stop while paused", facts: {kind: "stop", headline: "Zoom call ended", detail: "Weekly planning", start: 300, paused: 60},
             answers: ["Not Now", "Stop Recording"], line: "Paused · 4:00"},
            {tag: "quiet", facts: {kind: "quiet", headline: "No one has spoken for a while", detail: "", start: 1800},
             answers: ["Pause Recording", "Keep Recording", "Stop Recording"], line: "Still recording · 30:00"},
            {tag: "paused", facts: {kind: "paused", headline: "Recording paused", detail: "", start: 4000, paused: 10},
             answers: ["Resume", "Stop Recording"], line: "Paused · 1:06:30"},
            {tag: "resume", facts: {kind: "resume", headline: "You're back in the call", detail: "Resume the paused recording?"},
             answers: ["Not Now", "Resume"], line: ""},
            {tag: "upcoming to join", facts: {kind: "upcoming", headline: "Design review", detail: "10:00 – 10:30",
                                             events: [{id: "a", title: "Design review"}]},
             answers: ["Join", "Record"], line: ""},
            {tag: "upcoming joined", facts: {kind: "upcoming", headline: "Design review", detail: "10:00 – 10:30", joined: ["a"],
                                            events: [{id: "a", title: "Design review"}]},
             answers: ["Record"], line: ""},
            {tag: "upcoming replacing", facts: {kind: "upcoming", headline: "Design review", detail: "10:00 – 10:30", replaces: true,
                                               events: [{id: "a", title: "Design review"}]},
             answers: ["Join", "Record Next"], line: ""},
        ]
    }
    function test_answersFollowTheKind(data) {
        var t = make(data.facts)
        compare(answerNames(t), data.answers)
        var line = findChild(t.content, "recordingLine")
        compare(line.visible ? line.text : "", data.line)
        if (data.tag === "quiet") {
            var pause = findChild(t.content, "pause")
            compare(pause.width, 32)
            compare(pause.height, 32)
        }
        if (data.line.indexOf("Paused") === 0) {
            // A paused time stands still.
            var before = line.text
            wait(1100)
            compare(line.text, before)
        }
        compare(findChild(t.content, "close").visible, data.facts.kind === "upcoming")
        shot(t, data.tag.replace(/ /g, "-"))
    }

    function test_eachAnswerCallsItsAction() {
        var t = make({kind: "quiet", start: 10})
        mouseClick(findChild(t.content, "pause"))
        mouseClick(findChild(t.content, "decline"))
        mouseClick(findChild(t.content, "accept"))
        compare([calls(t, "pause"), calls(t, "decline"), calls(t, "accept")], [1, 1, 1])

        var offer = make({kind: "upcoming", events: [{id: "a", title: "Design review"}]})
        mouseClick(findChild(offer.content, "joinAnswer"))
        mouseClick(findChild(offer.content, "close"))
        compare(calls(offer, "join:a"), 1)
        compare(calls(offer, "close"), 1)
        verify(offer.content.joinAnchor !== null)
        verify(offer.content.acceptAnchor !== null)

        var paused = make({kind: "paused", start: 100, paused: 10, stage: "compact"})
        mouseClick(findChild(paused.content, "resumeCircle"))
        mouseClick(findChild(paused.content, "openPaused"))
        compare([calls(paused, "resume"), calls(paused, "open")], [1, 1])
    }

    function test_theCompactStageShowsThePillOfTheKind_data() {
        return [
            {tag: "start, recording", facts: {kind: "start", start: 65}, pill: "recordingPill", time: "1:05"},
            {tag: "stop, no start", facts: {kind: "stop"}, pill: "recordingPill", time: ""},
            {tag: "quiet", facts: {kind: "quiet", start: 5}, pill: "recordingPill", time: "0:05"},
            {tag: "resume", facts: {kind: "resume", start: 600, paused: 30}, pill: "recordingPill", time: "9:30"},
            {tag: "no prompt", facts: {kind: ""}, pill: "recordingPill", time: ""},
            {tag: "paused", facts: {kind: "paused", start: 125, paused: 5}, pill: "pausedPill", time: "2:00"},
            {tag: "upcoming", facts: {kind: "upcoming", headline: "Design review", replaces: true,
                                      events: [{id: "a", title: "Design review"}]},
             pill: "upcomingPill", time: ""},
        ]
    }
    function test_theCompactStageShowsThePillOfTheKind(data) {
        var t = make(Object.assign({stage: "compact"}, data.facts))
        var names = ["recordingPill", "pausedPill", "upcomingPill"]
        for (var i = 0; i < names.length; ++i)
            compare(findChild(t.content, names[i]).visible, names[i] === data.pill, names[i])
        compare(t.content.implicitHeight, 66)
        var time = findChild(t.content, data.pill === "pausedPill" ? "pausedTime" : "recordingTime")
        if (data.pill !== "upcomingPill")
            compare(time.visible ? time.text : "", data.time)
        else
            compare(findChild(t.content, "recordCircle").Accessible.name, "Record Next")
        verify(!findChild(t.content, "card").visible)
        shot(t, "pill-" + data.tag.replace(/[ ,]+/g, "-"))
    }

    function test_anOfferBeingRecordedShowsItsTimeAndNoAnswers() {
        var t = make({kind: "upcoming", headline: "Design review", since: 125,
                      events: [{id: "a", title: "Design review", hasLink: false}]})
        var since = findChild(t.content, "since")
        verify(since.visible)
        compare(since.text, "2:05")
        verify(!findChild(t.content, "answers").visible)
        compare(t.content.acceptAnchor, null)
        fixtures_stage(t, "card")
        var cardHeight = t.content.implicitHeight
        fixtures_stage(t, "answers")
        compare(t.content.implicitHeight, cardHeight)
        shot(t, "upcoming-being-recorded")
    }

    function test_severalMeetingsListTheirRowsWithoutTheHeadline() {
        var t = make({kind: "upcoming", headline: "Two meetings",
                      events: [{id: "a", title: "Design review"},
                               {id: "b", title: "Hiring sync", length: 45},
                               {id: "c", title: "Lunch with Ana", length: 60}]})
        var rows = findChild(t.content, "eventRows")
        compare(rows.count, 3)
        verify(!findChild(t.content, "headline").visible)
        compare(answerNames(t), ["Record"])
        for (var i = 0; i < 3; ++i)
            verify(findChild(rows.itemAt(i), "join").visible)
        mouseClick(findChild(rows.itemAt(1), "join"))
        compare(calls(t, "join:b"), 1)
        shot(t, "upcoming-three-meetings")
    }

    function calls(t, answer) { return promptFixtures.calls(t.model, answer) }
    function fixtures_stage(t, stage) { promptFixtures.setStage(t.model, stage) }

    function test_measuredSizesOfTheStages() {
        var t = make({kind: "start", headline: "Zoom call", stage: "seed"})
        compare(Qt.size(t.content.implicitWidth, t.content.implicitHeight), Qt.size(76, 66))
        shot(t, "seed")
        fixtures_stage(t, "card")
        compare(t.content.implicitWidth, 372)
        var card = t.content.implicitHeight
        shot(t, "card")
        fixtures_stage(t, "answers")
        compare(t.content.implicitWidth, 372)
        compare(t.content.implicitHeight, card + 40)
        shot(t, "answers")
        fixtures_stage(t, "hidden")
        compare(t.content.implicitHeight, 0)
        verify(!findChild(t.content, "body").visible)
    }

    function test_longTextsGrowTheCardInHeightOnly() {
        var brief = make({kind: "stop", stage: "card", headline: "Zoom call ended", detail: "Weekly planning"})
        var lengthy = make({kind: "stop", stage: "card",
                         headline: "The call in Zoom has ended, and nobody has said anything for a few minutes now, so the recording may be over too",
                         detail: "Quarterly planning with the design, engineering and marketing teams about the spring launch"})
        compare(lengthy.content.implicitWidth, 372)
        var headline = findChild(lengthy.content, "headline")
        compare(headline.lineCount, 2)
        verify(headline.truncated)
        var detail = findChild(lengthy.content, "detail")
        compare(detail.lineCount, 1)
        verify(detail.truncated)
        verify(lengthy.content.implicitHeight > brief.content.implicitHeight)
        shot(lengthy, "long-texts")
    }

    function test_noPromptDrawsOurOwnIconAndAnEmptyCard() {
        var t = make({kind: "", stage: "card"})
        compare(findChild(t.content, "headline").text, "")
        compare(findChild(t.content, "cardIcon").form, "own")
        verify(!findChild(findChild(t.content, "cardIcon"), "badge").visible)
        var tiled = make({kind: "start", tile: "MeetingApps/zoom", stage: "card"})
        compare(findChild(tiled.content, "cardIcon").form, "tile")
        verify(findChild(findChild(tiled.content, "cardIcon"), "badge").visible)
        shot(tiled, "tile-icon")
        // An application's entry draws its own icon through the meeting applications' image provider.
        var entry = promptFixtures.desktopEntry(true)
        var app = make({kind: "start", appPath: entry, stage: "card"})
        var icon = findChild(app.content, "cardIcon")
        compare(icon.form, "app")
        compare(String(findChild(icon, "appIcon").source), "image://meetingappicons/" + encodeURIComponent(entry))
        // An entry that names no icon, or is gone, falls back to the tile, else to our ring; never a blank.
        var bare = promptFixtures.desktopEntry(false)
        compare(findChild(make({kind: "start", appPath: bare, tile: "MeetingApps/zoom", stage: "card"}).content,
                          "cardIcon").form, "tile")
        var own = make({kind: "start", appPath: bare, stage: "card"})
        compare(findChild(own.content, "cardIcon").form, "own")
        verify(findChild(findChild(own.content, "cardIcon"), "ownIcon").visible)
        compare(findChild(make({kind: "start", appPath: "/nowhere/Zoom.desktop", stage: "card"}).content,
                          "cardIcon").form, "own")
    }

    // A headline that changes while the card shows (the meeting's title learning who takes part) becomes
    // the name of the card's headline and of the alert, which an explicit name tells assistive
    // technologies of as it changes.
    function test_aChangedHeadlineIsToldToScreenReaders() {
        var t = make({headline: "Zoom meeting", detail: "Just started in Zoom. Record it?"})
        t.content.announcement = "Zoom meeting. Just started in Zoom. Record it?"
        var headline = findChild(t.content, "headline")
        compare(headline.Accessible.name, "Zoom meeting")
        promptFixtures.retitle(t.model, "Zoom meeting with Grace Hopper and Alan Turing")
        compare(headline.Accessible.name, "Zoom meeting with Grace Hopper and Alan Turing")
        compare(t.content.Accessible.name, "Zoom meeting with Grace Hopper and Alan Turing. Just started in Zoom. Record it?")
        // A new offer's announcement is the alert's name again.
        t.content.announcement = "Meeting ended. Stop recording?"
        compare(t.content.Accessible.name, "Meeting ended. Stop recording?")
    }
}
