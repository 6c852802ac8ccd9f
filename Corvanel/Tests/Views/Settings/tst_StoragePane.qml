import QtQuick
import QtQuick.Controls
import QtTest
import Corvanel
import "../Support"

TestCase {
    id: testCase
    name: "StoragePane"
    width: 640
    height: 600
    when: windowShown
    visible: true

    Frames { id: frames; test: testCase }

    Component { id: storageComponent; FakeStorage {} }
    Component {
        id: settingsComponent
        QtObject {
            property string tab: "storage"
            property var storage
            readonly property var tabs: [
                {value: "general", title: "General", symbol: "gearshape"},
                {value: "storage", title: "Storage", symbol: "internaldrive"},
                {value: "about", title: "About", symbol: "info.circle"}
            ]
            function applyRequestedTab() {}
        }
    }
    Component { id: contentComponent; SettingsContent {} }

    // A snapshot of 1.2 GB of meetings beside 2 GB of models, with 48 GB free.
    readonly property var figures: ({hasSnapshot: true, isLoading: false, meetingBytes: 1.2e9, modelBytes: 2e9,
                                     totalText: "3.2 GB", availableText: "48 GB available",
                                     meetingsText: "1.2 GB", modelsText: "2 GB", modelButton: "remove"})

    property var made: null
    function cleanup() {
        Theme.dark = false
        if (made)
            made.content.destroy()
        made = null
    }

    // The whole window, so that an open dialog is in the picture.
    function shot(name) {
        var window = testCase.Window.window.contentItem
        frames.drawn(window)
        grabImage(window).save(screenshotFolder + "/" + name + ".png")
    }

    function make(properties) {
        var props = {}
        for (var key in figures)
            props[key] = figures[key]
        for (key in properties || {})
            props[key] = properties[key]
        var storage = createTemporaryObject(storageComponent, testCase, props)
        var settings = createTemporaryObject(settingsComponent, testCase, {storage: storage})
        var content = createTemporaryObject(contentComponent, testCase, {settings: settings})
        made = {storage: storage, settings: settings, content: content, pane: findChild(content, "paneLoader").item}
        made.pane.reduceMotion = true
        return made
    }

    function find(name) { return findChild(made.content, name) }

    function appearances_data() { return [{tag: "light", dark: false}, {tag: "dark", dark: true}] }

    function test_calculating_data() { return appearances_data() }

    function test_calculating(data) {
        Theme.dark = data.dark
        var t = make({hasSnapshot: false, isLoading: true})
        compare(t.storage.calls, ["appear"])
        verify(find("calculatingRow").visible)
        compare(findChild(find("calculatingRow"), "busyText").text, "Calculating…")
        verify(!find("figures").visible)
        compare(findChild(find("usageSection"), "header").text, "On This Computer")
        shot("settings-storage-calculating-" + data.tag)
        // A first measurement that failed leaves no rows at all, the model button with them.
        t.storage.isLoading = false
        verify(!find("calculatingRow").visible)
        verify(!find("modelButton").visible)
    }

    function test_figures_data() { return appearances_data() }

    function test_figures(data) {
        Theme.dark = data.dark
        var t = make({notice: "Imported 3 meetings"})
        verify(!find("calculatingRow").visible)
        compare(find("usesLabel").text, "Corvanel uses")
        compare(find("totalLabel").text, "3.2 GB")
        compare(find("availableLabel").text, "48 GB available")
        compare(findChild(find("meetingsRow"), "usageTitle").text, "Meetings and recordings")
        compare(findChild(find("meetingsRow"), "usageBytes").text, "1.2 GB")
        compare(findChild(find("modelsRow"), "usageBytes").text, "2 GB")
        compare(find("showInFilesButton").text, "Show in Files")
        compare(find("modelButton").text, "Remove…")
        // The notice is a status with the alert role, named by its words.
        var notice = find("noticeRow")
        verify(notice.visible)
        compare(notice.Accessible.role, Accessible.AlertMessage)
        compare(notice.Accessible.name, "Imported 3 meetings")
        // The two parts share the bar's width but the 2 points between them.
        var bar = find("usageBar")
        var meetings = findChild(bar, "meetingsSegment"), models = findChild(bar, "modelsSegment")
        fuzzyCompare(meetings.width + models.width, bar.width - 2, 0.01)
        fuzzyCompare(meetings.width / models.width, 0.6, 0.01)
        shot("settings-storage-figures-" + data.tag)

        mouseClick(find("showInFilesButton"))
        mouseClick(find("modelButton"))
        compare(t.storage.calls, ["appear", "revealLibrary", "modelButton remove"])
        // Without free space known, the total stands alone; an empty library draws no segment.
        t.storage.availableText = ""
        verify(!find("availableLabel").visible)
        t.storage.meetingBytes = 0
        t.storage.modelBytes = 0
        verify(!meetings.visible)
        verify(!models.visible)
    }

    function test_download_data() { return appearances_data() }

    function test_download(data) {
        Theme.dark = data.dark
        var t = make({modelButton: "stop", downloading: true, downloadFraction: 0.42,
                      downloadCaption: "Downloading the speech model…", modelBytes: 0.84e9, modelsText: "840 MB",
                      totalText: "2.04 GB"})
        verify(find("downloadRow").visible)
        compare(find("downloadCaption").text, "Downloading the speech model…")
        compare(find("downloadBar").fraction, 0.42)
        compare(find("modelButton").text, "Stop")
        shot("settings-storage-download-" + data.tag)
        mouseClick(find("modelButton"))
        compare(t.storage.calls, ["appear", "modelButton stop"])
        // A size not yet known runs without a value.
        t.storage.downloadFraction = -1
        compare(find("downloadBar").fraction, undefined)
    }

    function test_removing_data() { return appearances_data() }

    function test_removing(data) {
        Theme.dark = data.dark
        var t = make({confirmingModelRemoval: true})
        var dialog = find("removalDialog")
        tryVerify(function() { return dialog.opened })
        compare(findChild(dialog.contentItem, "alertTitle").text, "Remove speech models?")
        compare(findChild(dialog.contentItem, "alertMessage").text,
                "Your meetings stay untouched. The models download again when you next transcribe a meeting.")
        shot("settings-storage-remove-confirm-" + data.tag)
        mouseClick(findChild(dialog.contentItem, "removeButton"))
        tryVerify(function() { return !dialog.visible })
        compare(t.storage.calls, ["appear", "removeModels"])

        t.storage.removingModels = true
        t.storage.modelButtonEnabled = false
        verify(find("removingRow").visible)
        compare(findChild(find("removingRow"), "busyText").text, "Removing speech models…")
        verify(!find("modelButton").enabled)
        shot("settings-storage-removing-" + data.tag)
    }

    function test_reviewing_data() { return appearances_data() }

    function test_reviewing(data) {
        Theme.dark = data.dark
        var t = make({isReviewingImport: true, canChooseLibrary: false})
        verify(find("reviewingRow").visible)
        compare(findChild(find("reviewingRow"), "busyText").text, "Reviewing the selected library…")
        verify(!find("chooseLibraryButton").enabled)
        compare(findChild(find("importSection"), "footerLine0").text,
                "Copies meetings from another Corvanel library. Originals stay where they are; meetings you already have and folders that can’t be read are skipped.")
        shot("settings-storage-reviewing-" + data.tag)

        // The review ends with the confirmation, its lists under the summary.
        t.storage.isReviewingImport = false
        t.storage.canChooseLibrary = true
        t.storage.importedMeetings.append({title: "Planning", detail: "3/4/25, 9:00 AM"})
        t.storage.importedMeetings.append({title: "Review", detail: "3/5/25, 9:00 AM"})
        t.storage.importedMeetings.append({title: "Standup", detail: "3/6/25, 9:00 AM"})
        t.storage.presentMeetings.append({title: "Kickoff", detail: "2/27/25, 10:00 AM"})
        t.storage.presentMeetings.append({title: "Budget", detail: "2/28/25, 2:30 PM"})
        t.storage.skippedFolders.append({title: "1A000000-0000-4000-8000-000000000009.meeting", detail: "Unsupported contents"})
        t.storage.importTitle = "Import 3 meetings?"
        t.storage.importSummary = "Corvanel will copy about 6 MB. Originals remain untouched. 2 meetings you already have will be skipped. 1 folder that can’t be imported safely will be skipped."
        t.storage.hasImportPreview = true
        var dialog = find("importDialog")
        tryVerify(function() { return dialog.opened })
        compare(findChild(dialog.contentItem, "alertTitle").text, "Import 3 meetings?")
        compare(findChild(dialog.contentItem, "importedList").count, 3)
        compare(findChild(dialog.contentItem, "presentList").count, 2)
        compare(findChild(dialog.contentItem, "skippedList").count, 1)
        shot("settings-storage-confirm-import-" + data.tag)
        mouseClick(findChild(dialog.contentItem, "importButton"))
        tryVerify(function() { return !dialog.visible })
        compare(t.storage.calls, ["appear", "confirmImport"])
    }

    function test_importing_data() { return appearances_data() }

    function test_importing(data) {
        Theme.dark = data.dark
        var t = make({importing: true, canChooseLibrary: false, importFraction: 1 / 3,
                      importCaption: "Importing meetings… 1 of 3"})
        verify(find("importProgressRow").visible)
        verify(!find("reviewingRow").visible)
        compare(find("importCaption").text, "Importing meetings… 1 of 3")
        fuzzyCompare(find("importBar").fraction, 1 / 3, 0.001)
        verify(find("stopImportButton").enabled)
        shot("settings-storage-importing-" + data.tag)
        mouseClick(find("stopImportButton"))
        compare(t.storage.calls, ["appear", "stopImport"])

        t.storage.cancellingImport = true
        t.storage.importCaption = "Stopping safely after the current meeting…"
        verify(!find("stopImportButton").enabled)
        shot("settings-storage-stopping-" + data.tag)
    }

    function test_alert_data() { return appearances_data() }

    function test_alert(data) {
        Theme.dark = data.dark
        var t = make({errorTitle: "Could Not Review the Library",
                      error: "No new meetings can be imported. 1 already exists in this Library."})
        var alert = find("errorAlert")
        tryVerify(function() { return alert.opened })
        compare(findChild(alert.contentItem, "alertTitle").text, "Could Not Review the Library")
        compare(findChild(alert.contentItem, "alertMessage").text,
                "No new meetings can be imported. 1 already exists in this Library.")
        shot("settings-storage-alert-" + data.tag)
        mouseClick(findChild(alert.contentItem, "okButton"))
        tryVerify(function() { return !alert.visible })
        compare(t.storage.calls, ["appear", "clearError"])
    }
}
