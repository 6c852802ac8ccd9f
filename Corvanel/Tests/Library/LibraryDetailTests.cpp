/*
 * Tests which page the library's detail column shows for a given selection, find request, library
 * content and recording phase. The fixture puts a LibraryDetail over a real controller and window
 * state; tests change those, and the column is expected to follow through its changed signal. A
 * table covers single states, and the tests after it cover sequences: a whole recording, a
 * cancelled setup, remembered places and revealing unreadable folders. Gates on the fake capture
 * hold a start or stop halfway, so that passing phases can be observed. Changes made straight in
 * the store need a library reload before the column is checked.
 */
#include "Corvanel/Library/LibraryDetail.h"
#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Library/LibraryWindowState.h"
#include "Corvanel/Shell/FileManagerReveal.h"
#include "Corvanel/Tests/PrivateDesktop.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using Page = LibraryDetail::Page;
using Branch = LibraryDetail::Branch;
using namespace std::chrono_literals;

// The column over a real controller and library: the test arranges the library and the recording, then
// selects.
class DetailColumn : public test::RoadFixture {
public:
    // For the table's rows, which arrange from outside.
    using ControllerHarness::liveID;
    using ControllerHarness::startRecording;

    void readLibrary() { run([this] { return controller->reloadLibrary(); }); }
    // Three meetings shown and one in Recently Deleted.
    void fillLibrary() {
        // The shown meetings are dated 100 seconds apart, and the deleted one gets a later date of
        // its own. Tests that expect a count of 3 rely on the deleted one being left out.
        for (int i = 0; i < 3; ++i)
            shown.push_back(makeMeeting(700'000'000 + i * 100));
        deleted = makeMeeting(700'000'500);
        store.setDeleted(deleted.id, Date{700'000'600});
        readLibrary();
    }
    void deleteEveryMeeting() {
        // Deletion here means marking each meeting in the store, as for the one in Recently
        // Deleted; folders without a meeting.json are not touched and remain as issues.
        for (const Meeting& meeting : store.librarySnapshot().meetings)
            store.setDeleted(meeting.id, Date{700'000'600});
        readLibrary();
    }
    // A meeting folder without its meeting.json: the library reads it as an issue.
    std::filesystem::path addUnreadableFolder() {
        // Nothing is reloaded here, so the caller must read the library afterwards, directly or
        // through a helper that ends with a reload.
        const auto folder = store.directory(UUID::random());
        std::filesystem::create_directories(folder);
        return folder;
    }
    // Leaves the controller in the starting phase, with the setup held at the engine. It returns
    // void because the ASSERT macros can only be used in such functions.
    void startHeld() {
        bool started = false;
        ASSERT_TRUE(startHeldAtTheEngine(started));
        ASSERT_EQ(controller->phase().kind, SessionController::Phase::Kind::starting);
    }
    void startFinishing() {
        startRecording();
        // The gate has to be closed before the stop is requested; otherwise the stop could run
        // through and the finishing phase would be over before a test looks at it.
        fakes.capture->stopGate.close();
        bool stopped = false;
        start([this] { return controller->toggleRecording(); }, stopped);
        ASSERT_TRUE(drainUntil([&] { return controller->phase().kind == SessionController::Phase::Kind::finishing; }));
    }
    void stopRecordingFully() {
        run([this] { return controller->toggleRecording(); });
        // Being idle is not enough: while the controller still names a live meeting, selecting
        // that meeting would give the recording's page instead of its own. The reload comes last
        // so that the library holds the finished meeting.
        ASSERT_TRUE(drainUntil([&] { return controller->isIdle() && !controller->liveMeetingID(); }));
        readLibrary();
    }

    // The order of these members matters. The window refers to the navigator, and the detail to
    // the window, so each is built after what it uses and destroyed before it.
    LibraryNavigator navigator;
    LibraryWindowState window{*controller, navigator};
    std::vector<std::filesystem::path> revealed;
    // Stands in for the file manager: the folders of the latest request are kept in revealed for
    // the test to compare.
    LibraryDetail detail{window, [this](const std::vector<std::filesystem::path>& folders) { revealed = folders; }};
    std::vector<Meeting> shown;
    Meeting deleted;
};

// One state of the table with the choice expected for it. The setup is a function because the rows
// are built before any fixture exists; it runs later, inside the test, on that test's own fixture.
struct Row {
    const char* name;
    // Arranges the library and the recording, and answers the selection and find request of the window.
    std::function<void(DetailColumn&, std::optional<LibrarySelection>&, std::optional<MeetingFindRequest>&)> arrange;
    Page page;
    Branch branch;
    // Expected to be nonzero only with the noSelection page. The row for a deleted meeting has
    // three visible ones in its library and still expects 0.
    std::int64_t meetingCount = 0;
    // Whether the meeting page gets the window's request.
    bool passesRequest = false;
};

// A separate class, so that only the table's test is run once per row while the other tests on
// DetailColumn run once.
class DetailTable : public DetailColumn, public ::testing::WithParamInterface<Row> {};

using Selection = std::optional<LibrarySelection>;
using Request = std::optional<MeetingFindRequest>;

MeetingFindRequest requestFor(const UUID& id) { return {id, "budget", std::nullopt, std::nullopt, std::nullopt}; }

// Page is what appears, Branch is the kind of selection that led there, and the two vary
// independently: the noSelection page is reached with nothing selected, with live selected while
// idle, and with an unknown id.
const Row rows[] = {
    {"nothingSelectedBeforeTheLibraryIsRead", [](DetailColumn&, Selection&, Request&) {}, Page::blank,
     Branch::nothingSelected},
    {"nothingSelected", [](DetailColumn& f, Selection&, Request&) { f.fillLibrary(); }, Page::noSelection,
     Branch::nothingSelected, 3},
    {"liveWhileIdle",
     [](DetailColumn& f, Selection& s, Request&) {
         // With no recording to show, live falls back to the placeholder and its count of 3, but
         // the branch still says live.
         f.fillLibrary();
         s = LibrarySelection::live();
     },
     Page::noSelection, Branch::live, 3},
    {"liveWhileIdleBeforeTheLibraryIsRead", [](DetailColumn&, Selection& s, Request&) { s = LibrarySelection::live(); },
     Page::blank, Branch::live},
    {"liveWhileStarting",
     [](DetailColumn& f, Selection& s, Request&) {
         f.startHeld();
         s = LibrarySelection::live();
     },
     Page::preparing, Branch::live},
    {"liveWhileRecording",
     [](DetailColumn& f, Selection& s, Request&) {
         f.startRecording();
         s = LibrarySelection::live();
     },
     Page::liveRecording, Branch::live},
    {"liveWhileFinishing",
     [](DetailColumn& f, Selection& s, Request&) {
         f.startFinishing();
         s = LibrarySelection::live();
     },
     Page::saving, Branch::live},
    {"theMeetingBeingRecorded",
     [](DetailColumn& f, Selection& s, Request&) {
         // Selecting the meeting by its id while it is being recorded must lead to the live page,
         // the same as selecting live; only the branch differs.
         f.startRecording();
         f.readLibrary();
         s = LibrarySelection::meeting(f.liveID());
     },
     Page::liveRecording, Branch::recordedMeeting},
    {"theRecordedMeetingOnceTheRecordingLetsGo",
     [](DetailColumn& f, Selection& s, Request&) {
         f.startRecording();
         const UUID id = f.liveID();
         f.stopRecordingFully();
         s = LibrarySelection::meeting(id);
     },
     Page::meeting, Branch::meeting},
    {"aMeetingInRecentlyDeleted",
     [](DetailColumn& f, Selection& s, Request& r) {
         // A deleted meeting can still be opened by its id. The request names the same meeting, so
         // it is passed on.
         f.fillLibrary();
         s = LibrarySelection::meeting(f.deleted.id);
         r = requestFor(f.deleted.id);
     },
     Page::meeting, Branch::meeting, 0, true},
    {"anUnknownID",
     [](DetailColumn& f, Selection& s, Request&) {
         f.fillLibrary();
         s = LibrarySelection::meeting(UUID::random());
     },
     Page::noSelection, Branch::missingMeeting, 3},
    {"aRequestForAnotherMeeting",
     [](DetailColumn& f, Selection& s, Request& r) {
         // The request names shown[1] while shown[0] is selected, so the page opens without it.
         f.fillLibrary();
         s = LibrarySelection::meeting(f.shown[0].id);
         r = requestFor(f.shown[1].id);
     },
     Page::meeting, Branch::meeting},
    {"everyMeetingDeletedWithIssues",
     [](DetailColumn& f, Selection&, Request&) {
         // fillLibrary has already read the library when the folder is added; the reload at the
         // end of deleteEveryMeeting picks up both the folder and the deletions.
         f.fillLibrary();
         f.addUnreadableFolder();
         f.deleteEveryMeeting();
     },
     Page::unreadableFolders, Branch::nothingSelected},
    {"everyMeetingDeletedWithoutIssues",
     [](DetailColumn& f, Selection&, Request&) {
         f.fillLibrary();
         f.deleteEveryMeeting();
     },
     Page::emptyLibrary, Branch::nothingSelected},
    {"issuesBesideVisibleMeetings",
     [](DetailColumn& f, Selection&, Request&) {
         // The folder comes first so that the reload inside fillLibrary finds it. As long as
         // meetings are visible, the issue doesn't take over the page.
         f.addUnreadableFolder();
         f.fillLibrary();
     },
     Page::noSelection, Branch::nothingSelected, 3},
};

TEST_P(DetailTable, ChoosesThePage) {
    const Row& row = GetParam();
    Selection selection;
    Request request;
    // The column was built with the fixture, before this setup, so it has to reach the expected
    // page by following changes rather than by its first reading.
    row.arrange(*this, selection, request);
    window.setSelection(selection);
    window.setFindRequest(request);

    const LibraryDetail::Choice& choice = detail.choice();
    EXPECT_EQ(choice.page, row.page);
    EXPECT_EQ(choice.branch, row.branch);
    EXPECT_EQ(choice.meetingCount, row.meetingCount);
    // A meeting is carried exactly when the meeting page is chosen, and it must be the selected
    // one.
    EXPECT_EQ(choice.meeting.has_value(), row.page == Page::meeting);
    if (choice.meeting) {
        EXPECT_EQ(choice.meeting->id, selection->meetingID());
    }
    EXPECT_EQ(choice.findRequest, row.passesRequest ? request : std::nullopt);
    // What is shown is what a fresh choice over the same state gives: the column followed every change.
    EXPECT_EQ(choice, LibraryDetail::choose(selection, request, *controller));
}

// The row's name becomes part of the test's name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, DetailTable, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetailColumn, FollowsOneRecordingAndTellsOnlyOfChanges) {
    fillLibrary();
    window.setSelection(LibrarySelection::live());
    QSignalSpy changed(&detail, &LibraryDetail::changed);
    std::vector<Page> pages;
    // Records the page at the moment of each signal, which shows the passing pages that a check at
    // the end would miss.
    QObject::connect(&detail, &LibraryDetail::changed, [&] { pages.push_back(detail.choice().page); });

    startRecording();
    fakes.capture->stopGate.close();
    bool stopped = false;
    start([this] { return controller->toggleRecording(); }, stopped);
    ASSERT_TRUE(drainUntil([&] { return controller->phase().kind == SessionController::Phase::Kind::finishing; }));
    fakes.capture->stopGate.open();
    ASSERT_TRUE(drainUntil([&] { return stopped && controller->isIdle(); }));
    readLibrary();

    // The window selects the meeting just recorded; with nothing selected, the idle page counts it.
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    EXPECT_EQ(pages, (std::vector<Page>{Page::preparing, Page::liveRecording, Page::saving, Page::meeting}));
    window.setSelection(std::nullopt);
    // Three from fillLibrary plus the one just recorded; the deleted meeting is not counted.
    EXPECT_EQ(detail.choice().meetingCount, 4);
    // A change of something the column does not show tells nobody.
    const int before = changed.count();
    controller->setErrorMessage("Something else");
    window.setSearchText("budget");
    EXPECT_EQ(changed.count(), before);

    // The import flag disables the first recording's button.
    controller->setImportingLibrary(true);
    EXPECT_FALSE(detail.canStartRecording());
    controller->setImportingLibrary(false);
    // Set on its own, after the import flag is cleared, to show that either flag alone blocks a
    // start.
    controller->setRemovingDownloadedModels(true);
    EXPECT_FALSE(detail.canStartRecording());
    controller->setRemovingDownloadedModels(false);
    EXPECT_TRUE(detail.canStartRecording());
}

TEST_F(DetailColumn, CancelEndsTheSetupAndASecondStartLeavesItGoing) {
    readLibrary();
    window.setSelection(LibrarySelection::live());
    std::vector<Page> pages;
    QObject::connect(&detail, &LibraryDetail::changed, [&] { pages.push_back(detail.choice().page); });
    // Starts a recording through the column and returns while it is held at the capture's gate,
    // with the engine already made. The caller must open the gate to let the setup go on or end.
    auto holdAStart = [&] {
        fakes.capture->startGate.close();
        detail.startRecording();
        ASSERT_TRUE(drainUntil([&] { return controller->recording() && controller->recording()->engine; }));
        EXPECT_EQ(detail.choice().page, Page::preparing);
    };

    // Cancel from the preparing page; the page stays until the phase leaves starting.
    holdAStart();
    detail.cancelSetup();
    // Runs the work that is due, so that the page is checked after the cancellation had its chance
    // to act and not merely before it.
    mainQueue.runDue();
    EXPECT_EQ(detail.choice().page, Page::preparing);
    fakes.capture->startGate.open();
    ASSERT_TRUE(drainUntil([&] { return controller->isIdle() && !controller->recording(); }));
    // Back to the placeholder, whether or not the setup's meeting was kept, without a recording page.
    EXPECT_NE(detail.choice().page, Page::preparing);
    // Compared with a fresh choice and not a fixed page, since the placeholder depends on whether
    // the library is empty.
    EXPECT_EQ(detail.choice().page, LibraryDetail::choose(std::nullopt, std::nullopt, *controller).page);
    EXPECT_EQ(std::count(pages.begin(), pages.end(), Page::liveRecording), 0);
    EXPECT_EQ(std::count(pages.begin(), pages.end(), Page::preparing), 1);

    // Two quick presses of Start: the second finds the setup the first began and leaves it going, where a
    // toggle would cancel it; a press once the recording runs does not stop it.
    holdAStart();
    // The gate is still closed, so this press falls within the setup that holdAStart began.
    detail.startRecording();
    mainQueue.runDue();
    fakes.capture->startGate.open();
    ASSERT_TRUE(drainUntil([&] { return controller->phase().isRecording(); }));
    detail.startRecording();
    // Gives a wrongly triggered stop time to show before the phase is checked.
    letAnswersArrive();
    EXPECT_TRUE(controller->phase().isRecording());
    EXPECT_EQ(detail.choice().page, Page::liveRecording);
}

TEST_F(DetailColumn, KeepsThePlaceEachPageHandsBack) {
    const UUID a = UUID::random(), b = UUID::random();
    const MeetingFindRequest place{a, "budget", UUID::random(), 42.0, std::nullopt};
    // Two ways in are covered: an id as text with the place as a QVariant, and the typed pair.
    // Comparing the whole place for a shows that its fields survive the trip through the variant.
    detail.rememberPlace(QString::fromStdString(a.uuidString()), LibraryDetail::toVariant(place));
    detail.rememberPlace(b, MeetingFindRequest{b, "", std::nullopt, 3.0, std::nullopt});
    EXPECT_EQ(window.places().place(a), place);
    EXPECT_EQ(window.places().place(b)->time, 3.0);
    // A later place replaces the earlier one; none removes it.
    detail.rememberPlace(QString::fromStdString(b.uuidString()), QVariant());
    EXPECT_EQ(window.places().place(b), std::nullopt);
    EXPECT_EQ(window.places().place(a), place);
    // Something that is not a meeting's id changes nothing.
    detail.rememberPlace(QStringLiteral("not an id"), QVariant());
    // Only the place of a is left: b was removed above, and the bad id neither added an entry nor
    // removed one.
    EXPECT_EQ(window.places().places.size(), 1u);
}

TEST_F(DetailColumn, ShowsEveryUnreadableFolderAtOnceInTheLibrarysOrder) {
    addUnreadableFolder();
    addUnreadableFolder();
    readLibrary();
    // Must be an ASSERT, as the lines below index both issues. The expected order is taken from
    // the controller because the folders have random names, so the order of creation says nothing.
    ASSERT_EQ(controller->libraryIssues().size(), 2u);
    detail.showIssueFolders();
    EXPECT_EQ(revealed, (std::vector<std::filesystem::path>{controller->libraryIssues()[0].directoryURL(),
                                                            controller->libraryIssues()[1].directoryURL()}));
}

// The file manager on the test's bus: the items of each ShowItems call.
class StubFileManager final : public QDBusVirtualObject {
public:
    std::vector<QStringList> calls;

    QString introspect(const QString&) const override { return {}; }
    // Returning false leaves the message to Qt, which answers with an error. For ShowItems the
    // reply is sent here, because returning true tells Qt that the call has been dealt with.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("ShowItems"))
            return false;
        calls.push_back(message.arguments().value(0).toStringList());
        connection.send(message.createReply());
        return true;
    }
};

TEST_F(DetailColumn, ShowInFilesAsksTheFileManagerOnce) {
    test::QtTestApplication app;
    test::PrivateSessionBus bus;
    // Without a session bus of its own the test has nothing to talk to, so it is skipped, not
    // failed.
    if (auto failure = bus.start())
        GTEST_SKIP() << *failure;
    test::QtBusConnections connections(bus.address());
    QDBusConnection service = connections.connect();
    StubFileManager manager;
    // The object is registered before the name, so that a caller who finds the service also finds
    // the object behind it.
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    const FileManagerReveal reveal(connections.connect());
    // A second column over the same window, this time with the real reveal over its own
    // connection; the fixture's column only notes the folders.
    LibraryDetail shows(window, [&reveal](const std::vector<std::filesystem::path>& folders) { reveal.show(folders); });

    const auto first = addUnreadableFolder(), second = addUnreadableFolder();
    readLibrary();
    ASSERT_EQ(controller->libraryIssues().size(), 2u);
    shows.showIssueFolders();
    // The call crosses the bus and is handled by the event loop, so it has not arrived when
    // showIssueFolders returns.
    ASSERT_TRUE(test::QtTestApplication::runUntil([&] { return !manager.calls.empty(); }));
    QStringList expected;
    for (const MeetingLibraryIssue& issue : controller->libraryIssues())
        expected.append(QUrl::fromLocalFile(QString::fromStdString(issue.directoryURL().string())).toString());
    // Two folders must make one call with two items, not one call each.
    ASSERT_EQ(manager.calls.size(), 1u);
    EXPECT_EQ(manager.calls[0], expected);
    // The expected list comes from the controller, so this ties it to the folders really created.
    EXPECT_TRUE(expected.join(' ').contains(QString::fromStdString(first.filename().string())));
    EXPECT_TRUE(expected.join(' ').contains(QString::fromStdString(second.filename().string())));
    // The manager is declared after the connections and is destroyed before them, so it is taken
    // off the bus first.
    service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

} // namespace
} // namespace corvanel
