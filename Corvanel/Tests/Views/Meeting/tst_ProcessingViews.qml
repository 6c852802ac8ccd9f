import QtQuick
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "ProcessingViews"
    width: 760
    height: 760
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    // One status for the whole case, so that it outlives every view made over it.
    ProcessingStatusModel { id: sharedStatus }
    Component {
        id: pageComponent
        Rectangle {
            id: pageRoot
            required property var status
            property bool canCancel: false
            property alias view: view
            width: 760
            height: 760
            color: Theme.appCanvas
            ProcessingView { id: view; anchors.fill: parent; status: pageRoot.status; canCancel: pageRoot.canCancel }
        }
    }
    Component {
        id: bannersComponent
        Rectangle {
            id: bannersRoot
            required property var processingStatus
            property alias processing: processing
            property alias download: download
            property alias issue: issue
            width: 640
            height: 300
            color: Theme.appCanvas
            Column {
                x: 20
                y: 20
                width: 600
                spacing: 14
                ProcessingBanner { id: processing; width: parent.width; status: bannersRoot.processingStatus }
                DownloadBanner { id: download; width: parent.width; progress: 0.25 }
                IssueBanner {
                    id: issue
                    width: parent.width
                    title: qsTr("Playback needs repair")
                    message: "The playback file could not be prepared for playback. Corvanel keeps the recording itself, so nothing is lost. Transcribe the meeting again to make a new playback file; this takes a few minutes for an hour of audio."
                    actionTitle: qsTr("Transcribe Again")
                }
            }
        }
    }
    Component {
        id: recoveryComponent
        Rectangle {
            property alias view: view
            width: 620
            height: 420
            color: Theme.appCanvas
            RecoveryView { id: view; anchors.fill: parent }
        }
    }
    Component { id: delayedComponent; DelayedProgressView { width: 200; height: 120 } }

    function shot(item, name) {
        frames.drawn(item)
        grabImage(item).save(screenshotFolder + "/" + name + ".png")
    }
    function status(facts) {
        fixtures.processing(sharedStatus, facts)
        return sharedStatus
    }
    function page(facts, canCancel) {
        return createTemporaryObject(pageComponent, testCase, {status: status(facts), canCancel: canCancel})
    }
    function visibleText(item, name) {
        var child = findChild(item, name)
        return child && child.visible ? child.text : undefined
    }

    function test_processingViewSpinsWithoutAFraction() {
        var made = page({stage: "preparingModel", downloading: true}, true)
        var ring = findChild(made.view, "ring")
        verify(ring.spins)
        compare(visibleText(made.view, "percent"), undefined)
        compare(visibleText(made.view, "preview"), undefined)
        compare(visibleText(made.view, "stageTitle"), "Downloading the speech model")
        verify(visibleText(made.view, "note").indexOf("A one-time download of about 2.29") === 0)
        compare(findChild(made.view, "stopButton").text, "Stop Processing")
        shot(made, "processing-spinning")
    }

    function test_processingViewAtHalfWithAPreview() {
        var made = page({stage: "transcribingSystem", fraction: 0.5, preview: "Let’s start with the budget for the spring"}, true)
        var ring = findChild(made.view, "ring")
        verify(!ring.spins)
        compare(ring.progress, 0.5)
        compare(visibleText(made.view, "percent"), "50%")
        compare(visibleText(made.view, "preview"), "“Let’s start with the budget for the spring”")
        compare(visibleText(made.view, "note"), undefined)
        shot(made, "processing-half")
        fixtures.processing(made.status, {stage: "transcribingSystem", fraction: 0.5, preview: ""})
        compare(visibleText(made.view, "preview"), undefined)
    }

    function test_processingViewWhileStopping() {
        var made = page({stage: "stopping", fraction: 0.4, stoppedAt: "transcribeSystem",
                         steps: ["save", "downloadModel", "transcribeSystem", "identifySpeakers", "preparePlayback"]}, true)
        var states = ({save: "done", downloadModel: "done", transcribeSystem: "current", identifySpeakers: "waiting",
                       preparePlayback: "waiting"})
        for (var step in states) {
            var row = findChild(made.view, "step_" + step)
            verify(row, step)
            compare(row.stepState, states[step], step)
            compare(findChild(row, states[step] + "Marker").visible, true, step)
            compare(findChild(row, "title").font.weight, states[step] === "current" ? Font.DemiBold : Font.Normal, step)
            compare(findChild(row, "connector").visible, step !== "preparePlayback", step)
        }
        var stop = findChild(made.view, "stopButton")
        compare(stop.text, "Stopping…")
        verify(!stop.enabled)
        compare(findChild(made.view, "steps").Accessible.name,
                "Save recording, Download speech model, Transcribe the meeting, Identify speakers, Prepare playback")
        shot(made, "processing-stopping")
    }

    function test_processingViewWithoutStop() {
        var made = page({stage: "queued", steps: ["save"]}, false)
        verify(!findChild(made.view, "stopButton").visible)
        compare(visibleText(made.view, "note"), "Meetings are processed one at a time to keep your computer responsive.")
        compare(findChild(findChild(made.view, "step_save"), "connector").visible, false)
        shot(made, "processing-no-stop")
    }

    function test_banners() {
        var made = createTemporaryObject(bannersComponent, testCase,
                                         {processingStatus: status({stage: "transcribingMicrophone"})})
        made.processing.canCancel = true
        frames.drawn(made)
        verify(!findChild(made.processing, "percent").visible)
        verify(findChild(made.processing, "ring").spins)
        compare(findChild(made.processing, "progressLine").fraction, undefined)
        compare(findChild(made.processing, "stopButton").text, "Stop")
        compare(made.download.accessibleValue, "25%")
        compare(made.download.Accessible.description, "25%")
        compare(findChild(made.download, "progressLine").fraction, 0.25)
        // The whole message shows, on as many lines as it needs.
        var message = findChild(made.issue, "message")
        verify(message.lineCount > 1)
        verify(!message.truncated)
        verify(made.issue.height >= message.height + 24)
        var pressed = 0
        made.issue.actionTriggered.connect(function() { ++pressed })
        mouseClick(findChild(made.issue, "actionButton"))
        compare(pressed, 1)
        shot(made, "banners")
        fixtures.processing(made.processing.status, {stage: "stopping", fraction: 0.6})
        compare(findChild(made.processing, "percent").text, "60%")
        compare(findChild(made.processing, "stopButton").text, "Stopping…")
        verify(!findChild(made.processing, "stopButton").enabled)
        made.processing.canCancel = false
        verify(!findChild(made.processing, "stopButton").visible)
        shot(made, "banners-stopping")
    }

    function test_recoveryStates_data() {
        return [
            {tag: "needs attention", availability: "available", error: "The file 0002.caf is unreadable.", failure: "",
             title: "This recording needs attention", symbol: "waveform.badge.exclamationmark", button: "showInFiles",
             description: "Corvanel found audio files but couldn’t verify every part of them. Nothing was changed.\nThe file 0002.caf is unreadable."},
            {tag: "no audio", availability: "empty", error: "", failure: "", title: "No audio was saved",
             symbol: "waveform.slash", button: "showInFiles",
             description: "The recording ended before any audio reached the disk. The meeting folder was left untouched."},
            {tag: "checking", availability: "", error: "", failure: "", title: "", symbol: "", button: "", description: ""},
            {tag: "ready", availability: "available", error: "", failure: "", title: "Ready to transcribe",
             symbol: "waveform.badge.checkmark", button: "transcribeNow",
             description: "The audio was saved, but the transcript wasn’t created — for example because Corvanel quit while recording."},
            {tag: "ready after a failure", availability: "available", error: "", failure: "The speech model is missing.",
             title: "Ready to transcribe", symbol: "waveform.badge.checkmark", button: "transcribeNow",
             description: "Processing failed. Your recording is safe and can be processed again. The speech model is missing."},
        ]
    }

    function test_recoveryStates(data) {
        var made = createTemporaryObject(recoveryComponent, testCase)
        var view = made.view
        view.availability = data.availability
        view.error = data.error
        view.failure = data.failure
        var checking = data.tag === "checking"
        compare(findChild(view, "checking").visible, checking)
        compare(findChild(view, "unavailable").visible, !checking)
        if (!checking) {
            compare(findChild(view, "title").text, data.title)
            compare(findChild(view, "symbol").name, data.symbol)
            compare(findChild(view, "description").text, data.description)
            compare(findChild(view, "showInFiles").visible, data.button === "showInFiles")
            compare(findChild(view, "transcribeNow").visible, data.button === "transcribeNow")
            var heard = []
            view.transcribeRequested.connect(function() { heard.push("transcribe") })
            view.revealRequested.connect(function() { heard.push("reveal") })
            mouseClick(findChild(view, data.button))
            compare(heard, [data.button === "transcribeNow" ? "transcribe" : "reveal"])
        }
        shot(made, "recovery-" + data.tag.replace(/ /g, "-"))
    }

    function test_delayedProgressKeepsItsPlace() {
        var view = createTemporaryObject(delayedComponent, testCase)
        var spinner = findChild(view, "spinner")
        // Nothing has turned the event loop since it was made: the delay cannot have passed.
        compare(spinner.opacity, 0)
        var before = spinner.mapToItem(view, 0, 0)
        var size = [spinner.width, spinner.height]
        tryCompare(spinner, "opacity", 1)
        var after = spinner.mapToItem(view, 0, 0)
        compare([after.x, after.y], [before.x, before.y])
        compare([spinner.width, spinner.height], size)
    }
}
