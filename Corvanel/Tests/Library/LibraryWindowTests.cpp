/*
 * Runs a table of short scenarios against a library window's state. Each row acts on a window
 * already shown over five meetings, sends it requests through the navigator, the controller or the
 * window's own setters, and checks what the selection, the find request, the columns or the alert
 * became. Rows that depend on background work must first wait with `drainUntil` or `settleSearch`,
 * since nothing on the manual main queue runs by itself. After each row the test checks that the
 * navigator holds no meeting, time or recording request, so a row must not leave one behind.
 */
#include "Corvanel/Tests/Library/LibraryWindowHarness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Columns = LibraryWindowState::Columns;

// Adds the steps the rows share. The using declarations make the harness's recording helpers
// public, because the rows are lambdas outside the class and reach it only through a reference.
class Window : public test::LibraryWindowHarness {
public:
    using ControllerHarness::startRecording;
    using ControllerHarness::start;

    void select(const Meeting& meeting) { window->setSelection(LibrarySelection::meeting(meeting.id)); }
    // Reads the list `fillLibrary` filled, with no range check: only the indexes 0 to 4 are valid,
    // and only after that call.
    LibrarySelection selected(int index) const { return LibrarySelection::meeting(meetings[index].id); }
    void stopRecording() {
        run([this] { return controller->toggleRecording(); });
        ASSERT_TRUE(drainUntil([&] { return controller->isIdle() && controller->recentlyFinishedMeetingID(); }));
    }
    // Leaves the controller in its finishing phase. The capture's stop gate is closed before the
    // toggle, so the stop can't run through before the caller has looked. The caller opens the
    // gate again and waits for `stopped`, which is passed by reference and so has to live until
    // the work has ended.
    void holdStopAtFinishing(bool& stopped) {
        fakes.capture->stopGate.close();
        start([this] { return controller->toggleRecording(); }, stopped);
        ASSERT_TRUE(drainUntil([&] { return controller->phase().kind == SessionController::Phase::Kind::finishing; }));
    }
};

// One scenario. The name becomes part of the test's name, so it has to be unique and made of
// letters, digits and underscores. The action takes the fixture as an argument because the table
// is built before any fixture exists.
struct WindowRow {
    const char* name;
    // Acts on a shown window over the five-meeting library, checking as it goes.
    std::function<void(Window&)> act;
};

class WindowTable : public Window, public ::testing::WithParamInterface<WindowRow> {};

const WindowRow windowRows[] = {
    {"aLinkWithATimeForTheSelectedMeetingMovesItsPage",
     [](Window& f) {
         // The meeting is selected first, so the link can't show as a change of selection; its
         // time has to reach the page through the find request alone.
         f.select(f.meetings[0]);
         f.navigator.openMeeting(f.meetings[0].id, 90.0);
         EXPECT_EQ(f.window->selection(), f.selected(0));
         ASSERT_TRUE(f.window->findRequest().has_value());
         EXPECT_EQ(f.window->findRequest()->time, 90.0);
         EXPECT_TRUE(f.window->findRequest()->link.has_value());
         // The same link again is carried out again, as a request of its own.
         const auto first = f.window->findRequest();
         f.navigator.openMeeting(f.meetings[0].id, 90.0);
         // `first` is a copy and outlives the second request. Both ask for 90.0 in the same
         // meeting, so they can differ only through the link's own id; without it the page would
         // see no change and stay where it is.
         EXPECT_NE(f.window->findRequest(), first);
         EXPECT_EQ(f.window->findRequest()->time, 90.0);
     }},
    {"aLinkWithoutATimeForTheSelectedMeetingChangesNothing",
     [](Window& f) {
         // In order: meeting, query, utterance, time, link. A place has no query and no link, just
         // the time to return to.
         const MeetingFindRequest place{f.meetings[0].id, "", std::nullopt, 12.0, std::nullopt};
         // Stored before the selection, because selecting the meeting is what turns a stored place
         // into the find request. The link that follows must leave that request equal to the
         // place.
         f.window->places().places[f.meetings[0].id] = place;
         f.select(f.meetings[0]);
         f.navigator.openMeeting(f.meetings[0].id, std::nullopt);
         EXPECT_EQ(f.window->selection(), f.selected(0));
         EXPECT_EQ(f.window->findRequest(), place);
     }},
    {"aLinkWithATimeForAnotherMeetingSelectsItAtTheMoment",
     [](Window& f) {
         f.select(f.meetings[0]);
         f.navigator.openMeeting(f.meetings[1].id, 30.0);
         EXPECT_EQ(f.window->selection(), f.selected(1));
         ASSERT_TRUE(f.window->findRequest().has_value());
         EXPECT_EQ(f.window->findRequest()->meetingID, f.meetings[1].id);
         EXPECT_EQ(f.window->findRequest()->time, 30.0);
         // The time travels in the find request only; a moment request beside it would ask for the
         // same jump twice.
         EXPECT_EQ(f.window->momentRequest(), std::nullopt);
     }},
    {"aLinkWithoutATimeWhileResultsShowOpensAtTheBestMatch",
     [](Window& f) {
         f.type("final");
         // The search has to be over before the link arrives, as the utterance to open at can only
         // come from results that are in. Just the first meeting holds the word, so it is the one
         // with a best match.
         f.settleSearch();
         f.navigator.openMeeting(f.meetings[0].id, std::nullopt);
         ASSERT_TRUE(f.window->findRequest().has_value());
         EXPECT_EQ(f.window->findRequest()->query, "final");
         EXPECT_TRUE(f.window->findRequest()->utteranceID.has_value());
     }},
    {"aLinkWithoutATimeOrResultsOpensAtThePlaceOrTheTop",
     [](Window& f) {
         const MeetingFindRequest place{f.meetings[1].id, "", std::nullopt, 12.0, std::nullopt};
         f.window->places().places[f.meetings[1].id] = place;
         f.navigator.openMeeting(f.meetings[1].id, std::nullopt);
         EXPECT_EQ(f.window->findRequest(), place);
         // Meeting 2 has no stored place, so the request left by meeting 1 has to be cleared and
         // not carried over: the page then opens at the top.
         f.navigator.openMeeting(f.meetings[2].id, std::nullopt);
         EXPECT_EQ(f.window->selection(), f.selected(2));
         EXPECT_EQ(f.window->findRequest(), std::nullopt);
     }},
    {"onlyTokensOpenAResultAtItsPlace",
     [](Window& f) {
         const MeetingFindRequest place{f.meetings[0].id, "", std::nullopt, 7.0, std::nullopt};
         f.window->places().places[f.meetings[0].id] = place;
         // A person token finds the meeting where Ann speaks but gives no text to look for, so the
         // result opens at its stored 7.0 and not at a match.
         f.window->setScopes({SearchScope::person("Ann")});
         f.settleSearch();
         ASSERT_NE(f.window->searchResults(), nullptr);
         f.select(f.meetings[0]);
         EXPECT_EQ(f.window->findRequest(), place);
     }},
    {"aRequestLeftBeforeTheWindowOpenedIsCarriedOutAsItShows",
     [](Window& f) {
         // Destroys the window the test body opened, so the requests below are made while nobody
         // listens.
         f.window.reset();
         // The meeting and its time are values that wait in the navigator until a window takes
         // them. Search and date are counters, where only a move seen by a living window counts.
         f.navigator.openMeeting(f.meetings[3].id, 5.0);
         f.navigator.requestSearch();
         f.navigator.requestDate();
         // Made but not yet shown: the waiting request is to be carried out by `appear`, not by
         // the constructor, which the empty selection proves.
         f.openWindow(false);
         EXPECT_EQ(f.window->selection(), std::nullopt);
         f.window->appear();
         EXPECT_EQ(f.window->selection(), f.selected(3));
         EXPECT_EQ(f.window->findRequest()->time, 5.0);
         // The counters that moved before the window existed do nothing.
         EXPECT_FALSE(f.window->searchFocused());
         EXPECT_EQ(f.window->calendarRequest(), 0);
     }},
    {"theRecordingRequestWhileRecordingShowsTheLivePage",
     [](Window& f) {
         f.startRecording();
         // Starting a recording selects the live page by itself, so another meeting is chosen
         // first to make the request's effect visible.
         f.select(f.meetings[0]);
         f.navigator.setRequestsRecording(true);
         EXPECT_EQ(f.window->selection(), LibrarySelection::live());
     }},
    {"theRecordingRequestAfterTheRecordingOnlyClears",
     [](Window& f) {
         f.select(f.meetings[0]);
         // No recording is running, so there is no live page to go to. The check after the row
         // makes sure the flag was cleared all the same.
         f.navigator.setRequestsRecording(true);
         EXPECT_EQ(f.window->selection(), f.selected(0));
     }},
    {"aDateRequestWithTheSidebarShownOpensTheCalendarAtOnce",
     [](Window& f) {
         EXPECT_TRUE(f.window->showsCalendar());
         f.navigator.requestDate();
         // Checked without advancing the queue: with the sidebar in view there is nothing to wait
         // for.
         EXPECT_EQ(f.window->calendarRequest(), 1);
         EXPECT_EQ(f.window->columns(), Columns::automatic);
     }},
    {"aDateRequestWithTheSidebarHiddenShowsItAndOpensTheCalendarLater",
     [](Window& f) {
         f.window->toggleSidebar();
         EXPECT_EQ(f.window->columns(), Columns::detailOnly);
         EXPECT_FALSE(f.window->showsCalendar());
         f.navigator.requestDate();
         EXPECT_EQ(f.window->columns(), Columns::all);
         EXPECT_TRUE(f.window->showsCalendar());
         // The calendar waits for the sidebar to be revealed. One millisecond before
         // `calendarReveal` the counter is still 0, and the last millisecond takes it to 1.
         f.mainQueue.advance(LibraryWindowState::calendarReveal - 1ms);
         EXPECT_EQ(f.window->calendarRequest(), 0);
         f.mainQueue.advance(1ms);
         EXPECT_EQ(f.window->calendarRequest(), 1);
     }},
    {"aSearchRequestFocusesTheFieldEachTime",
     [](Window& f) {
         QSignalSpy focus(f.window.get(), &LibraryWindowState::searchFocusRequested);
         f.navigator.requestSearch();
         EXPECT_TRUE(f.window->searchFocused());
         f.navigator.requestSearch();
         // The field is already focused at the second request, so the flag can't show it; only the
         // signal, raised once for each request, can.
         EXPECT_EQ(focus.count(), 2);
     }},
    {"startingSelectsLiveAndTheFinishedMeetingFollows",
     [](Window& f) {
         f.select(f.meetings[0]);
         f.startRecording();
         EXPECT_EQ(f.window->selection(), LibrarySelection::live());
         bool stopped = false;
         f.holdStopAtFinishing(stopped);
         EXPECT_EQ(f.window->selection(), LibrarySelection::live());
         f.fakes.capture->stopGate.open();
         // Waits for both: the stop must have ended, and the id has to be there before the next
         // line dereferences it.
         ASSERT_TRUE(f.drainUntil([&] { return stopped && f.controller->recentlyFinishedMeetingID(); }));
         EXPECT_EQ(f.window->selection(), LibrarySelection::meeting(*f.controller->recentlyFinishedMeetingID()));
     }},
    {"aMeetingChosenWhileSavingStaysChosen",
     [](Window& f) {
         f.startRecording();
         bool stopped = false;
         f.holdStopAtFinishing(stopped);
         // Chosen while the stop is held, so the live page is no longer selected when the finished
         // meeting appears. The selection follows that meeting only from the live page.
         f.select(f.meetings[2]);
         f.fakes.capture->stopGate.open();
         ASSERT_TRUE(f.drainUntil([&] { return stopped && f.controller->recentlyFinishedMeetingID(); }));
         EXPECT_EQ(f.window->selection(), f.selected(2));
     }},
    {"deletingTheSelectedMeetingClearsTheSelection",
     [](Window& f) {
         f.select(f.meetings[0]);
         f.window->setMeetingPendingDeletion(f.meetings[0]);
         EXPECT_TRUE(f.window->confirmsDeletion());
         EXPECT_EQ(f.window->deletionTitle().toStdString(), "Delete “Weekly sync 0”?");
         f.window->confirmDeletion();
         EXPECT_FALSE(f.window->confirmsDeletion());
         // Checked before the queue is drained: confirming clears the selection itself and doesn't
         // wait for the meeting to leave the list.
         EXPECT_EQ(f.window->selection(), std::nullopt);
         // Once it leaves the library the selection has nothing to point at either.
         ASSERT_TRUE(f.drainUntil([&] { return f.controller->meetings().size() == 4; }));
     }},
    {"deletingAnotherMeetingKeepsTheSelection",
     [](Window& f) {
         f.select(f.meetings[0]);
         f.window->setMeetingPendingDeletion(f.meetings[1]);
         f.window->confirmDeletion();
         EXPECT_EQ(f.window->selection(), f.selected(0));
         ASSERT_TRUE(f.drainUntil([&] { return f.controller->meetings().size() == 4; }));
         // Checked a second time because the list has now been read without the deleted meeting,
         // which must not disturb a selection that is still in it.
         EXPECT_EQ(f.window->selection(), f.selected(0));
     }},
    {"aRefusedDeletionKeepsTheSelection",
     [](Window& f) {
         f.select(f.meetings[0]);
         // Starts a deletion of the same meeting behind the window's back. It is still under way
         // when the window asks for its own, which is therefore refused: the question closes, but
         // the selection stays.
         ASSERT_TRUE(f.controller->deleteMeeting(f.meetings[0]));
         f.window->setMeetingPendingDeletion(f.meetings[0]);
         f.window->confirmDeletion();
         EXPECT_FALSE(f.window->confirmsDeletion());
         EXPECT_EQ(f.window->selection(), f.selected(0));
     }},
    {"cancellingADeletionDeletesNothing",
     [](Window& f) {
         f.select(f.meetings[0]);
         f.window->setMeetingPendingDeletion(f.meetings[0]);
         f.window->cancelDeletion();
         EXPECT_FALSE(f.window->confirmsDeletion());
         // An unchanged selection alone would not prove that nothing was started, so the
         // controller's running deletions are checked too.
         EXPECT_TRUE(f.controller->deletingMeetingIDs().empty());
         EXPECT_EQ(f.window->selection(), f.selected(0));
     }},
    {"theDeletionMessageFollowsSyncAndRecentlyDeleted",
     [](Window& f) {
         f.window->setMeetingPendingDeletion(f.meetings[0]);
         EXPECT_EQ(f.window->deletionMessage().toStdString(),
                   "The transcript and recorded audio are removed from this computer. This can’t be undone.");
         f.fakes.sync->syncStatus = SyncService::Status::on;
         f.window->setMeetingPendingDeletion(f.meetings[1]);
         EXPECT_NE(f.window->deletionMessage().toStdString().find("moves to Recently Deleted"), std::string::npos);
         // A changed copy that is never saved: the message goes by the meeting handed to the
         // window. Sync is still on, so the deletion date alone makes the difference from the
         // message before.
         Meeting deleted = f.meetings[2];
         deleted.deletedAt = Date{700'100'000};
         f.window->setMeetingPendingDeletion(deleted);
         EXPECT_NE(f.window->deletionMessage().toStdString().find("removed from all your devices"), std::string::npos);
     }},
    {"aMeetingLeavingTheListClearsItsSelection",
     [](Window& f) {
         f.select(f.meetings[4]);
         // Takes the meeting away on disk, where the window can't notice it until the library is
         // read again.
         std::filesystem::remove_all(f.store.directory(f.meetings[4].id));
         f.readLibrary();
         EXPECT_EQ(f.window->selection(), std::nullopt);
         f.window->setSelection(LibrarySelection::live());
         // The live page is in no list of meetings, so a reload must not take it for one that has
         // left.
         f.readLibrary();
         EXPECT_EQ(f.window->selection(), LibrarySelection::live());
     }},
    {"theAlertWithoutARecoveryOnlyDismisses",
     [](Window& f) {
         QSignalSpy error(f.window.get(), &LibraryWindowState::errorChanged);
         f.controller->showError("The microphone is in use.", std::nullopt);
         EXPECT_TRUE(f.window->showsError());
         EXPECT_EQ(f.window->errorMessage(), "The microphone is in use.");
         EXPECT_EQ(f.window->errorRecoveryTitle(), "");
         f.window->dismissError();
         EXPECT_FALSE(f.window->showsError());
         // One signal for showing the alert and one for dismissing it; more are allowed.
         EXPECT_GE(error.count(), 2);
     }},
    {"theAlertWithARecoveryClearsBothWhicheverButton",
     [](Window& f) {
         f.controller->showError("Corvanel can’t hear the microphone.", ErrorRecovery{ErrorRecovery::Kind::soundInput});
         EXPECT_EQ(f.window->errorRecoveryTitle(), f.controller->errorRecoveryTitle());
         f.window->recoverFromError();
         EXPECT_FALSE(f.window->showsError());
         EXPECT_EQ(f.controller->errorRecovery(), std::nullopt);
         f.controller->showError("Again.", ErrorRecovery{ErrorRecovery::Kind::microphonePrivacy});
         f.window->dismissError();
         EXPECT_EQ(f.controller->errorMessage(), std::nullopt);
         EXPECT_EQ(f.controller->errorRecovery(), std::nullopt);
     }},
};

TEST_P(WindowTable, CarriesOutRequestsAndFollowsTheSession) {
    // The library comes before the window, so that the window shows with all five meetings there
    // and the rows can index `meetings`.
    fillLibrary();
    openWindow();
    GetParam().act(*this);
    // Every value request the window took is cleared.
    EXPECT_EQ(navigator.requestedMeetingID(), std::nullopt);
    EXPECT_EQ(navigator.requestedTime(), std::nullopt);
    EXPECT_FALSE(navigator.requestsRecording());
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowTable, ::testing::ValuesIn(windowRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvanel
