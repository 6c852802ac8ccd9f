#include "Corvanel/Tests/Library/LibraryWindowHarness.h"

#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using namespace std::chrono_literals;

class SearchRoad : public test::LibraryWindowHarness {
public:

    std::vector<std::string> offeredIDs() const {
        std::vector<std::string> ids;
        for (const SearchScope& scope : window->offeredScopes())
            ids.push_back(scope.id());
        return ids;
    }
};

struct RoadRow {
    const char* name;
    // Acts on a window over the five-meeting library, checking what passes on the way.
    std::function<void(SearchRoad&)> act;
    // What holds at the end: the matches shown (none: no results), the error, the store's search calls,
    // whether the sidebar shows a search, and the scopes offered.
    std::optional<std::size_t> matches;
    std::optional<std::string> error;
    int searches;
    bool active;
    std::vector<std::string> offered = {};
};

class RoadTable : public SearchRoad, public ::testing::WithParamInterface<RoadRow> {};

const RoadRow roadRows[] = {
    {"onlyBlanksMakeNoStoreCall", [](SearchRoad& f) { f.type("   "); f.settleSearch(); }, std::nullopt, std::nullopt,
     0, false},
    {"aWordSearchesOnce", [](SearchRoad& f) { f.type("budget"); f.settleSearch(); }, 5, std::nullopt, 1, true},
    {"aLoneMentionClearsAnEarlierSearchAndOffers",
     [](SearchRoad& f) {
         f.type("budget");
         f.settleSearch();
         f.type("@an");
         f.settleSearch();
         f.settleOffers();
     },
     std::nullopt, std::nullopt, 1, false, {"person:ann"}},
    {"aWordThenAMentionSearchesTheWordAndTakesTheOfferedToken",
     [](SearchRoad& f) {
         f.type("final @an");
         f.settleSearch();
         f.settleOffers();
         EXPECT_EQ(f.window->typedBeforeMention(), "final ");
         EXPECT_EQ(f.window->searchQuery(), "final");
         f.window->chooseOffer(0);
         EXPECT_EQ(f.window->searchText(), "final ");
         EXPECT_EQ(f.window->typedBeforeMention(), std::nullopt);
         ASSERT_EQ(f.window->scopes().size(), 1u);
         f.settleSearch();
     },
     1, std::nullopt, 2, true},
    {"anAtSignAfterALetterIsNoMention",
     [](SearchRoad& f) {
         f.type("zebra@an");
         f.settleSearch();
         EXPECT_EQ(f.window->typedBeforeMention(), std::nullopt);
         EXPECT_EQ(f.window->searchQuery(), "zebra@an");
     },
     0, std::nullopt, 1, true},
    {"anAtSignBeforeTwoWordsIsNoMention",
     [](SearchRoad& f) {
         f.type("@ann zebra");
         f.settleSearch();
         f.letAnswersArrive();
         EXPECT_EQ(f.scopeFetches, 0);
     },
     0, std::nullopt, 1, true},
    {"typingAfterTheSignDoesNotSearchAgain",
     [](SearchRoad& f) {
         f.type("budget @");
         f.settleSearch();
         f.type("budget @a");
         f.type("budget @an");
         f.settleOffers();
         f.settleSearch();
     },
     5, std::nullopt, 1, true, {"person:ann"}},
    {"returnWhileOffersShowTakesTheFirstAndOpensNothing",
     [](SearchRoad& f) {
         f.type("@an");
         f.settleOffers();
         f.window->submitSearch();
         EXPECT_EQ(f.window->selection(), std::nullopt);
         EXPECT_EQ(f.window->searchText(), "");
         f.settleSearch();
     },
     1, std::nullopt, 1, true},
    {"returnWithTopHitsOpensTheFirst",
     [](SearchRoad& f) {
         f.type("budget");
         f.settleSearch();
         f.window->submitSearch();
         ASSERT_TRUE(f.window->selection().has_value());
         // The best of five is a top hit: its id is the first match's.
         EXPECT_EQ(f.window->selection()->meetingID(), f.window->searchResults()->matches.front()->meetingID);
         // It opens at its matching line.
         ASSERT_TRUE(f.window->findRequest().has_value());
         EXPECT_EQ(f.window->findRequest()->query, "budget");
     },
     5, std::nullopt, 1, true},
    {"returnWithoutTopHitsOpensTheFirstOther",
     [](SearchRoad& f) {
         f.type("final");
         f.settleSearch();
         f.window->submitSearch();
         EXPECT_EQ(f.window->selection(), LibrarySelection::meeting(f.meetings[0].id));
     },
     1, std::nullopt, 1, true},
    {"returnWithNoMatchesOpensNothing",
     [](SearchRoad& f) {
         f.type("zebra");
         f.settleSearch();
         f.window->submitSearch();
         EXPECT_EQ(f.window->selection(), std::nullopt);
     },
     0, std::nullopt, 1, true},
    {"anEmptyAnswerWaitsWhileHitsShowAndAKeystrokeKeepsThem",
     [](SearchRoad& f) {
         f.type("budget");
         f.settleSearch();
         f.type("zebra");
         ASSERT_TRUE(f.drainUntil([&] { return f.answers == 2; }));
         f.letAnswersArrive();
         f.mainQueue.advance(LibraryWindowState::emptyResultHold - 1ms);
         EXPECT_EQ(f.matchCount(), 5u);
         // A keystroke within the hold: the hits stay, and the next empty answer waits in its turn.
         f.type("zebras");
         ASSERT_TRUE(f.drainUntil([&] { return f.answers == 3; }));
         f.letAnswersArrive();
         EXPECT_EQ(f.matchCount(), 5u);
         ASSERT_TRUE(f.drainUntil([&] {
             f.mainQueue.advance(10ms);
             return f.window->searchTask().isDone();
         }));
     },
     0, std::nullopt, 3, true},
    {"aFailureShowsItsTextAndClearsTheResults",
     [](SearchRoad& f) {
         f.type("budget");
         f.settleSearch();
         f.failSearch = true;
         f.type("final");
         f.settleSearch();
     },
     std::nullopt, "The search index can’t be read.", 2, true},
    {"theNextSuccessClearsTheError",
     [](SearchRoad& f) {
         f.failSearch = true;
         f.type("budget");
         f.settleSearch();
         f.failSearch = false;
         f.type("final");
         f.settleSearch();
     },
     1, std::nullopt, 2, true},
    {"aCancelledSearchWritesNothing",
     [](SearchRoad& f) {
         std::vector<std::size_t> shown;
         QObject::connect(f.window.get(), &LibraryWindowState::searchResultsChanged,
                          [&] { shown.push_back(f.matchCount()); });
         f.searchGate.close();
         f.type("budget");
         ASSERT_TRUE(f.drainUntil([&] { return f.searches == 1; }));
         f.type("final");
         f.searchGate.open();
         f.settleSearch();
         ASSERT_TRUE(f.drainUntil([&] { return f.controller->background().idle(); }));
         f.letAnswersArrive();
         // The first search's five never showed.
         EXPECT_EQ(shown, (std::vector<std::size_t>{1}));
     },
     1, std::nullopt, 2, true},
    {"aNewLibraryRevisionSearchesAgain",
     [](SearchRoad& f) {
         f.type("budget");
         f.settleSearch();
         f.controller->libraryChanged();
         f.settleSearch();
     },
     5, std::nullopt, 2, true},
};

TEST_P(RoadTable, FollowsTheField) {
    const RoadRow& row = GetParam();
    fillLibrary();
    openWindow();
    row.act(*this);
    EXPECT_EQ(window->searchResults() != nullptr, row.matches.has_value());
    if (row.matches) {
        EXPECT_EQ(matchCount(), *row.matches);
    }
    EXPECT_EQ(window->searchError(), row.error);
    EXPECT_EQ(searches, row.searches);
    EXPECT_EQ(window->searchState().isActive, row.active);
    EXPECT_EQ(offeredIDs(), row.offered);
}

INSTANTIATE_TEST_SUITE_P(Rows, RoadTable, ::testing::ValuesIn(roadRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchRoad, PollsWhileMeetingsArePendingAndStopsAtNone) {
    // Twelve meetings written behind the index's back, read one at a time once let go: more than eight
    // stale, so the search answers at once and counts them.
    for (int index = 0; index < 12; ++index) {
        const Meeting meeting = makeMeeting(700'000'000 + index * 60, Meeting::State::transcribed, "Planning");
        store.save(saying("the roadmap", "Bob"), meeting.id);
    }
    test::Gate reads;
    reads.close();
    store.setSearchIndexingSeams(
        [&reads](const Meeting& meeting, const std::filesystem::path& transcript, const std::string& stamp) {
            reads.pass();
            return IndexedMeeting::read(meeting, transcript, stamp);
        },
        5ms);
    readLibrary();
    openWindow();
    type("roadmap");
    ASSERT_TRUE(drainUntil([&] { return window->searchResults() != nullptr; }));
    const std::int64_t first = window->searchResults()->pendingMeetings;
    EXPECT_GT(first, 0);
    EXPECT_FALSE(window->searchTask().isDone());
    // Nothing more until a second has passed.
    letAnswersArrive();
    EXPECT_EQ(searches, 1);

    reads.open();
    std::vector<std::int64_t> shown{first};
    while (shown.back() > 0 && searches < 200) {
        const int before = answers;
        mainQueue.advance(LibraryWindowState::pendingPoll);
        // The window shows each answer as it comes.
        ASSERT_TRUE(drainUntil([&] {
            return answers > before && window->searchResults()->pendingMeetings == lastPending;
        }));
        shown.push_back(window->searchResults()->pendingMeetings);
    }
    EXPECT_EQ(shown.back(), 0);
    EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend()));
    settleSearch();
    EXPECT_EQ(matchCount(), 12u);
    const int searched = searches;
    mainQueue.advance(5s);
    letAnswersArrive();
    EXPECT_EQ(searches, searched);
}

TEST_F(SearchRoad, TheLibraryIsAskedForItsScopesOncePerRevision) {
    fillLibrary();
    openWindow();
    type("@a");
    settleOffers();
    type("@an");
    type("@b");
    letAnswersArrive();
    EXPECT_EQ(scopeFetches, 1);
    controller->libraryChanged();
    EXPECT_EQ(window->scopeSuggestions(), std::nullopt);
    type("@bo");
    settleOffers();
    EXPECT_EQ(scopeFetches, 2);
    EXPECT_EQ(offeredIDs(), (std::vector<std::string>{"person:bob"}));
}

// A late answer from the library offers for the mention the text ends in when it arrives, not for the
// word typed when it was asked: the token may have been taken, or the mention deleted, meanwhile.
TEST_F(SearchRoad, ALateScopeAnswerOffersForTheTextAsItIsThen) {
    fillLibrary();
    openWindow();
    scopeGate.close();
    type("@a");
    ASSERT_TRUE(drainUntil([&] { return scopeFetches == 1; }));
    type("budget");
    scopeGate.open();
    settleOffers();
    EXPECT_TRUE(window->offeredScopes().empty());

    // A mention typed now is offered for as usual.
    type("@b");
    letAnswersArrive();
    ASSERT_TRUE(drainUntil([&] { return !window->offeredScopes().empty(); }));
    EXPECT_EQ(offeredIDs(), (std::vector<std::string>{"person:bob"}));
}

// The best lines an answer left unread are read once their rows show, each once per answer; a hit opened
// before its line was read goes to it once it is.
TEST_F(SearchRoad, LinesLeftUnreadAreReadAsTheirRowsShow) {
    fillLibrary();
    reading = LibrarySearchIndex::MomentReading::none();
    openWindow();
    type("budget");
    settleSearch();
    ASSERT_EQ(matchCount(), 5u);
    auto matchOf = [&](const UUID& id) {
        for (const auto& match : window->searchResults()->matches)
            if (match->meetingID == id)
                return *match;
        ADD_FAILURE() << "no match for " << id.uuidString();
        return MeetingSearchMatch{};
    };
    auto unread = [&] {
        std::size_t count = 0;
        for (const auto& match : window->searchResults()->matches)
            count += match->momentToRead ? 1 : 0;
        return count;
    };
    EXPECT_EQ(unread(), 5u);

    window->setSelection(LibrarySelection::meeting(meetings[0].id));
    ASSERT_TRUE(window->findRequest());
    EXPECT_EQ(window->findRequest()->utteranceID, std::nullopt);
    ASSERT_TRUE(drainUntil([&] { return !matchOf(meetings[0].id).momentToRead; }));
    letAnswersArrive();
    const std::optional<SearchMoment> first = matchOf(meetings[0].id).moment;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "the budget is final");
    EXPECT_EQ(window->findRequest()->utteranceID, first->utteranceID);
    EXPECT_EQ(momentReads, 1);

    // Rows that show together are read together, and a row shown again reads nothing.
    window->readMoments({meetings[1].id, meetings[2].id, meetings[0].id});
    window->readMoments({meetings[2].id});
    ASSERT_TRUE(drainUntil([&] { return unread() == 2u; }));
    letAnswersArrive();
    EXPECT_EQ(momentReads, 2);
    EXPECT_EQ(matchOf(meetings[2].id).moment->text, "the budget again");
    window->readMoments({meetings[1].id, meetings[0].id});
    letAnswersArrive();
    EXPECT_EQ(momentReads, 2);

    // A new answer's rows ask anew; an answer replaced while its lines were read is not patched.
    type("budget again");
    settleSearch();
    EXPECT_EQ(unread(), 4u);
    momentGate.close();
    window->readMoments({meetings[3].id});
    ASSERT_TRUE(drainUntil([&] { return momentReads == 3; }));
    type("budget");
    settleSearch();
    momentGate.open();
    ASSERT_TRUE(drainUntil([&] { return controller->background().idle(); }));
    letAnswersArrive();
    EXPECT_EQ(unread(), 5u);
    EXPECT_EQ(window->searchResults()->query.text, "budget");
}

// A patch makes anew only the matches whose lines it read, each as the whole search would have it, in its
// place; every other match is the one the answer before held, and that answer is left as it was.
TEST_F(SearchRoad, APatchRemakesOnlyTheMatchesItReadAndSharesTheRest) {
    fillLibrary();
    // The score weighs in the meeting's age at the time of the search, so two searches differ in it.
    auto scoreless = [](MeetingSearchMatch match) {
        match.score = 0;
        return match;
    };
    const LibrarySearchResults whole = store.search("budget", {});
    ASSERT_EQ(whole.matches.size(), 5u);
    reading = LibrarySearchIndex::MomentReading::none();
    openWindow();
    type("budget");
    settleSearch();

    // Read in two batches, the second asking again for one of the first: each patch starts from the last.
    const std::vector<std::vector<std::size_t>> batches = {{3, 1}, {1, 4}};
    std::set<UUID> readSoFar;
    for (const std::vector<std::size_t>& batch : batches) {
        const std::shared_ptr<const SharedSearchResults> before = window->searchResults();
        const SharedSearchResults beforeValue = *before;
        std::vector<UUID> ids;
        for (std::size_t at : batch)
            ids.push_back(whole.matches[at].meetingID);
        readSoFar.insert(ids.begin(), ids.end());
        window->readMoments(ids);
        ASSERT_TRUE(drainUntil([&] { return window->searchResults() != before; }));
        letAnswersArrive();

        const SharedSearchResults& after = *window->searchResults();
        EXPECT_EQ(beforeValue, *before);
        ASSERT_EQ(after.matches.size(), whole.matches.size());
        EXPECT_EQ(after.query, whole.query);
        for (std::size_t at = 0; at < whole.matches.size(); ++at) {
            const MeetingSearchMatch& match = *after.matches[at];
            const bool patched = std::find(ids.begin(), ids.end(), match.meetingID) != ids.end() &&
                                 before->matches[at]->momentToRead;
            EXPECT_EQ(after.matches[at] == before->matches[at], !patched) << at;
            EXPECT_EQ(match.score, before->matches[at]->score) << at;
            if (readSoFar.contains(match.meetingID)) {
                EXPECT_EQ(scoreless(match), scoreless(whole.matches[at])) << at;
            } else {
                EXPECT_EQ(match.meetingID, whole.matches[at].meetingID) << at;
                EXPECT_FALSE(match.moment) << at;
                EXPECT_TRUE(match.momentToRead) << at;
            }
        }
    }
    EXPECT_EQ(momentReads, 2);

    // Every line read, the answer is the whole search's.
    std::vector<UUID> all;
    for (const MeetingSearchMatch& match : whole.matches)
        all.push_back(match.meetingID);
    window->readMoments(all);
    ASSERT_TRUE(drainUntil([&] { return momentReads == 3; }));
    letAnswersArrive();
    ASSERT_EQ(window->searchResults()->matches.size(), whole.matches.size());
    for (std::size_t at = 0; at < whole.matches.size(); ++at)
        EXPECT_EQ(scoreless(*window->searchResults()->matches[at]), scoreless(whole.matches[at])) << at;
}

TEST_F(SearchRoad, NoSearchRunsBeforeTheWindowShowsNorAfterItGoes) {
    fillLibrary();
    openWindow(false);
    type("budget");
    letAnswersArrive();
    EXPECT_EQ(searches, 0);
    window->appear();
    settleSearch();
    EXPECT_EQ(searches, 1);

    // A window closed with a search on its way: the answer finds it gone.
    searchGate.close();
    type("final");
    ASSERT_TRUE(drainUntil([&] { return searches == 2; }));
    window.reset();
    searchGate.open();
    ASSERT_TRUE(drainUntil([&] { return controller->background().idle(); }));
    letAnswersArrive();
}

} // namespace
} // namespace corvanel
