/*
 * Drives the sidebar's day list and result list through made-up library snapshots and search
 * states, and checks rows, change signals, status, selection and delete requests. The tests
 * flatten a list into short strings with one helper and compare them with the expected order.
 * SidebarModelTest feeds a sidebar by hand: a snapshot goes in first, then searches or selections
 * over it, and signal spies are made after that first filling so that their counts cover later
 * steps. The last test runs a sidebar over a real controller instead, where a restore finishes
 * some time after the call.
 */
#include "Corvanel/Sidebar/DayHeader.h"
#include "Corvanel/Sidebar/SidebarModel.h"
#include "Corvanel/Tests/QtTestApplication.h"
#include "Corvanel/Tests/Session/ControllerHarness.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanel {
namespace {

// In seconds, so that whole days can be taken from or added to noon; in UTC noon - oneDay is again
// noon, one date earlier.
constexpr double oneDay = 86'400;
// Noon UTC on a Wednesday, 2026-12-16.
constexpr double noon = 1'797'422'400;

// Gives a new random id per call, so two meetings with the same title are still different ones. A
// test that changes a meeting must edit and pass on the same object, or the list sees one meeting
// go and another come.
Meeting meetingAt(const std::string& title, double createdAt) {
    Meeting made;
    made.id = UUID::random();
    made.title = title;
    made.createdAt = Date::fromTimeIntervalSince1970(createdAt);
    made.duration = 600;
    made.state = Meeting::State::enhanced;
    return made;
}

// A match by name without a moment, so its row has no line of matched text unless the test sets
// one. The score is carried along, but the position in the answer is what the expected rows
// follow.
MeetingSearchMatch searchMatch(const Meeting& meeting, double score) {
    MeetingSearchMatch found;
    found.meetingID = meeting.id;
    found.matchesName = true;
    found.score = score;
    return found;
}

// Flattens a list to one string per row: "header:Top Hits" for a header, "meeting:Kept" for a row
// with properties, and the bare kind otherwise. A day heading gives plain "day", so its title has
// to be read through textRole.
std::vector<std::string> kinds(const SidebarListModel& model) {
    std::vector<std::string> kinds;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        const QString kind = model.data(index, SidebarListModel::kindRole).toString();
        const QString text = model.data(index, SidebarListModel::textRole).toString();
        const QVariantMap properties = model.data(index, SidebarListModel::rowRole).toMap();
        // The header case comes first because a header's words are in textRole, not in the row
        // map. A row with a non-empty map but no title would end in a bare colon, so expecting
        // plain "live" or "day" also pins that the map is empty.
        kinds.push_back((kind + (kind == "header" ? ":" + text : properties.isEmpty() ? "" : ":" + properties.value("title").toString()))
                            .toStdString());
    }
    return kinds;
}

// A sidebar over a snapshot in UTC, with a model tester on each list and spies on the day list.
class SidebarModelTest : public ::testing::Test {
protected:
    // Both lists hold a calendar of their own. Fixing them to UTC and the clock to noon keeps the
    // day borders and "Today" the same on any machine, whatever its zone or date.
    SidebarModelTest() {
        sidebar.dayList()->setCalendar(platform::LocalCalendar("UTC"));
        sidebar.resultList()->setCalendar(platform::LocalCalendar("UTC"));
        sidebar.setNow(Date::fromTimeIntervalSince1970(noon));
    }

    // Starts from the snapshot in place, so a phase, live meeting or library issue set earlier
    // stays, while the visible and deleted meetings are replaced. Leaving out the second argument
    // therefore empties Recently Deleted. The full list is kept as the sum of the two.
    void show(std::vector<Meeting> visible, std::vector<Meeting> deleted = {}) {
        SidebarModel::Snapshot snapshot = sidebar.snapshot();
        snapshot.hasReadLibrary = true;
        snapshot.visible = visible;
        snapshot.deleted = deleted;
        snapshot.meetings = visible;
        snapshot.meetings.insert(snapshot.meetings.end(), deleted.begin(), deleted.end());
        sidebar.setSnapshot(std::move(snapshot));
    }
    // Sets a search that has its answer. An active state without results is a different case,
    // words typed but not yet answered, and tests build that one by hand. A pending count above
    // zero stands for meetings the search could not cover yet.
    void search(const std::string& text, std::vector<MeetingSearchMatch> matches, std::int64_t pending = 0) {
        LibrarySearchState state;
        state.isActive = true;
        state.results = std::make_shared<const SharedSearchResults>(
            LibrarySearchResults{SearchQuery::parse(text), std::move(matches), pending});
        sidebar.setSearch(std::move(state));
    }

    // Members are built in this order and destroyed in reverse: the application exists before any
    // Qt model and outlives them, and the testers attach to lists that the sidebar already owns.
    test::QtTestApplication app;
    SidebarModel sidebar;
    // Fatal mode ends the run as soon as a list breaks the item model contract, for example by
    // announcing an insertion that does not fit its row count. So tests that never look at signals
    // check them too.
    QAbstractItemModelTester dayTester{sidebar.dayList(), QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester resultTester{sidebar.resultList(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(SidebarModelTest, DayListSectionsComeInTheirOrder) {
    // An hour and half an hour before noon give 11:00 and 11:30 on the same date. The newer one is
    // expected first although show() is given them the other way round. Forty days back falls on 6
    // November, under a heading of its own.
    const Meeting today = meetingAt("Today's", noon - 3600);
    const Meeting earlier = meetingAt("Earlier", noon - 1800);
    const Meeting lastMonth = meetingAt("Last month's", noon - 40 * oneDay);
    const Meeting gone = meetingAt("Gone", noon - 2 * oneDay);
    show({today, earlier, lastMonth});
    EXPECT_EQ(kinds(*sidebar.dayList()),
              (std::vector<std::string>{"live", "day", "meeting:Earlier", "meeting:Today's", "day", "meeting:Last month's"}));

    // Edits a copy and hands it over in one go, so the issue, the deleted meeting and the
    // recording arrive as a single change.
    SidebarModel::Snapshot snapshot = sidebar.snapshot();
    snapshot.libraryIssues.push_back(MeetingLibraryIssue(std::filesystem::path("/library/A.meeting"),
                                                         MeetingLibraryIssue::Reason::missingMetadata));
    snapshot.deleted = {gone};
    snapshot.meetings.push_back(gone);
    // The meeting being recorded shows in the live section only.
    snapshot.phase = SessionState::Phase::recording(Date::fromTimeIntervalSince1970(noon - 600));
    // The meeting is still among the visible ones, so it is the list that must leave it out of its
    // day. Its title moves to liveTitle().
    snapshot.liveMeetingID = earlier.id;
    sidebar.setSnapshot(snapshot);
    EXPECT_EQ(kinds(*sidebar.dayList()),
              (std::vector<std::string>{"live", "header:Needs Attention", "issues", "day", "meeting:Today's", "day",
                                        "meeting:Last month's", "header:Recently Deleted", "deleted:Gone"}));
    EXPECT_EQ(sidebar.liveTitle(), QStringLiteral("Earlier"));

    // Headings take no selection; the deleted row carries its date, rows under a day do not.
    const DayListModel& list = *sidebar.dayList();
    // The rows are 0 live, 1 header, 2 issues, 3 day, 4 Today's, 5 day, 6 Last month's, 7 header,
    // 8 Gone. From 0 the step passes 1 to 3, so the issues row takes no selection either. Past the
    // last row the answer is -1, with no wrap to the top.
    EXPECT_EQ(list.nextSelectable(0, 1), 4);
    EXPECT_EQ(list.nextSelectable(4, 1), 6);
    EXPECT_EQ(list.nextSelectable(6, 1), 8);
    EXPECT_EQ(list.nextSelectable(4, -1), 0); // the live row, while something records
    EXPECT_EQ(list.nextSelectable(8, 1), -1);
    EXPECT_EQ(list.data(list.index(3), SidebarListModel::textRole).toString(), QStringLiteral("Today"));
    EXPECT_FALSE(list.data(list.index(3), SidebarListModel::selectableRole).toBool());
    EXPECT_NE(list.data(list.index(8), SidebarListModel::rowRole).toMap().value("timeText").toString(),
              list.data(list.index(4), SidebarListModel::rowRole).toMap().value("timeText").toString());
}

TEST_F(SidebarModelTest, LibraryChangesInsertRemoveAndChangeRowsWithoutAReset) {
    const Meeting first = meetingAt("First", noon - 7200);
    Meeting second = meetingAt("Second", noon - 3600);
    show({second, first});
    DayListModel* list = sidebar.dayList();
    // Made once the list is filled, so the counts start from a list of four rows. The reset count
    // is read at the very end and covers all the steps between.
    QSignalSpy resets(list, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changes(list, &QAbstractItemModel::dataChanged);

    // A new meeting on a day already listed: one row inserted.
    const Meeting third = meetingAt("Third", noon - 600);
    show({third, second, first});
    ASSERT_EQ(inserts.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row. Both are 2, since the live
    // row and the day heading come before the newest meeting.
    EXPECT_EQ(inserts[0][1].toInt(), 2);
    EXPECT_EQ(inserts[0][2].toInt(), 2);
    EXPECT_EQ(changes.count(), 0);

    // A retitle: that row changes.
    second.title = "Second, renamed";
    show({third, second, first});
    EXPECT_EQ(inserts.count(), 1);
    ASSERT_EQ(changes.count(), 1);
    // Second sits at row 3 now, below live, the heading and Third.
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 3);

    // The selection moves: the two rows concerned change.
    changes.clear();
    sidebar.setSelection(LibrarySelection::meeting(first.id));
    sidebar.setSelection(LibrarySelection::meeting(third.id));
    // The first selection has no earlier row to clear and changes one row; the second clears First
    // and marks Third. One and two make three signals.
    EXPECT_EQ(changes.count(), 3);

    // Deleted, then restored: the row leaves its day for Recently Deleted and comes back.
    Meeting deleted = first;
    deleted.deletedAt = Date::fromTimeIntervalSince1970(noon);
    show({third, second}, {deleted});
    EXPECT_EQ(kinds(*list), (std::vector<std::string>{"live", "day", "meeting:Third", "meeting:Second, renamed",
                                                      "header:Recently Deleted", "deleted:First"}));
    // Taken while the row is under Recently Deleted, to be compared with the time of the same
    // meeting once it is back under its day.
    const QString dated = list->data(list->index(5), SidebarListModel::rowRole).toMap().value("timeText").toString();
    show({third, second, first});
    EXPECT_EQ(kinds(*list), (std::vector<std::string>{"live", "day", "meeting:Third", "meeting:Second, renamed",
                                                      "meeting:First"}));
    // Under its day again, the row's time goes without the date.
    const QString undated = list->data(list->index(4), SidebarListModel::rowRole).toMap().value("timeText").toString();
    EXPECT_FALSE(undated.isEmpty());
    // The dated form must be the plain time with something in front of it, so the check holds
    // without fixing how a date or time is written.
    EXPECT_TRUE(dated.endsWith(undated) && dated.size() > undated.size()) << dated.toStdString() << " / " << undated.toStdString();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GE(removals.count(), 1);
}

// The headings' titles and the meetings' days are kept from build to build; they must still follow the
// clock past midnight and a meeting whose start moves.
TEST_F(SidebarModelTest, HeadingsFollowTheDayAndMeetingsTheirStart) {
    Meeting moved = meetingAt("Moved", noon - 3600);
    const Meeting yesterday = meetingAt("Yesterday's", noon - oneDay);
    show({moved, yesterday});
    DayListModel* list = sidebar.dayList();
    auto text = [&](int row) { return list->data(list->index(row), SidebarListModel::textRole).toString().toStdString(); };
    ASSERT_EQ(kinds(*list), (std::vector<std::string>{"live", "day", "meeting:Moved", "day", "meeting:Yesterday's"}));
    EXPECT_EQ(text(1), "Today");
    EXPECT_EQ(text(3), "Yesterday");
    QSignalSpy resets(list, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(list, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(list, &QAbstractItemModel::dataChanged);

    // Midnight passes: the same rows, retitled in place.
    sidebar.setNow(Date::fromTimeIntervalSince1970(noon + oneDay));
    const std::string tuesday = text(3);
    EXPECT_EQ(text(1), "Yesterday");
    EXPECT_NE(tuesday, "Yesterday");
    // Compares with the title function itself, so the list's kept title must equal one made now
    // for the same day, clock and calendar.
    EXPECT_EQ(tuesday, DayHeader::title(yesterday.createdAt, Date::fromTimeIntervalSince1970(noon + oneDay),
                                        platform::LocalCalendar("UTC")));
    // Takes signals whose first and last index are the same row and folds repeats into a set. A
    // signal spanning several rows adds nothing, so {1, 3} asks for a signal of its own for either
    // heading.
    auto changedRows = [&] {
        std::set<int> rows;
        for (const auto& change : changes) {
            if (change[0].toModelIndex() == change[1].toModelIndex())
                rows.insert(change[0].toModelIndex().row());
        }
        return rows;
    };
    EXPECT_EQ(changedRows(), (std::set<int>{1, 3}));
    EXPECT_EQ(inserts.count(), 0);

    // A meeting moved to the day before goes under that day's heading.
    moved.createdAt = Date::fromTimeIntervalSince1970(noon - oneDay - 60);
    show({moved, yesterday});
    EXPECT_EQ(kinds(*list), (std::vector<std::string>{"live", "day", "meeting:Yesterday's", "meeting:Moved"}));
    EXPECT_EQ(text(1), tuesday);
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(SidebarModelTest, SearchingLeavesTheDayListAlone) {
    std::vector<Meeting> meetings;
    for (int index = 0; index < 6; ++index)
        meetings.push_back(meetingAt("Meeting " + std::to_string(index), noon - index * oneDay));
    show(meetings);
    sidebar.setSelection(LibrarySelection::meeting(meetings[5].id));
    // builds() tells whether the day list was laid out again, which a list that ends up with the
    // same rows would not show through its signals.
    const int builds = sidebar.dayList()->builds();
    QSignalSpy dayChanges(sidebar.dayList(), &QAbstractItemModel::dataChanged);
    QSignalSpy searchChanges(&sidebar, &SidebarModel::searchChanged);

    // Typed, before any answer: the day list stays on show.
    LibrarySearchState typing;
    // Active but without results: the sidebar has nothing to show for the words yet, so it must
    // neither switch lists nor report a status.
    typing.isActive = true;
    sidebar.setSearch(typing);
    EXPECT_FALSE(sidebar.showsResults());
    EXPECT_EQ(sidebar.status().value("kind").toString(), QString());

    // The first three matches become Top Hits in the order of the answer: 2, 0, 4. The other two,
    // 1 and 3, go under their days, newest first. Meeting 5, the selected one, is left out on
    // purpose.
    search("meet", {searchMatch(meetings[2], 9), searchMatch(meetings[0], 8), searchMatch(meetings[4], 7),
                    searchMatch(meetings[1], 6), searchMatch(meetings[3], 5)});
    EXPECT_TRUE(sidebar.showsResults());
    EXPECT_EQ(kinds(*sidebar.resultList()),
              (std::vector<std::string>{"live", "header:Top Hits", "meeting:Meeting 2", "meeting:Meeting 0",
                                        "meeting:Meeting 4", "day", "meeting:Meeting 1", "day", "meeting:Meeting 3"}));
    // A selected meeting outside the results stays selected and is highlighted nowhere.
    EXPECT_EQ(sidebar.selectionText(), QString::fromStdString(meetings[5].id.uuidString()));
    EXPECT_EQ(sidebar.resultList()->rowOf(sidebar.selectionText()), -1);

    search("meeti", {searchMatch(meetings[2], 9)});
    sidebar.setSearch({});
    EXPECT_FALSE(sidebar.showsResults());
    // Four searches were set since the spy was made, but two signals are expected. That is as
    // often as the results came on show and went again.
    EXPECT_EQ(searchChanges.count(), 2);
    EXPECT_EQ(sidebar.dayList()->builds(), builds);
    EXPECT_EQ(dayChanges.count(), 0);
    EXPECT_EQ(sidebar.selectionText(), QString::fromStdString(meetings[5].id.uuidString()));
}

TEST_F(SidebarModelTest, AnAnswerOverTheSameMeetingsChangesOnlyTheRowsWhoseMatchChanged) {
    std::vector<Meeting> meetings;
    for (int index = 0; index < 6; ++index)
        meetings.push_back(meetingAt("Meeting " + std::to_string(index), noon - index * oneDay));
    show(meetings);
    // The scores run 7, 9, 5, 8, 6 for places 2, 0, 4, 1, 3, so they do not fall along the answer.
    // The expected rows follow the answer's order, not the scores. A line, if given, goes to
    // found[3], which is Meeting 1.
    auto ranked = [&](std::optional<std::string> line) {
        std::vector<MeetingSearchMatch> found;
        for (int place : {2, 0, 4, 1, 3})
            found.push_back(searchMatch(meetings[static_cast<std::size_t>(place)], 9 - place));
        if (line)
            found[3].moment = SearchMoment{UUID::random(), 4, *line, std::nullopt};
        return found;
    };
    // The first answer lays the list out; its rows and build count are the baseline for the
    // answers that follow.
    search("meet", ranked(std::nullopt));
    const std::vector<std::string> listed = kinds(*sidebar.resultList());
    const int builds = sidebar.resultList()->builds();
    QSignalSpy inserted(sidebar.resultList(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(sidebar.resultList(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(sidebar.resultList(), &QAbstractItemModel::dataChanged);
    // Spreads each signal over its range and keeps order and repeats, so a row signalled twice
    // fails the comparison. Clearing the spy makes each call report only what changed since the
    // one before.
    auto changedRows = [&] {
        std::vector<int> rows;
        for (const QList<QVariant>& signal : changed)
            for (int row = signal[0].toModelIndex().row(); row <= signal[1].toModelIndex().row(); ++row)
                rows.push_back(row);
        changed.clear();
        return rows;
    };
    // What a list given only the last answer shows, row by row.
    auto sameAsMadeAnew = [&] {
        SidebarModel fresh;
        fresh.resultList()->setCalendar(platform::LocalCalendar("UTC"));
        fresh.setNow(Date::fromTimeIntervalSince1970(noon));
        fresh.setSnapshot(sidebar.snapshot());
        fresh.setSearch(sidebar.search());
        const SidebarListModel& ours = *sidebar.resultList();
        const SidebarListModel& theirs = *fresh.resultList();
        if (ours.rowCount() != theirs.rowCount())
            return false;
        for (int row = 0; row < ours.rowCount(); ++row)
            for (int role : {SidebarListModel::keyRole, SidebarListModel::textRole, SidebarListModel::rowRole})
                if (ours.data(ours.index(row), role) != theirs.data(theirs.index(row), role))
                    return false;
        return true;
    };

    // The line of Meeting 1 read: its row alone changes.
    search("meet", ranked("a meeting to plan"));
    EXPECT_EQ(changedRows(), std::vector<int>{6});
    EXPECT_TRUE(sidebar.resultList()->data(sidebar.resultList()->index(6), SidebarListModel::rowRole)
                    .toMap()
                    .value("hasMatchLine")
                    .toBool());
    EXPECT_TRUE(sameAsMadeAnew());
    // New words over the same meetings: every meeting row changes, no heading.
    search("meeti", ranked("a meeting to plan"));
    // Rows 2 to 4 are the top hits, 6 and 8 the meetings under their days. The header at 1 and the
    // days at 5 and 7 do not depend on the words.
    EXPECT_EQ(changedRows(), (std::vector<int>{2, 3, 4, 6, 8}));
    EXPECT_TRUE(sameAsMadeAnew());
    EXPECT_EQ(kinds(*sidebar.resultList()), listed);
    EXPECT_EQ(inserted.count() + removed.count(), 0);
    // Same meetings in the same order means the layout is reused; both answers changed rows
    // without another build.
    EXPECT_EQ(sidebar.resultList()->builds(), builds);

    // Another meeting among the top hits is a new layout.
    std::vector<MeetingSearchMatch> other = ranked(std::nullopt);
    // Swaps Meeting 4 and Meeting 1, so the top hits become 2, 0, 1 and Meeting 4 needs a day
    // heading. The set of meetings is the same, which shows that the order alone forces a build.
    std::swap(other[2], other[3]);
    search("meeti", other);
    EXPECT_GT(sidebar.resultList()->builds(), builds);
    EXPECT_TRUE(sameAsMadeAnew());
}

TEST_F(SidebarModelTest, TopHitsAndThePendingLineFollowTheirRules) {
    std::vector<Meeting> meetings;
    for (int index = 0; index < 4; ++index)
        meetings.push_back(meetingAt("M" + std::to_string(index), noon - index * 3600));
    show(meetings);
    // The first `count` meetings with falling scores; 0 gives an answer that has arrived but is
    // empty.
    auto matches = [&](int count) {
        std::vector<MeetingSearchMatch> found;
        for (int index = 0; index < count; ++index)
            found.push_back(searchMatch(meetings[static_cast<std::size_t>(index)], 10 - index));
        return found;
    };
    struct Case {
        const char* name;
        std::string query;
        int matches;
        std::int64_t pending;
        bool topHits;
        bool pendingLine;
    };
    // Top Hits needs words in the query and more than three matches: four show it, three do not.
    // The pending line needs at least one match above it; without any, the status over the list
    // tells of the waiting instead.
    const Case cases[] = {
        {"four matches", "m", 4, 0, true, false},
        {"three matches", "m", 3, 0, false, false},
        {"scopes only", "", 4, 0, false, false},
        {"pending with matches", "m", 2, 12, false, true},
        {"pending without matches", "m", 0, 12, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one sidebar, so a header or pending line left over from the case before
        // would show up here.
        search(test.query, matches(test.matches), test.pending);
        const auto rows = kinds(*sidebar.resultList());
        EXPECT_EQ(std::count(rows.begin(), rows.end(), "header:Top Hits"), test.topHits ? 1 : 0);
        EXPECT_EQ(rows.back() == "pending", test.pendingLine);
        // Each matching meeting shows once.
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& row) { return row.starts_with("meeting:"); }),
                  test.matches);
    }
    EXPECT_EQ(ResultListModel::pendingText(12), QStringLiteral("Getting 12 more meetings ready to search…"));
}

TEST_F(SidebarModelTest, StatusOverTheLists) {
    auto kind = [&] { return sidebar.status().value("kind").toString().toStdString(); };
    // Not read yet: nothing; read and empty: "No meetings yet", unless something records.
    EXPECT_EQ(kind(), "");
    show({});
    EXPECT_EQ(kind(), "empty");
    SidebarModel::Snapshot snapshot = sidebar.snapshot();
    // The library is still read and empty; the starting phase alone is enough to take the "empty"
    // status away.
    snapshot.phase = SessionState::Phase::starting();
    sidebar.setSnapshot(snapshot);
    EXPECT_EQ(kind(), "");
    snapshot.phase = SessionState::Phase::idle();
    // Back to idle, so now it is the deleted meeting that keeps the status away. Only the deleted
    // list is filled, not the full one, which shows that the status does not rest on the full
    // list.
    snapshot.deleted = {meetingAt("Gone", noon)};
    sidebar.setSnapshot(snapshot);
    EXPECT_EQ(kind(), "");

    show({meetingAt("Kept", noon)});
    EXPECT_EQ(kind(), "");
    // No matches with 3 meetings still pending is not a final answer, hence "preparing". The same
    // words with nothing pending give "noResults" and name the words.
    search("zebra", {}, 3);
    EXPECT_EQ(kind(), "preparing");
    search("zebra", {});
    EXPECT_EQ(kind(), "noResults");
    EXPECT_EQ(sidebar.status().value("text").toString(), QStringLiteral("zebra"));
    search("", {});
    EXPECT_EQ(kind(), "noResults");
    EXPECT_EQ(sidebar.status().value("text").toString(), QString());
    // A failed search has an error and no results. It must not pass for words still waiting for an
    // answer, which give no status at all.
    LibrarySearchState failed;
    failed.isActive = true;
    failed.error = "The index could not be opened.";
    sidebar.setSearch(failed);
    EXPECT_EQ(kind(), "unavailable");
    EXPECT_EQ(sidebar.status().value("text").toString(), QStringLiteral("The index could not be opened."));
}

TEST_F(SidebarModelTest, TheDeleteKeyAsksOnlyForAMeetingThatMayGo) {
    const Meeting kept = meetingAt("Kept", noon - 3600);
    const Meeting processing = meetingAt("Processing", noon - 7200);
    const Meeting recorded = meetingAt("Recorded", noon - 60);
    Meeting gone = meetingAt("Gone", noon - oneDay);
    gone.deletedAt = Date::fromTimeIntervalSince1970(noon);
    show({recorded, kept, processing}, {gone});
    SidebarModel::Snapshot snapshot = sidebar.snapshot();
    // Both refused meetings stay in the visible list, so the refusals below must come from the
    // processing set and the live meeting, not from a missing row.
    snapshot.processingMeetingIDs = {processing.id};
    snapshot.liveMeetingID = recorded.id;
    snapshot.phase = SessionState::Phase::recording(Date::fromTimeIntervalSince1970(noon - 60));
    sidebar.setSnapshot(snapshot);
    QSignalSpy asked(&sidebar, &SidebarModel::deleteRequested);

    struct Case {
        const char* name;
        std::optional<LibrarySelection> selection;
        // The meeting the request must name; none means that deleteSelected() returns false and
        // sends no signal.
        std::optional<UUID> asks;
    };
    const Case cases[] = {
        {"nothing selected", std::nullopt, std::nullopt},
        {"the live page", LibrarySelection::live(), std::nullopt},
        {"a meeting in its pass", LibrarySelection::meeting(processing.id), std::nullopt},
        {"the meeting being recorded", LibrarySelection::meeting(recorded.id), std::nullopt},
        {"a meeting no longer listed", LibrarySelection::meeting(UUID::random()), std::nullopt},
        {"a listed meeting", LibrarySelection::meeting(kept.id), kept.id},
        {"one in Recently Deleted", LibrarySelection::meeting(gone.id), gone.id},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The spy lives through all cases, so it is emptied to count this one alone.
        asked.clear();
        sidebar.setSelection(test.selection);
        EXPECT_EQ(sidebar.deleteSelected(), test.asks.has_value());
        // An assertion, because the next check reads the first signal; a wrong count ends the test
        // here.
        ASSERT_EQ(asked.count(), test.asks ? 1 : 0);
        if (test.asks) {
            EXPECT_EQ(asked[0][0].toString(), QString::fromStdString(test.asks->uuidString()));
        }
    }
}

// Restore over a controller on a real temporary library.
class SidebarRestoreTest : public test::ControllerHarness {
protected:
    void reload() { run([&] { return controller->reloadLibrary(); }); }
    test::QtTestApplication app;
};

TEST_F(SidebarRestoreTest, RestorePutsAMeetingBackUnderItsDay) {
    const Meeting kept = makeMeeting(800'000'000, Meeting::State::enhanced, "Kept");
    const Meeting gone = makeMeeting(800'000'100, Meeting::State::enhanced, "Gone");
    // Marks the meeting in the store, behind the controller's back, so the reload must come before
    // the sidebar is made for the row to start out as deleted.
    store.setDeleted(gone.id, Date::now());
    reload();
    SidebarModel sidebar(*controller);
    const QString goneID = QString::fromStdString(gone.id.uuidString());
    // Looks the row up again on each call, since a restore moves the meeting to another row and an
    // index kept from before would point elsewhere.
    auto kindOf = [&](const QString& id) {
        return sidebar.dayList()->data(sidebar.dayList()->index(sidebar.dayList()->rowOf(id)), SidebarListModel::kindRole).toString();
    };
    ASSERT_EQ(kindOf(goneID), QStringLiteral("deleted"));

    sidebar.restore(goneID);
    // The restore is not done when the call returns. The wait is on the controller's list alone,
    // so by the time that is empty the sidebar must already have followed.
    ASSERT_TRUE(drainUntil([&] { return controller->deletedMeetings().empty(); }));
    EXPECT_EQ(kindOf(goneID), QStringLiteral("meeting"));
    EXPECT_EQ(kindOf(QString::fromStdString(kept.id.uuidString())), QStringLiteral("meeting"));
}

} // namespace
} // namespace corvanel
