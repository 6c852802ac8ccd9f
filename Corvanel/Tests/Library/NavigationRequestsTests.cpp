/*
 * Covers the requests that bring the library window to a meeting, a moment, a search or a date,
 * and the values they carry. A request value stays silent when it is set to what it already holds,
 * while the counters move at each call so that a request can be repeated. One test runs the panel,
 * the notice, a meeting link and two commands against a shared navigator and compares the order of
 * their signals. The others check how a search hit becomes a find request, how requests and
 * selections compare, and the state a new window starts in.
 */
#include "Corvanel/App/CorvanelAppDelegate.h"
#include "Corvanel/App/CorvanelCommands.h"
#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Library/LibrarySelection.h"
#include "Corvanel/Library/LibraryWindowState.h"
#include "Corvanel/Library/MeetingFindRequest.h"
#include "Corvanel/Panel/MenuBarModel.h"
#include "Corvanel/Shell/TranscriptNotifier.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"
#include "CorvanelCore/MeetingApps/MeetingDeepLink.h"

#include <QDBusConnection>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvanel {
namespace {

TEST(LibraryNavigator, AValueAlreadyHeldNotifiesNobody) {
    LibraryNavigator navigator;
    QSignalSpy meeting(&navigator, &LibraryNavigator::requestedMeetingIDChanged);
    QSignalSpy time(&navigator, &LibraryNavigator::requestedTimeChanged);
    QSignalSpy recording(&navigator, &LibraryNavigator::requestsRecordingChanged);
    const UUID id = UUID::random();

    navigator.setRequestedMeetingID(id);
    navigator.setRequestedMeetingID(id);
    // The meeting is the one already requested and the time is still empty, so opening it again
    // writes nothing new and raises neither signal.
    navigator.openMeeting(id, std::nullopt);
    navigator.setRequestedTime(90.0);
    navigator.setRequestedTime(90.0);
    navigator.setRequestedTime(std::nullopt);
    navigator.setRequestedTime(std::nullopt);
    navigator.setRequestsRecording(true);
    navigator.setRequestsRecording(true);
    navigator.setRequestsRecording(false);

    EXPECT_EQ(meeting.count(), 1);
    // The time goes from empty to 90 and back to empty, which makes two changes; the repeated
    // calls add none.
    EXPECT_EQ(time.count(), 2);
    EXPECT_EQ(recording.count(), 2);
    EXPECT_EQ(navigator.requestedMeetingID(), id);
}

TEST(LibraryNavigator, CountersMoveOnByOneAndWrapAtTheLargestValue) {
    using Limits = std::numeric_limits<std::int64_t>;
    // Adding one to the largest signed value is undefined in C++, so that step can't be a plain
    // addition and has to land on the smallest value. A watcher needs only to see that the counter
    // moved, not in which direction.
    const std::pair<std::int64_t, std::int64_t> steps[] = {
        {0, 1}, {-1, 0}, {Limits::max() - 1, Limits::max()}, {Limits::max(), Limits::min()}, {Limits::min(), Limits::min() + 1}};
    for (const auto& [from, to] : steps)
        EXPECT_EQ(LibraryNavigator::following(from), to) << from;

    LibraryNavigator navigator;
    QSignalSpy search(&navigator, &LibraryNavigator::searchRequestChanged);
    QSignalSpy date(&navigator, &LibraryNavigator::dateRequestChanged);
    navigator.requestSearch();
    navigator.requestSearch();
    navigator.requestDate();
    EXPECT_EQ(navigator.searchRequest(), 2);
    EXPECT_EQ(navigator.dateRequest(), 1);
    EXPECT_EQ(search.count(), 2);
    EXPECT_EQ(date.count(), 1);
}

// The real writers of requests, over a real controller: each writes its fields in the order the window
// relies on (the time before the meeting) and opens the library where it should.
class NavigationWriters : public test::ControllerHarness {
protected:
    NavigationWriters() {
        // The slots run inside the setter that raises the signal, so `written` holds the names in
        // the very order of the writes.
        auto note = [this](const char* name) { return [this, name] { written.push_back(name); }; };
        QObject::connect(&navigator, &LibraryNavigator::requestedTimeChanged, note("time"));
        QObject::connect(&navigator, &LibraryNavigator::requestedMeetingIDChanged, note("meeting"));
        QObject::connect(&navigator, &LibraryNavigator::searchRequestChanged, note("search"));
        QObject::connect(&navigator, &LibraryNavigator::dateRequestChanged, note("date"));
        QObject::connect(&navigator, &LibraryNavigator::requestsRecordingChanged, note("recording"));
    }
    // A time left from an earlier request, so that clearing it shows among the writes.
    void leaveATime() {
        navigator.setRequestedTime(12.5);
        // Setting the time has noted a "time" of its own, which must not be taken for one of the
        // writer's.
        written.clear();
    }

    test::QtTestApplication app;
    LibraryNavigator navigator;
    std::vector<std::string> written;
};

TEST_F(NavigationWriters, EachWritesInItsOrder) {
    using Written = std::vector<std::string>;
    const UUID id = UUID::random();

    // A row of the panel.
    MenuBarModel panel(*controller, navigator);
    QObject::connect(&panel, &MenuBarModel::openLibraryRequested, [this] { written.push_back("library"); });
    leaveATime();
    panel.openMeeting(QString::fromStdString(id.uuidString()));
    // The time comes first because the window acts when the meeting changes and then has to find
    // the new time, or none, in place. With the order turned round it would open the meeting at
    // the 12.5 left from before.
    EXPECT_EQ(written, (Written{"time", "meeting", "library"}));
    // The next writer uses the same id. If it were still held, setting it again would raise no
    // signal and "meeting" would be missing from the list.
    navigator.setRequestedMeetingID(std::nullopt);

    // A click on the notice that a transcript is ready, and one whose meeting id is no id.
    TranscriptNotifier notifier(navigator, defaults, QDBusConnection(QStringLiteral("not connected")));
    notifier.openLibrary = [this] { written.push_back("library"); };
    leaveATime();
    notifier.openMeeting(id.uuidString());
    EXPECT_EQ(written, (Written{"time", "meeting", "library"}));
    navigator.setRequestedMeetingID(std::nullopt);
    leaveATime();
    notifier.openMeeting(std::string("not an id"));
    // A text that is no id still opens the library, but the navigator is left alone, as the old
    // time shows.
    EXPECT_EQ(written, Written{"library"});
    EXPECT_EQ(navigator.requestedTime(), 12.5);

    // A meeting link, through the delegate's hook as the application installs it.
    CorvanelAppDelegate delegate(mainQueue);
    // The delegate reads the link and hands over the meeting and time; what happens with them is
    // up to this hook.
    delegate.openMeeting = [this](UUID meeting, std::optional<double> time) {
        navigator.openMeeting(meeting, time);
        written.push_back("library");
    };
    // The link brings a time of its own, so the test starts from none: the "time" noted below is
    // then the writing of 90 and not the clearing of an old value.
    navigator.setRequestedTime(std::nullopt);
    written.clear();
    delegate.openMeetingLinks({meetingDeepLink(id, 90)});
    EXPECT_EQ(written, (Written{"time", "meeting", "library"}));
    EXPECT_EQ(navigator.requestedTime(), 90.0);

    // The two commands open the window first.
    CorvanelCommands commands(*controller, navigator, nullptr);
    commands.windows.openLibrary = [this] { written.push_back("library"); };
    written.clear();
    commands.trigger("searchAll");
    commands.trigger("goToDate");
    // A new window ignores counters that moved before it was made, so it has to exist before the
    // request is written. A meeting may be written first, since its value waits.
    EXPECT_EQ(written, (Written{"library", "search", "library", "date"}));
}

// A find request takes only the line's id from a moment. The 12 must not turn up as its time,
// which the first case below expects to be empty.
SearchMoment momentAt(const UUID& line) { return SearchMoment{line, 12, "the budget", std::nullopt}; }

TEST(MeetingFindRequest, ForASearchHitOpensAtItsBestLine) {
    const UUID a = UUID::random(), b = UUID::random(), lineA = UUID::random(), lineB = UUID::random();
    LibrarySearchResults results;
    results.query = SearchQuery::parse("budget");
    // Meeting `a` is in the results twice, and the match that comes first decides: the request
    // opens at `lineA`, not at `lineB`. Meeting `b` has no moment, so its request carries the
    // query without a line.
    results.matches = {MeetingSearchMatch{a, SearchQuery::Tier::exact, 1, momentAt(lineA), false, 2},
                       MeetingSearchMatch{b, SearchQuery::Tier::words, 0, std::nullopt, true, 1},
                       MeetingSearchMatch{a, SearchQuery::Tier::near, 1, momentAt(lineB), false, 0.5}};
    struct Case {
        const char* name;
        UUID meeting;
        std::string query;
        std::optional<MeetingFindRequest> expected;
    };
    // The query has to be the one the results were made for. With "budget plan" typed over results
    // for "budget" there is no request, as their lines may not fit the new text.
    const Case cases[] = {
        {"the first match of the meeting", a, "budget", MeetingFindRequest{a, "budget", lineA, std::nullopt, std::nullopt}},
        {"a match without a moment", b, "budget", MeetingFindRequest{b, "budget", std::nullopt, std::nullopt, std::nullopt}},
        {"an empty query", a, "", std::nullopt},
        {"results of an older text", a, "budget plan", std::nullopt},
        {"a meeting the results do not hold", UUID::random(), "budget", std::nullopt},
    };
    for (const Case& row : cases)
        EXPECT_EQ(MeetingFindRequest::forSearchHit(row.meeting, row.query, SharedSearchResults(results)), row.expected)
            << row.name;
}

// The link's id is what lets the same moment be asked for twice. If equality passed over it, a
// repeated link would look like no change at all.
TEST(MeetingFindRequest, RequestsThatDifferOnlyInTheirLinkDiffer) {
    const UUID id = UUID::random();
    const MeetingFindRequest first{id, "", std::nullopt, 90.0, UUID::random()};
    MeetingFindRequest second = first;
    EXPECT_EQ(first, second);
    second.link = UUID::random();
    EXPECT_NE(first, second);
    // A request with no link also differs from one that has a link, though both point to 90.0.
    second.link.reset();
    EXPECT_NE(first, second);
}

TEST(LibrarySelection, EqualityAndHash) {
    const UUID a = UUID::random(), b = UUID::random();
    using Selection = std::optional<LibrarySelection>;
    struct Case {
        Selection left, right;
        bool equal;
    };
    const Case cases[] = {
        {LibrarySelection::live(), LibrarySelection::live(), true},
        {LibrarySelection::meeting(a), LibrarySelection::meeting(a), true},
        {LibrarySelection::meeting(a), LibrarySelection::meeting(b), false},
        {LibrarySelection::live(), LibrarySelection::meeting(a), false},
        // `live` carries no id, so one that is all zero is still a meeting.
        {LibrarySelection::live(), LibrarySelection::meeting(UUID()), false},
        {std::nullopt, LibrarySelection::live(), false},
        {std::nullopt, LibrarySelection::meeting(a), false},
        {std::nullopt, std::nullopt, true},
    };
    const std::hash<LibrarySelection> hash;
    for (const Case& row : cases) {
        EXPECT_EQ(row.left == row.right, row.equal);
        // Two empty selections are equal too but hold nothing to hash. Unequal values are not
        // compared by hash, since they may share one.
        if (row.equal && row.left) {
            EXPECT_EQ(hash(*row.left), hash(*row.right));
        }
    }
    const std::unordered_set<LibrarySelection> set{LibrarySelection::live(), LibrarySelection::meeting(a),
                                                   LibrarySelection::meeting(b), LibrarySelection::meeting(a)};
    // Four values go in and the second `a` is dropped, which needs the hash and the equality to
    // agree.
    EXPECT_EQ(set.size(), 3u);
}

class WindowState : public test::ControllerHarness {};

TEST_F(WindowState, ANewWindowStartsFromNothing) {
    LibraryNavigator navigator;
    LibraryWindowState state(*controller, navigator);
    EXPECT_EQ(state.selection(), std::nullopt);
    EXPECT_EQ(state.searchText(), "");
    EXPECT_TRUE(state.scopes().empty());
    EXPECT_TRUE(state.offeredScopes().empty());
    EXPECT_EQ(state.typedBeforeMention(), std::nullopt);
    EXPECT_EQ(state.scopeSuggestions(), std::nullopt);
    // A null pointer means that no search has answered yet, which is something other than results
    // without a match.
    EXPECT_EQ(state.searchResults(), nullptr);
    EXPECT_EQ(state.searchError(), std::nullopt);
    EXPECT_EQ(state.findRequest(), std::nullopt);
    EXPECT_EQ(state.momentRequest(), std::nullopt);
    EXPECT_TRUE(state.places().places.empty());
    EXPECT_FALSE(state.searchFocused());
    EXPECT_EQ(state.meetingPendingDeletion(), std::nullopt);
    EXPECT_EQ(state.columns(), LibraryWindowState::Columns::automatic);
    EXPECT_EQ(state.calendarRequest(), 0);

    // A selection equal to the one held changes nothing.
    QSignalSpy selection(&state, &LibraryWindowState::selectionChanged);
    const UUID id = UUID::random();
    state.setSelection(LibrarySelection::meeting(id));
    state.setSelection(LibrarySelection::meeting(id));
    state.setSelection(LibrarySelection::live());
    state.setSelection(LibrarySelection::live());
    // From nothing to the meeting and from the meeting to the live page: two changes, with each
    // repeat silent.
    EXPECT_EQ(selection.count(), 2);
}

} // namespace
} // namespace corvanel
