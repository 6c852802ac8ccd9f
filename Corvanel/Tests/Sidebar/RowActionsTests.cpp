/*
 * Runs the sidebar's row actions against a controller with a temporary library on disk. Requests
 * to show folders are recorded instead of opening anything, and delete requests are counted
 * through a signal. The tests compare what a busy meeting refuses with what an idle one allows,
 * then check how damaged folders are listed.
 */
#include "Corvanel/Sidebar/RowActions.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <QSignalSpy>

namespace corvanel {
namespace {

// The row actions over a controller on a real temporary library, with the file manager recorded.
class RowActionsTest : public test::ControllerHarness {
protected:
    RowActionsTest() : ControllerHarness(Seams::roads) {}

    QString text(const UUID& id) { return QString::fromStdString(id.uuidString()); }
    void reload() { run([&] { return controller->reloadLibrary(); }); }

    // Declared before the actions, so the application is still there when they are destroyed.
    test::QtTestApplication app;
    std::vector<std::vector<std::filesystem::path>> revealed;
    std::unique_ptr<RowActions> actions;

    void makeActions() {
        // Each call adds one entry holding all its folders, so the tests can tell one request for
        // two folders from two requests.
        actions = std::make_unique<RowActions>(*controller, [this](const auto& items) { revealed.push_back(items); });
    }
};

TEST_F(RowActionsTest, MenuActionsLeaveBusyMeetingsAlone) {
    Meeting meeting = makeMeeting(700'000'000, Meeting::State::needsTranscription);
    reload();
    startRecording();
    makeActions();
    QSignalSpy deletions(actions.get(), &RowActions::deleteRequested);

    // "Show in Files" works for any meeting, being recorded too, and points at its folder.
    actions->showInFiles(text(meeting.id));
    actions->showInFiles(text(liveID()));
    actions->showInFiles(QStringLiteral("not an id"));
    // Three calls but two entries: the text that is not an id is ignored.
    ASSERT_EQ(revealed.size(), 2u);
    EXPECT_EQ(revealed[0], std::vector<std::filesystem::path>{store.directory(meeting.id)});
    EXPECT_EQ(revealed[1], std::vector<std::filesystem::path>{store.directory(liveID())});

    EXPECT_TRUE(actions->isBusy(liveID()));
    actions->transcribeAgain(text(liveID()));
    actions->requestDelete(text(liveID()));
    // The live meeting is busy, so neither call may have an effect: no pass starts and no delete
    // request goes out.
    EXPECT_TRUE(controller->passes().processingMeetingIDs().empty());
    EXPECT_EQ(deletions.count(), 0);

    EXPECT_FALSE(actions->isBusy(meeting.id));
    actions->requestDelete(text(meeting.id));
    ASSERT_EQ(deletions.count(), 1);
    EXPECT_EQ(deletions.at(0).at(0).toString(), text(meeting.id));
    actions->transcribeAgain(text(meeting.id));
    // Transcribing makes the idle meeting busy, so the same delete request that went through
    // before is now dropped.
    EXPECT_TRUE(actions->isBusy(meeting.id));
    actions->requestDelete(text(meeting.id));
    EXPECT_EQ(deletions.count(), 1);
}

TEST_F(RowActionsTest, IssuesAreShownTogetherInTheirOrder) {
    makeActions();
    actions->showIssuesInFiles();
    // Without issues the file manager is not called at all, not even with an empty list.
    EXPECT_TRUE(revealed.empty());

    // The folders are created empty, which is what makes each of them an issue whose details are
    // missing.
    for (const char* name : {"B0000000-0000-4000-8000-000000000000.meeting", "A0000000-0000-4000-8000-000000000000.meeting"})
        std::filesystem::create_directories(store.rootDirectory() / name);
    reload();
    ASSERT_EQ(controller->libraryIssues().size(), 2u);
    actions->showIssuesInFiles();
    ASSERT_EQ(revealed.size(), 1u);
    std::vector<std::filesystem::path> folders;
    for (const auto& issue : controller->libraryIssues())
        folders.push_back(issue.directoryURL());
    // Both folders arrive in one call, in the order the controller lists the issues.
    EXPECT_EQ(revealed[0], folders);

    auto items = RowActions::issueItems(controller->libraryIssues());
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toMap().value("folder").toString().toStdString(), folders[0].filename().string());
    EXPECT_EQ(items[0].toMap().value("reason").toString(), QStringLiteral("details are missing"));
}

} // namespace
} // namespace corvanel
