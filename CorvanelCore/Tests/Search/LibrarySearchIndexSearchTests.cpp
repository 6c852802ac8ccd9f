#include "CorvanelCore/Search/LibrarySearchIndex.h"
#include "CorvanelCore/Search/SearchText.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using Tier = SearchQuery::Tier;
using Value = SQLiteConnection::Value;

std::string indexed(const std::string& text) { return SearchText::indexedText(SearchText::tokens(text)); }

// 2023-11-14 22:13:20 UTC; keys are the creation time in milliseconds.
constexpr double baseSeconds = 1'700'000'000;

struct SpokenLine {
    std::string text;
    std::optional<std::string> speaker = "spk-1";
};

// A small index built through the real store of rows, beside the meeting records a caller would know.
class SearchFixture : public ::testing::Test {
protected:
    SearchFixture() : index(LibrarySearchIndex::openForApp(folder.path() / ".search")) {}

    // Stores a meeting created `days` after the base time. `people` maps speaker ids to names; "you" is
    // the user.
    UUID add(const std::string& title, double days, const std::vector<SpokenLine>& lines,
             const std::map<std::string, std::string>& people = {}, std::optional<UUID> id = std::nullopt) {
        Meeting record;
        record.id = id.value_or(UUID::random());
        record.title = title;
        record.createdAt = Date::fromTimeIntervalSince1970(baseSeconds + days * 86400);
        IndexedMeeting entry{record.id, record.createdAt, "1|1.0|" + title, {}, {}, {}};
        std::string names = title;
        for (const auto& [speaker, name] : people) {
            bool you = speaker == "you";
            entry.speakers.push_back({speaker, you ? "You" : name, you ? "@you" : SearchQuery::normalizedText(name)});
            if (!you)
                names += "\n" + name;
        }
        entry.names = indexed(names);
        for (const SpokenLine& line : lines)
            entry.lines.push_back({UUID::random(), static_cast<double>(entry.lines.size()), line.speaker, line.text,
                                   indexed(line.text)});
        index->store(entry);
        records[record.id] = record;
        stored[record.id] = entry;
        return record.id;
    }

    // With `now` at the base time every meeting is "today" (later keys count as age 0), so scores are
    // whole sums of the tier, name and line parts plus 2.
    LibrarySearchResults find(const std::string& text, const std::vector<SearchScope>& scopes = {},
                              Date now = Date::fromTimeIntervalSince1970(baseSeconds)) {
        return index->search(SearchQuery::parse(text), scopes, records, 7, now);
    }

    std::vector<UUID> ids(const LibrarySearchResults& results) {
        std::vector<UUID> list;
        for (const MeetingSearchMatch& match : results.matches)
            list.push_back(match.meetingID);
        return list;
    }

    const MeetingSearchMatch* matchOf(const LibrarySearchResults& results, const UUID& id) {
        for (const MeetingSearchMatch& match : results.matches)
            if (match.meetingID == id)
                return &match;
        return nullptr;
    }

    test::TemporaryFolder folder;
    std::unique_ptr<LibrarySearchIndex> index;
    std::unordered_map<UUID, Meeting> records;
    std::unordered_map<UUID, IndexedMeeting> stored;
};

TEST_F(SearchFixture, EachTierNamesLinesAndRecencyAddUpToTheScore) {
    UUID exact = add("Weekly", 0, {{"we approved the budget"}, {"unrelated"}, {"the budget again"}});
    UUID titled = add("Budget review", 0, {{"we talked about money"}});
    UUID both = add("Budget", 0, {{"the budget is fine"}});
    UUID cjkExact = add("Notes", 0, {{"今天的会议记录在这里"}});
    UUID cjkWords = add("Notes", 0, {{"记录一下今天的会议"}});
    UUID cjkNear = add("Notes", 0, {{"会和议的记事录"}});
    UUID apart = add("Greek", 0, {{"alpha first"}, {"nothing"}, {"then beta"}, {"alpha again"}});
    UUID together = add("Greek", 0, {{"alpha and beta"}, {"beta alone"}});

    struct Case {
        std::string query;
        UUID meeting;
        Tier tier;
        std::int64_t lineCount;
        bool matchesName;
        std::optional<std::string> moment;
        double score;
    };
    std::vector<Case> cases = {
        {"budget", exact, Tier::exact, 2, false, "we approved the budget", 40 + std::log2(3.0) + 2},
        {"budget", titled, Tier::exact, 0, true, std::nullopt, 25 + 2},
        {"budget", both, Tier::exact, 1, true, "the budget is fine", 40 + 25 + 1 + 2},
        {"会议记录", cjkExact, Tier::exact, 1, false, "今天的会议记录在这里", 40 + 1 + 2},
        {"会议记录", cjkWords, Tier::words, 1, false, "记录一下今天的会议", 30 + 1 + 2},
        {"会议记录", cjkNear, Tier::near, 1, false, "会和议的记事录", 20 + 1 + 2},
        // Two words in different lines: parts apart, every line holding either word counted, the moment
        // at the first word's first line.
        {"alpha beta", apart, Tier::apart, 3, false, "alpha first", 10 + 2 + 2},
        // An exact hit keeps its tier and counts only the lines of the tier queries.
        {"alpha beta", together, Tier::exact, 1, false, "alpha and beta", 40 + 1 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        LibrarySearchResults results = find(c.query);
        EXPECT_EQ(results.pendingMeetings, 7);
        EXPECT_EQ(results.query, SearchQuery::parse(c.query));
        const MeetingSearchMatch* match = matchOf(results, c.meeting);
        ASSERT_NE(match, nullptr);
        EXPECT_EQ(match->tier, c.tier);
        EXPECT_EQ(match->lineCount, c.lineCount);
        EXPECT_EQ(match->matchesName, c.matchesName);
        EXPECT_EQ(match->moment ? std::optional(match->moment->text) : std::nullopt, c.moment);
        EXPECT_DOUBLE_EQ(match->score, c.score);
    }
    EXPECT_EQ(ids(find("budget")), (std::vector<UUID>{both, exact, titled}));
    EXPECT_EQ(ids(find("会议记录")), (std::vector<UUID>{cjkExact, cjkWords, cjkNear}));
    // One word has no parts to find apart.
    EXPECT_EQ(ids(find("gamma")), std::vector<UUID>{});

    // The moment carries the stored line.
    LibrarySearchResults approved = find("approved");
    const MeetingSearchMatch* match = matchOf(approved, exact);
    ASSERT_TRUE(match && match->moment);
    EXPECT_EQ(match->moment->utteranceID, stored[exact].lines[0].utteranceID);
    EXPECT_EQ(match->moment->start, 0);
    EXPECT_EQ(match->moment->speaker, SpeakerID{"spk-1"});
}

// Each tier's lines come in line order: the best line is the first of the best tier even when a worse
// tier found an earlier line, and a line that several tiers found counts once.
TEST_F(SearchFixture, AMeetingFoundBySeveralTiersCountsEachLineOnce) {
    UUID near = add("Notes", 0, {{"会和议的记事录"}});
    UUID mixed = add("Notes", 0, {{"会和议的记事录"}, {"记录一下今天的会议"}, {"今天的会议记录在这里"}, {"别的"}});
    UUID words = add("Notes", 0, {{"记录一下今天的会议"}});
    LibrarySearchResults results = find("会议记录");
    EXPECT_EQ(ids(results), (std::vector<UUID>{mixed, words, near}));
    const MeetingSearchMatch* match = matchOf(results, mixed);
    ASSERT_TRUE(match && match->moment);
    EXPECT_EQ(match->tier, Tier::exact);
    EXPECT_EQ(match->moment->text, "今天的会议记录在这里");
    EXPECT_EQ(match->lineCount, 3);
}

// A search reads the best lines of the matches its caller shows first, the best ranked and the newest;
// the others read later come out as a whole search would have had them.
TEST_F(SearchFixture, OnlyTheMomentsAskedForAreReadAndTheRestReadLater) {
    // Ranked by line count (the newest has the fewest), so the best and the newest are different ones.
    UUID oldest = add("One", -3, {{"plan"}, {"plan b"}, {"plan c"}, {"plan d"}});
    UUID older = add("Two", -2, {{"plan"}, {"plan b"}, {"plan c"}});
    UUID newer = add("Three", -1, {{"plan"}, {"plan b"}});
    UUID newest = add("Four", 0, {{"the plan"}});
    UUID titled = add("Plan", -4, {{"nothing here"}});
    UUID unlisted = add("Five", 1, {{"plan"}, {"plan b"}, {"plan c"}, {"plan d"}, {"plan e"}});
    records.erase(unlisted);
    const Date now = Date::fromTimeIntervalSince1970(baseSeconds);
    const LibrarySearchResults whole = index->search(SearchQuery::parse("plan"), {}, records, 0, now);
    ASSERT_EQ(ids(whole), (std::vector<UUID>{unlisted, oldest, older, newer, newest, titled}));

    struct Case {
        LibrarySearchIndex::MomentReading reading;
        std::set<UUID> read;
    };
    const std::vector<Case> cases = {
        {LibrarySearchIndex::MomentReading::none(), {}},
        {{2, 0}, {unlisted, oldest}},
        // The newest among the listed meetings: the unlisted one, though later, is in no list by date.
        {{0, 2}, {newest, newer}},
        {{1, 1}, {unlisted, newest}},
        {{5, 1}, {oldest, older, newer, unlisted, newest}},
        {{}, {oldest, older, newer, unlisted, newest}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.read.size()));
        LibrarySearchResults results = index->search(SearchQuery::parse("plan"), {}, records, 0, now, c.reading);
        std::vector<MeetingSearchMatch*> rest;
        for (MeetingSearchMatch& match : results.matches) {
            EXPECT_EQ(match.moment.has_value(), c.read.contains(match.meetingID)) << match.meetingID.uuidString();
            // A match by its name alone has no line to read.
            EXPECT_EQ(match.momentToRead.has_value(), !c.read.contains(match.meetingID) && match.meetingID != titled);
            rest.push_back(&match);
        }
        index->readMoments(rest);
        EXPECT_EQ(results, whole);
        for (const MeetingSearchMatch& match : results.matches)
            EXPECT_FALSE(match.momentToRead);
    }

    // A line the index no longer holds leaves its match without a moment, and read.
    LibrarySearchResults results =
        index->search(SearchQuery::parse("plan"), {}, records, 0, now, LibrarySearchIndex::MomentReading::none());
    index->removeMeeting(older);
    std::vector<MeetingSearchMatch*> all;
    for (MeetingSearchMatch& match : results.matches)
        all.push_back(&match);
    index->readMoments(all);
    const MeetingSearchMatch* gone = matchOf(results, older);
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->moment);
    EXPECT_FALSE(gone->momentToRead);
    EXPECT_EQ(matchOf(results, newer)->moment, matchOf(whole, newer)->moment);
}

TEST_F(SearchFixture, RecencyFollowsTheKeyAndEqualScoresFallBackOnTheUpperCaseId) {
    // Two meetings whose scores tie exactly: ordered by the text of their ids, whatever the insertion.
    UUID high = *UUID::parse("f0000000-0000-4000-8000-000000000000");
    UUID low = *UUID::parse("0A000000-0000-4000-8000-000000000000");
    add("Same", 0, {{"tie"}}, {}, high);
    add("Same", 0, {{"tie"}}, {}, low);
    EXPECT_EQ(ids(find("tie")), (std::vector<UUID>{low, high}));

    UUID old = add("Old", -90, {{"recent or not"}});
    UUID month = add("Month", -30, {{"recent or not"}});
    LibrarySearchResults results = find("recent");
    EXPECT_DOUBLE_EQ(matchOf(results, old)->score, 40 + 1 + 0.5);
    EXPECT_DOUBLE_EQ(matchOf(results, month)->score, 40 + 1 + 1);
    EXPECT_EQ(ids(results), (std::vector<UUID>{month, old}));
}

TEST_F(SearchFixture, AStillTypedLastWordIsAPrefixInNamesOnly) {
    UUID named = add("Quarterly plan", 0, {{"nothing here"}});
    UUID spoken = add("Other", 0, {{"plan"}, {"qu"}});
    // "qu" is too short to be a prefix for lines, yet names take it as one while it is being typed.
    EXPECT_EQ(ids(find("qu")), (std::vector<UUID>{spoken, named}));
    EXPECT_EQ(ids(find("qu ")), (std::vector<UUID>{spoken}));
    EXPECT_EQ(ids(find("\"qu\"")), (std::vector<UUID>{spoken}));

    struct Case {
        std::string text;
        std::optional<std::string> expression;
    };
    for (const Case& c : std::vector<Case>{
             {"", std::nullopt},
             {"q", "\"q\"*"},
             {"plan q", "\"plan\" AND \"q\"*"},
             {"plan q ", "\"plan\" AND \"q\""},
             {"plan!", "\"plan\"*"},
             {"\"big plan\" q", "\"big plan\" AND \"q\"*"},
             {"q \"big plan\"", "\"q\" AND \"big plan\""},
             {"会议", "\"会 议\""},
             // A quote left open makes the rest one phrase, which is never a prefix.
             {"a\"bcd", "\"a\" AND \"bcd\""},
         }) {
        SearchQuery query = SearchQuery::parse(c.text);
        EXPECT_EQ(SearchQuery::nameQuery(query.text, query.terms), c.expression) << c.text;
    }
}

// In memory a query of two runs matches at `near` when one run is found only as its words far apart
// and the other only near; the index finds that line at the same tier.
TEST_F(SearchFixture, QueriesOfSeveralRunsFindWhatMemoryFinds) {
    std::string line = "记录一下今天的会议，你和好的世上界";
    UUID mixed = add("Notes", 0, {{line}});
    SearchQuery query = SearchQuery::parse("会议记录 你好世界");
    ASSERT_EQ(query.match(line)->tier, Tier::near);
    LibrarySearchResults results = find(query.text);
    ASSERT_EQ(ids(results), std::vector<UUID>{mixed});
    EXPECT_EQ(results.matches[0].tier, Tier::near);
}

TEST_F(SearchFixture, PersonAndYouScopesNarrowMeetingsAndLines) {
    UUID annaAndBen = add("Sync", 0, {{"budget by anna", "spk-1"}, {"budget by ben", "spk-2"}, {"budget by me", "you"}},
                          {{"spk-1", "Ánna"}, {"spk-2", "Ben"}, {"you", "You"}});
    UUID annaOnly = add("One on one", 1, {{"budget by anna", "spk-1"}, {"budget unknown", std::nullopt}},
                        {{"spk-1", "anna"}});
    UUID nobody = add("Solo", 2, {{"budget"}});

    auto lineCounts = [&](const LibrarySearchResults& results) {
        std::map<UUID, std::int64_t> counts;
        for (const MeetingSearchMatch& match : results.matches)
            counts[match.meetingID] = match.lineCount;
        return counts;
    };
    // The folded key finds both spellings; lines without a speaker never pass.
    EXPECT_EQ(lineCounts(find("budget", {SearchScope::person("ANNA")})),
              (std::map<UUID, std::int64_t>{{annaAndBen, 1}, {annaOnly, 1}}));
    // Both people must speak; the lines of either count.
    EXPECT_EQ(lineCounts(find("budget", {SearchScope::person("anna"), SearchScope::person("Ben")})),
              (std::map<UUID, std::int64_t>{{annaAndBen, 2}}));
    EXPECT_EQ(lineCounts(find("budget", {SearchScope::you()})), (std::map<UUID, std::int64_t>{{annaAndBen, 1}}));
    LibrarySearchResults yours = find("budget", {SearchScope::you()});
    const MeetingSearchMatch* mine = matchOf(yours, annaAndBen);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->moment->text, "budget by me");
    // A person nobody is: nothing, though the word is everywhere.
    EXPECT_TRUE(find("budget", {SearchScope::person("Carl")}).matches.empty());
    // Names match only within the people's meetings too.
    EXPECT_EQ(ids(find("solo", {SearchScope::person("anna")})), std::vector<UUID>{});
    EXPECT_EQ(ids(find("solo")), std::vector<UUID>{nobody});

    // Scopes without words: every admitted meeting, newest first, score 0.
    LibrarySearchResults listed = find("", {SearchScope::person("anna")});
    EXPECT_EQ(ids(listed), (std::vector<UUID>{annaOnly, annaAndBen}));
    EXPECT_EQ(listed.matches[0], (MeetingSearchMatch{annaOnly, Tier::exact, 0, std::nullopt, false, 0}));
    EXPECT_TRUE(find("", {SearchScope::person("Carl")}).matches.empty());

    EXPECT_EQ(index->speakerKeys({"anna", "ben", "anna"}),
              (LibrarySearchIndex::SpeakersByMeeting{{index->keys().at(annaAndBen), {"spk-1", "spk-2"}}}));
    EXPECT_TRUE(index->speakerKeys({}).empty());
}

TEST_F(SearchFixture, AppRoomAndDeletedMeetingsAreJudgedByTheRecord) {
    UUID zoom = add("Zoom call", 0, {{"launch"}});
    UUID later = add("Moved call", 1, {{"launch"}});
    UUID room = add("Room", 2, {{"launch"}});
    UUID deleted = add("Gone", 3, {{"launch"}});
    UUID unknown = add("Not listed", 4, {{"launch"}});
    records[zoom].origin = Meeting::Origin{"zoom", std::nullopt, std::nullopt};
    records[later].origin = Meeting::Origin{std::nullopt, "Browser", std::nullopt};
    records[later].laterOrigins = std::vector<Meeting::Origin>{{"teams", {}, {}}, {"zoom", {}, {}}};
    records[room].capture = "room";
    records[deleted].deletedAt = Date{1};
    records[deleted].origin = Meeting::Origin{"zoom", std::nullopt, std::nullopt};
    records.erase(unknown);

    auto sorted = [&](LibrarySearchResults results) {
        std::vector<UUID> list = ids(results);
        std::sort(list.begin(), list.end());
        return list;
    };
    auto set = [](std::vector<UUID> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    EXPECT_EQ(sorted(find("launch")), set({zoom, later, room, unknown}));
    EXPECT_EQ(sorted(find("launch", {SearchScope::app("zoom")})), set({zoom, later}));
    EXPECT_EQ(sorted(find("launch", {SearchScope::app("zoom"), SearchScope::app("teams")})), set({later}));
    EXPECT_EQ(sorted(find("launch", {SearchScope::app("Zoom")})), std::vector<UUID>{});
    EXPECT_EQ(sorted(find("launch", {SearchScope::room()})), set({room}));
    EXPECT_EQ(ids(find("", {SearchScope::app("zoom")})), (std::vector<UUID>{later, zoom}));
    // With no terms and no scopes the index lists every meeting it is given that is not deleted.
    EXPECT_EQ(ids(find("")), (std::vector<UUID>{room, later, zoom}));
}

TEST_F(SearchFixture, RowsThatDoNotFitAreSkipped) {
    UUID broken = add("Broken", 0, {{"lost moment"}});
    index->connection().run("UPDATE line SET utterance = 'not a uuid' WHERE id = ?1",
                            {Value{index->keys().at(broken) << LibrarySearchIndex::lineBits}});
    LibrarySearchResults results = find("lost");
    ASSERT_EQ(ids(results), std::vector<UUID>{broken});
    EXPECT_EQ(results.matches[0].tier, Tier::exact);
    EXPECT_FALSE(results.matches[0].moment);

    // A key whose meeting the maps do not know is never returned.
    index->connection().run("INSERT INTO name_fts(rowid, tokens) VALUES(?1, ?2)",
                            {Value{std::int64_t{42}}, Value{std::string("lost")}});
    EXPECT_EQ(ids(find("lost")), std::vector<UUID>{broken});
}

TEST_F(SearchFixture, FirstLinePerSpeakerFollowsTheOrderOfSpeaking) {
    UUID talk = add("Talk", 0, {{"one", "spk-2"}, {"two", std::nullopt}, {"three", "you"}, {"four", "spk-2"}});
    UUID quiet = add("Quiet", 1, {{"a", std::nullopt}, {"b", std::nullopt}});
    using Speakers = std::vector<std::optional<std::string>>;
    EXPECT_EQ(index->firstLinePerSpeaker(talk), (Speakers{"spk-2", std::nullopt, "you"}));
    EXPECT_EQ(index->firstLinePerSpeaker(quiet), (Speakers{std::nullopt}));
    EXPECT_EQ(index->firstLinePerSpeaker(UUID::random()), std::nullopt);
}

TEST_F(SearchFixture, ScopeSuggestionsCountLiveMeetingsAndRankThem) {
    UUID first = add("A", 0, {{"x", "spk-1"}, {"y", "you"}}, {{"spk-1", "Ánna"}, {"you", "You"}});
    UUID second = add("B", 1, {{"x", "spk-1"}, {"y", "spk-2"}}, {{"spk-1", "anna"}, {"spk-2", "Ben"}});
    UUID third = add("C", 2, {{"x", "spk-3"}, {"y", "you"}}, {{"spk-3", "Ben"}, {"you", "You"}});
    UUID gone = add("D", 3, {{"x", "spk-1"}}, {{"spk-1", "Dora"}});
    UUID unindexed = UUID::random();
    records[first].origin = Meeting::Origin{"zoom", {}, {}};
    records[first].laterOrigins = std::vector<Meeting::Origin>{{"zoom", {}, {}}, {"teams", {}, {}}};
    records[second].capture = "room";
    records[third].origin = Meeting::Origin{"teams", {}, {}};
    records[gone].deletedAt = Date{5};
    records[gone].origin = Meeting::Origin{"slack", {}, {}};
    Meeting late;
    late.id = unindexed;
    late.createdAt = Date::fromTimeIntervalSince1970(baseSeconds + 10 * 86400);
    late.origin = Meeting::Origin{"webex", {}, {}};
    records[unindexed] = late;

    std::vector<Meeting> meetings;
    for (const UUID& id : {first, second, third, gone, unindexed})
        meetings.push_back(records[id]);
    auto day = [](double days) { return Date::fromTimeIntervalSince1970(baseSeconds + days * 86400); };
    // Two meetings each: Ben (latest day 2), teams (day 2, "app:" before "person:"), you (day 2), then
    // anna under the name of her latest meeting; then one meeting each, newest first.
    EXPECT_EQ(index->scopeSuggestions(meetings),
              (std::vector<SearchScopeSuggestion>{
                  {SearchScope::app("teams"), 2, day(2)},
                  {SearchScope::person("Ben"), 2, day(2)},
                  {SearchScope::you(), 2, day(2)},
                  {SearchScope::person("anna"), 2, day(1)},
                  {SearchScope::app("webex"), 1, day(10)},
                  {SearchScope::room(), 1, day(1)},
                  {SearchScope::app("zoom"), 1, day(0)},
              }));
    EXPECT_TRUE(index->scopeSuggestions({}).empty());
}

// The command line's index reads entries from the file as a call needs them, the application's holds
// them all: each answers every kind of call as the other does, for a word of a few meetings and one of
// so many that their ids are read in one walk, and for rows that name no meeting or no valid id.
TEST_F(SearchFixture, AReadOnlyOpenAnswersAsTheApplicationsIndex) {
    std::vector<UUID> common;
    for (int i = 0; i < 90; ++i)
        common.push_back(add("Sync " + std::to_string(i), i % 7, {{"weekly sync notes", i % 2 ? "spk-1" : "you"}},
                             {{"spk-1", i % 3 ? "Anna" : "Ben"}, {"you", "You"}}));
    UUID rare = add("Quarterly", 1.5, {{"the zeppelin budget"}, {"weekly plans"}}, {{"spk-1", "Anna"}});
    UUID broken = add("Broken", 2.5, {{"zeppelin ride"}});
    UUID deleted = common[4];
    records[deleted].deletedAt = Date{1};
    records[common[5]].origin = Meeting::Origin{"zoom", {}, {}};
    records.erase(common[6]);
    // A meeting row whose id is not one, and a name entry of a key no meeting row has.
    index->connection().run("UPDATE meeting SET id = 'not a uuid' WHERE id = ?1", {Value{broken.uuidString()}});
    index->connection().run("INSERT INTO name_fts(rowid, tokens) VALUES(?1, ?2)",
                            {Value{std::int64_t{42}}, Value{std::string("zeppelin")}});
    // The application's view of the rows just changed behind its maps: it opens them afresh.
    index = LibrarySearchIndex::openForApp(folder.path() / ".search");
    auto reader = LibrarySearchIndex::open(folder.path() / ".search");
    std::unordered_map<UUID, const Meeting*> pointers;
    for (const auto& [id, meeting] : records)
        pointers.emplace(id, &meeting);

    const Date now = Date::fromTimeIntervalSince1970(baseSeconds);
    struct Case {
        std::string query;
        std::vector<SearchScope> scopes;
    };
    const std::vector<Case> cases = {
        {"weekly", {}},
        {"sync", {SearchScope::app("zoom")}},
        {"zeppelin", {}},
        {"weekly", {SearchScope::person("Anna")}},
        {"", {SearchScope::person("Ben")}},
        {"", {SearchScope::you()}},
        {"weekly zeppelin", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        LibrarySearchResults ours = reader->search(SearchQuery::parse(c.query), c.scopes, pointers, 3, now);
        LibrarySearchResults theirs = index->search(SearchQuery::parse(c.query), c.scopes, records, 3, now);
        EXPECT_EQ(ours.matches, theirs.matches);
        EXPECT_EQ(ours.pendingMeetings, 3);
        EXPECT_FALSE(ours.matches.empty());
    }
    EXPECT_EQ(ids(index->search(SearchQuery::parse("zeppelin"), {}, records, 0, now)), std::vector<UUID>{rare});

    std::vector<Meeting> live;
    for (const auto& [id, meeting] : records)
        live.push_back(meeting);
    EXPECT_EQ(reader->scopeSuggestions(live), index->scopeSuggestions(live));
    for (const UUID& id : {rare, common[0], broken, UUID::random()}) {
        EXPECT_EQ(reader->stamp(id), index->stamp(id));
        EXPECT_EQ(reader->firstLinePerSpeaker(id), index->firstLinePerSpeaker(id));
    }
    std::map<UUID, std::string> walked;
    reader->forEachStamp([&](const UUID& id, std::string_view stamp) { walked.emplace(id, stamp); });
    EXPECT_EQ(walked, (std::map<UUID, std::string>(index->stamps().begin(), index->stamps().end())));
    EXPECT_EQ(reader->keys(), index->keys());
}

} // namespace
} // namespace corvanel
