/*
 * Checks how ranked search matches are split into top hits and others, and how a list model turns
 * a newer split into row changes. A small library of numbered meetings makes matches from places
 * in its list and turns the listed meetings back into places, so that cases can be written as
 * short lists of integers. The split is tested on its own first, including repeated and stray
 * entries. The last test then gives one model two splits in a row and counts the signals it sends
 * for the second.
 */
#include "Corvanel/Library/LibrarySearchSections.h"
#include "Corvanel/Library/SearchSectionsModel.h"
#include "Corvanel/Tests/QtTestApplication.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// A meeting's place is its index in this list. The ids are random, so a test names meetings by
// place and compares them by id.
struct Library {
    std::vector<Meeting> meetings;

    explicit Library(int count) {
        for (int index = 0; index < count; ++index) {
            Meeting meeting;
            meeting.id = UUID::random();
            meeting.title = "Meeting " + std::to_string(index);
            meetings.push_back(meeting);
        }
    }

    // Matches for the meetings at these places of the list, in this ranked order.
    std::vector<MeetingSearchMatch> matches(const std::vector<int>& ranked) const {
        std::vector<MeetingSearchMatch> out;
        for (int place : ranked) {
            MeetingSearchMatch match;
            match.meetingID = meetings[static_cast<std::size_t>(place)].id;
            // The line count marks the match with its place: place 4 gives 5. A test can then tell
            // whether a section paired a meeting with its own match.
            match.lineCount = place + 1;
            out.push_back(match);
        }
        return out;
    }

    // Turns meetings back into places by id, in the order listed. A meeting whose id is not in the
    // library adds nothing, so it shows up as a shorter list.
    std::vector<int> places(const std::vector<std::shared_ptr<const Meeting>>& listed) const {
        std::vector<int> out;
        for (const auto& meeting : listed) {
            for (std::size_t place = 0; place < meetings.size(); ++place) {
                if (meetings[place].id == meeting->id)
                    out.push_back(static_cast<int>(place));
            }
        }
        return out;
    }
};

// With text in the query and at least four matches that count, the three best become top hits in
// ranked order and the rest follow in library order: 4, 1, 5, 2 gives top hits 4, 1, 5 and other
// 2. With three matches, 4, 1, 2, there are no top hits and the others read 1, 2, 4. A query of
// scope tokens alone has no top hits even with five matches.
TEST(LibrarySearchSections, GroupsTopHitsFromFourMatchesOn) {
    struct Case {
        const char* name;
        const char* query;
        std::vector<int> ranked;
        bool strayMatch; // a match for a meeting outside the list, ranked first
        std::vector<int> topHits;
        std::vector<int> others;
    } cases[] = {
        {"three matches", "plan", {4, 1, 2}, false, {}, {1, 2, 4}},
        {"four matches", "plan", {4, 1, 5, 2}, false, {4, 1, 5}, {2}},
        {"six matches", "plan", {5, 4, 3, 2, 1, 0}, false, {5, 4, 3}, {0, 1, 2}},
        {"scope tokens alone", "", {4, 1, 5, 2, 0}, false, {}, {0, 1, 2, 4, 5}},
        {"a stray match does not count", "plan", {4, 1, 5}, true, {}, {1, 4, 5}},
        {"a repeated match counts once", "plan", {4, 4, 1, 5}, false, {}, {1, 4, 5}},
    };
    for (const Case& c : cases) {
        Library library(6);
        std::vector<MeetingSearchMatch> ranked = library.matches(c.ranked);
        // Ranked first, the stray would make four entries out of three listed meetings and take a
        // top place if it counted.
        if (c.strayMatch) {
            MeetingSearchMatch stray;
            stray.meetingID = UUID::random();
            ranked.insert(ranked.begin(), stray);
        }
        LibrarySearchSections sections(SearchQuery::parse(c.query), ranked, library.meetings);
        EXPECT_EQ(library.places(sections.topHits), c.topHits) << c.name;
        EXPECT_EQ(library.places(sections.others), c.others) << c.name;
        // The loops below index by the expected sizes, so a wrong size has to end the test here.
        ASSERT_EQ(sections.topHitMatches.size(), c.topHits.size()) << c.name;
        ASSERT_EQ(sections.otherMatches.size(), c.others.size()) << c.name;
        // Each section's match is its meeting's, the first of a repeated one.
        for (std::size_t at = 0; at < c.topHits.size(); ++at)
            EXPECT_EQ(sections.topHitMatches[at]->lineCount, c.topHits[at] + 1) << c.name;
        for (std::size_t at = 0; at < c.others.size(); ++at)
            EXPECT_EQ(sections.otherMatches[at]->lineCount, c.others[at] + 1) << c.name;
        // What Return opens, worked out without the sections.
        const std::vector<int>& first = c.topHits.empty() ? c.others : c.topHits;
        // Without top hits this is the first of the others in library order, not the best ranked:
        // for 4, 1, 2 it is place 1. No case leaves both lists empty, so front() has an element.
        EXPECT_EQ(LibrarySearchSections::first(SharedSearchResults({SearchQuery::parse(c.query), ranked, 0}),
                                               library.meetings),
                  library.meetings[static_cast<std::size_t>(first.front())].id)
            << c.name;
    }
}

// The library holds places 0, 1 and a copy of 0 under another title, and the ranking ends with a
// second match for place 0. Two rows must come out, with the first title and the line count 1
// rather than 99.
TEST(LibrarySearchSections, KeepsTheFirstOfTwoMeetingsOrMatchesWithOneID) {
    Library library(2);
    Meeting copy = library.meetings[0];
    copy.title = "Copy";
    library.meetings.push_back(copy);
    std::vector<MeetingSearchMatch> ranked = library.matches({0, 1});
    MeetingSearchMatch later = ranked[0];
    later.lineCount = 99;
    ranked.push_back(later);

    LibrarySearchSections sections(SearchQuery::parse("plan"), ranked, library.meetings);
    ASSERT_EQ(sections.others.size(), 2u);
    EXPECT_EQ(sections.others[0]->title, "Meeting 0");
    ASSERT_NE(sections.match(library.meetings[0].id), nullptr);
    EXPECT_EQ(sections.match(library.meetings[0].id)->lineCount, 1);
}

// An empty line leaves the match without a moment. Each moment gets a new random utterance id, so
// two calls with the same arguments give different matches.
MeetingSearchMatch lineMatch(const Meeting& meeting, std::string line, bool matchesName = false) {
    MeetingSearchMatch match;
    match.meetingID = meeting.id;
    match.lineCount = 2;
    match.matchesName = matchesName;
    if (!line.empty())
        match.moment = SearchMoment{UUID::random(), 12.5, std::move(line), std::nullopt};
    return match;
}

TEST(SearchSectionsModel, ShowsSectionsAndChangesOnlyTheRowsThatChanged) {
    test::QtTestApplication application;
    Library library(5);
    // The markup in the title has to reach the plain title role unchanged and come out escaped in
    // the text role, where the only live tags are those of the highlight.
    library.meetings[0].title = "<img src=x> & <b>";
    SearchQuery query = SearchQuery::parse("img");
    std::vector<MeetingSearchMatch> ranked;
    // Four matches fill both sections: rows 0 to 2 are top hits and row 3 is the one other.
    for (int place : {0, 1, 2, 3})
        ranked.push_back(lineMatch(library.meetings[static_cast<std::size_t>(place)], "an img line", place == 0));

    SearchSectionsModel model;
    // The tester watches the model through both updates below and aborts the program on an
    // inconsistent signal or index.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setHighlightColor(QColor(255, 0, 0));
    model.setSections(LibrarySearchSections(query, ranked, library.meetings), query);
    ASSERT_EQ(model.rowCount(), 4);
    auto role = [&](int row, SearchSectionsModel::Role r) { return model.data(model.index(row), r); };
    EXPECT_EQ(role(0, SearchSectionsModel::sectionRole).toString(), "topHits");
    EXPECT_EQ(role(3, SearchSectionsModel::sectionRole).toString(), "others");
    EXPECT_EQ(role(0, SearchSectionsModel::titleRole).toString(), "<img src=x> & <b>");
    EXPECT_EQ(role(0, SearchSectionsModel::titleTextRole).toString(),
              "&lt;<b><font color=\"#ff0000\">img</font></b> src=x&gt; &amp; &lt;b&gt;");
    EXPECT_EQ(role(1, SearchSectionsModel::titleTextRole).toString(), "Meeting 1");
    EXPECT_EQ(role(1, SearchSectionsModel::snippetRole).toString(),
              "an <b><font color=\"#ff0000\">img</font></b> line");
    EXPECT_DOUBLE_EQ(role(1, SearchSectionsModel::momentStartRole).toDouble(), 12.5);

    // The spies start after the first update, so they count the second one alone.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The same search again, with one more line in the second meeting and a fifth meeting matching.
    ranked[1].lineCount = 3;
    // Ranked fifth, this meeting leaves the three top hits as they were and joins the others after
    // place 3, which makes one inserted row at the end. The first four matches are reused, not
    // built again, since new utterance ids would make them differ.
    ranked.push_back(lineMatch(library.meetings[4], "img"));
    model.setSections(LibrarySearchSections(query, ranked, library.meetings), query);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 0);
    // Only row 1 differs from before, its line count going from 2 to 3, so one signal is expected
    // and its first argument points at that row.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(role(4, SearchSectionsModel::meetingIDRole).toString(),
              QString::fromStdString(library.meetings[4].id.uuidString()));
}

} // namespace
} // namespace corvanel
