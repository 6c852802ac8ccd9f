#include "Corvanel/App/CorvanelCommands.h"
#include "Corvanel/App/MenuBarLabel.h"
#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <QSignalSpy>

namespace corvanel {
namespace {

using PhaseKind = SessionState::Phase::Kind;

class Commands : public test::RoadFixture {
protected:
    Commands() {
        commands.windows.openLibrary = [this] { opened.push_back("library"); };
        commands.windows.openSettings = [this] { opened.push_back("settings"); };
    }

    std::string title(const std::string& id) const { return commands.item(id).value().title; }
    bool enabled(const std::string& id) const { return commands.item(id).value().enabled; }
    // The recording and pause items and the tray's face, as one line to compare.
    std::string recordingLine() const {
        const auto status = MenuBarLabel::statusLabel(controller->phase(), controller->isPaused(),
                                                      !controller->passes().processingMeetingIDs().empty());
        return title("recording") + (enabled("recording") ? " on" : " off") + " | " + title("pause") +
               (enabled("pause") ? " on" : " off") + " | " + status.symbol + " | " + status.accessibilityLabel;
    }

    LibraryNavigator navigator;
    CorvanelCommands commands{*controller, navigator, nullptr};
    std::vector<std::string> opened;
};

TEST_F(Commands, TheRecordingItemsAndTheTrayFollowThePhase) {
    QSignalSpy changes(&commands, &CorvanelCommands::menusChanged);
    EXPECT_EQ(recordingLine(), "New Recording on | Pause Recording off | waveform | Corvanel");
    controller->setImportingLibrary(true);
    EXPECT_EQ(recordingLine(), "New Recording off | Pause Recording off | waveform | Corvanel");
    controller->setImportingLibrary(false);
    controller->setRemovingDownloadedModels(true);
    EXPECT_EQ(recordingLine(), "New Recording off | Pause Recording off | waveform | Corvanel");
    controller->setRemovingDownloadedModels(false);
    EXPECT_EQ(changes.count(), 4);

    fakes.capture->startGate.close();
    bool started = false;
    start([this] { return controller->toggleRecording(); }, started);
    ASSERT_TRUE(drainUntil([&] { return controller->phase().kind == PhaseKind::starting; }));
    EXPECT_EQ(recordingLine(),
              "Cancel Recording Setup on | Pause Recording off | record.circle | Corvanel, preparing recording");
    fakes.capture->startGate.open();
    ASSERT_TRUE(drainUntil([&] { return started; }));
    ASSERT_TRUE(controller->phase().isRecording());
    EXPECT_EQ(recordingLine(), "Stop Recording on | Pause Recording on | record.circle.fill | Corvanel, recording");

    // While the pause is being applied the item waits; then it offers the way back.
    fakes.capture->pauseGate.close();
    commands.trigger("pause");
    ASSERT_TRUE(drainUntil([&] { return controller->recording()->isChangingPause(); }));
    EXPECT_FALSE(enabled("pause"));
    fakes.capture->pauseGate.open();
    ASSERT_TRUE(drainUntil([&] { return controller->isPaused() && !controller->recording()->isChangingPause(); }));
    EXPECT_EQ(recordingLine(),
              "Stop Recording on | Resume Recording on | pause.circle | Corvanel, recording paused");
    commands.trigger("pause");
    ASSERT_TRUE(drainUntil([&] { return !controller->isPaused() && !controller->recording()->isChangingPause(); }));

    fakes.capture->stopGate.close();
    commands.trigger("recording");
    ASSERT_TRUE(drainUntil([&] { return controller->phase().kind == PhaseKind::finishing; }));
    EXPECT_EQ(recordingLine(),
              "Finishing Recording… off | Pause Recording off | waveform.circle | Corvanel, finishing recording");
    EXPECT_FALSE(enabled("floatingCaptions"));
    fakes.capture->stopGate.open();
    ASSERT_TRUE(drainUntil([&] { return controller->isIdle(); }));
}

TEST_F(Commands, MeetingItemsFollowTheFocusedPageAndTheRestStayEnabled) {
    const std::vector<std::string> meetingItems{"export", "reveal", "transcribeAgain", "copyTranscript", "delete",
                                                "find", "findNext", "findPrevious", "biggerText", "smallerText",
                                                "actualSize", "playPause", "back15", "forward15", "exportAudio"};
    const std::vector<std::string> always{"searchAll", "goToDate", "showLibrary", "keyboardShortcuts", "privacy",
                                          "collectLogs"};
    for (const auto& id : meetingItems)
        EXPECT_FALSE(enabled(id)) << id;
    for (const auto& id : always)
        EXPECT_TRUE(enabled(id)) << id;
    EXPECT_EQ(title("reveal"), "Show in Files");
    EXPECT_EQ(commands.item("reveal")->shortcut, "Ctrl+Shift+R");
    EXPECT_FALSE(commands.item("checkForUpdates")) << "the package manager brings updates";

    // A playback file without a loaded transcript: the submenu is closed, so its audio item is out of reach.
    MeetingActions audioOnly;
    audioOnly.canExportAudio = true;
    commands.setMeeting(audioOnly);
    EXPECT_FALSE(enabled("export"));
    EXPECT_FALSE(enabled("exportAudio"));
    EXPECT_TRUE(enabled("playPause"));
    EXPECT_FALSE(enabled("find"));

    // A meeting being processed: the text items follow the transcript, the rest wait.
    MeetingActions processing;
    processing.canFind = processing.canExportText = true;
    std::vector<std::string> done;
    processing.exportTranscript = [&](TranscriptExportFormat format) { done.push_back(std::string(format.rawValue())); };
    processing.skip = [&](double seconds) { done.push_back(std::to_string(static_cast<int>(seconds))); };
    processing.transcribeAgain = [&] { done.push_back("again"); };
    commands.setMeeting(processing);
    for (const auto& id : {"export", "copyTranscript", "find", "findNext", "findPrevious", "export.srt"})
        EXPECT_TRUE(enabled(id)) << id;
    for (const auto& id : {"transcribeAgain", "delete", "exportAudio"})
        EXPECT_FALSE(enabled(id)) << id;
    commands.trigger("export.srt");
    commands.trigger("back15");
    commands.trigger("transcribeAgain"); // disabled: nothing happens
    EXPECT_EQ(done, (std::vector<std::string>{"srt", "-15"}));
}

TEST_F(Commands, WindowItemsOpenTheirWindowAndAskForTheirPlace) {
    commands.trigger("searchAll");
    commands.trigger("searchAll");
    commands.trigger("goToDate");
    EXPECT_EQ(navigator.searchRequest(), 2);
    EXPECT_EQ(navigator.dateRequest(), 1);
    commands.trigger("keyboardShortcuts");
    EXPECT_EQ(controller->requestedSettingsTab(), SettingsTab::general);
    commands.trigger("privacy");
    EXPECT_EQ(controller->requestedSettingsTab(), SettingsTab::about);
    commands.trigger("showLibrary");
    EXPECT_EQ(opened, (std::vector<std::string>{"library", "library", "library", "settings", "settings", "library"}));

    // The menus as QML reads them carry the same titles in the same order.
    const QVariantList menus = commands.menuList();
    ASSERT_EQ(menus.size(), 5);
    QStringList titles;
    for (const QVariant& menu : menus)
        titles << menu.toMap()["title"].toString();
    EXPECT_EQ(titles.join(","), "File,Edit,View,Playback,Help");
    const QVariantList help = menus[4].toMap()["items"].toList();
    ASSERT_EQ(help.size(), 3);
    EXPECT_EQ(help[2].toMap()["title"].toString(), "Collect Logs…");
}

TEST(MenuBarLabelTest, TranscribingShowsOnlyWhileIdle) {
    EXPECT_EQ(MenuBarLabel::statusLabel(SessionState::Phase::idle(), false, true),
              (MenuBarLabel::Status{"waveform.circle", MenuBarLabel::Rendering::plain, "Corvanel, transcribing"}));
    EXPECT_EQ(MenuBarLabel::statusLabel(SessionState::Phase::recording(Date{1}), false, true).accessibilityLabel,
              "Corvanel, recording");
    EXPECT_EQ(MenuBarLabel::statusLabel(SessionState::Phase::recording(Date{1}), false, false).rendering,
              MenuBarLabel::Rendering::palette);
}

} // namespace
} // namespace corvanel
