#include "CorvanelCore/Search/LibrarySearchIndex.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <span>
#include <variant>

namespace corvanel {
namespace {

using Value = SQLiteConnection::Value;
using Row = SQLiteConnection::Row;
using Tier = SearchQuery::Tier;

// A JSON array of ids, which json_each turns into rows: one statement for any number of lines.
std::string jsonArray(const auto& ids) {
    std::string text = "[";
    bool first = true;
    for (std::int64_t id : ids) {
        if (!first)
            text.push_back(',');
        first = false;
        text += std::to_string(id);
    }
    text.push_back(']');
    return text;
}

double secondsSince1970(std::int64_t key) { return static_cast<double>(key) / 1000; }

// The near tier takes every line whose runs are each found at near or better. Its plain expression
// writes every run as its NEAR group, which misses a line where one run is found only as its words far
// apart and another only near: memory matches such a line at `near`, so here each run may match either
// way. For a query of one run the words lines were found a tier earlier, so nothing changes for it.
std::optional<std::string> nearTierExpression(const SearchQuery& query) {
    std::optional<std::string> plain = query.ftsQuery(Tier::near);
    if (!plain || query.terms.size() < 2)
        return plain;
    std::string expression;
    for (const SearchQuery::Term& term : query.terms) {
        if (!expression.empty())
            expression += " AND ";
        std::string exact = SearchQuery::ftsTerm(Tier::exact, term);
        std::string words = SearchQuery::ftsTerm(Tier::words, term);
        std::string near = SearchQuery::ftsTerm(Tier::near, term);
        if (!std::holds_alternative<SearchQuery::Term::Run>(term.kind) || (words == exact && near == exact))
            expression += exact;
        else if (words == exact)
            expression += near;
        else if (near == exact)
            expression += words;
        else
            expression += "(" + words + " OR " + near + ")";
    }
    return expression;
}

// Walks sorted lists of line ids meeting by meeting: `visit(key, ranges)` is called once per meeting key
// that any list holds, in ascending key order, with each list's (possibly empty) span of ids in that
// meeting. The key is the id's high part, so the ids of one meeting lie together in each list.
template <typename Visit>
void forEachMeeting(const std::vector<const std::vector<std::int64_t>*>& lists, Visit&& visit) {
    const std::size_t count = lists.size();
    std::vector<std::size_t> positions(count, 0);
    std::vector<std::span<const std::int64_t>> ranges(count);
    for (;;) {
        bool any = false;
        std::int64_t key = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (positions[i] == lists[i]->size())
                continue;
            std::int64_t candidate = (*lists[i])[positions[i]] >> LibrarySearchIndex::lineBits;
            if (!any || candidate < key)
                key = candidate;
            any = true;
        }
        if (!any)
            return;
        for (std::size_t i = 0; i < count; ++i) {
            const std::vector<std::int64_t>& list = *lists[i];
            std::size_t begin = positions[i], end = begin;
            while (end < list.size() && (list[end] >> LibrarySearchIndex::lineBits) == key)
                ++end;
            ranges[i] = std::span<const std::int64_t>(list.data() + begin, end - begin);
            positions[i] = end;
        }
        visit(key, std::span<const std::span<const std::int64_t>>(ranges));
    }
}

// How many distinct ids the sorted spans hold together.
std::int64_t distinctIDs(std::span<const std::span<const std::int64_t>> ranges) {
    std::span<const std::int64_t> only;
    int nonEmpty = 0;
    for (std::span<const std::int64_t> range : ranges)
        if (!range.empty()) {
            only = range;
            ++nonEmpty;
        }
    if (nonEmpty <= 1)
        return static_cast<std::int64_t>(only.size());
    std::vector<std::size_t> positions(ranges.size(), 0);
    std::int64_t distinct = 0;
    for (;;) {
        std::optional<std::int64_t> lowest;
        for (std::size_t i = 0; i < ranges.size(); ++i)
            if (positions[i] < ranges[i].size() && (!lowest || ranges[i][positions[i]] < *lowest))
                lowest = ranges[i][positions[i]];
        if (!lowest)
            return distinct;
        ++distinct;
        for (std::size_t i = 0; i < ranges.size(); ++i)
            if (positions[i] < ranges[i].size() && ranges[i][positions[i]] == *lowest)
                ++positions[i];
    }
}

bool everyScopeHolds(const std::vector<SearchScope>& scopes, const Meeting& meeting) {
    return std::all_of(scopes.begin(), scopes.end(),
                       [&](const SearchScope& scope) { return LibrarySearchIndex::meetingScopeHolds(scope, meeting); });
}

const Meeting& meetingIn(const Meeting& meeting) { return meeting; }
const Meeting& meetingIn(const Meeting* meeting) { return *meeting; }

// Reads the moments of the matches `reading` names: the best of the ranking, and the newest among the
// matches whose meeting the caller's map holds (the others are in no list by date). `listed` holds each
// match's meeting as the filter found it, null for one the map does not hold.
void readShownMoments(LibrarySearchIndex& index, std::vector<MeetingSearchMatch>& matches,
                      const std::vector<const Meeting*>& listed, LibrarySearchIndex::MomentReading reading) {
    std::vector<MeetingSearchMatch*> shown;
    const std::size_t best = std::min(reading.best, matches.size());
    for (std::size_t i = 0; i < best; ++i)
        shown.push_back(&matches[i]);
    if (reading.newest > 0 && best < matches.size()) {
        struct Dated {
            Date createdAt;
            MeetingSearchMatch* match;
        };
        std::vector<Dated> rest;
        rest.reserve(matches.size() - best);
        for (std::size_t i = best; i < matches.size(); ++i)
            if (listed[i])
                rest.push_back(Dated{listed[i]->createdAt, &matches[i]});
        const std::size_t newest = std::min(reading.newest, rest.size());
        // Ties are broken as the lists that show them by date do, so the rows on show are the ones read.
        auto newer = [](const Dated& a, const Dated& b) {
            if (a.createdAt != b.createdAt)
                return a.createdAt > b.createdAt;
            return a.match->meetingID < b.match->meetingID;
        };
        std::partial_sort(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(newest), rest.end(), newer);
        for (std::size_t i = 0; i < newest; ++i)
            shown.push_back(rest[i].match);
    }
    index.readMoments(shown);
}

// The search over either kind of map the callers keep: by value (the store's), by pointer (the command
// line's, whose meetings stay in its list).
template <typename Meetings>
LibrarySearchResults searchAmong(LibrarySearchIndex& index, const SearchQuery& query,
                                 const std::vector<SearchScope>& scopes, const Meetings& meetings,
                                 std::int64_t pendingMeetings, Date now, LibrarySearchIndex::MomentReading reading) {
    std::vector<std::string> personKeys;
    std::vector<SearchScope> meetingScopes;
    for (const SearchScope& scope : scopes) {
        switch (scope.kind()) {
        case SearchScope::Kind::person:
            personKeys.push_back(SearchQuery::normalizedText(scope.name()));
            break;
        case SearchScope::Kind::you:
            personKeys.emplace_back("@you");
            break;
        case SearchScope::Kind::app:
        case SearchScope::Kind::room:
            meetingScopes.push_back(scope);
            break;
        }
    }

    LibrarySearchResults results{query, {}, pendingMeetings};
    if (!query.terms.empty()) {
        results.matches = index.matchLines(query.text, query.terms, query.findsPartsApart, personKeys, now);
        // Filtered in place, each meeting looked up once: the moments read next need the ones found.
        std::vector<MeetingSearchMatch>& matches = results.matches;
        std::vector<const Meeting*> listed;
        listed.reserve(matches.size());
        std::size_t kept = 0;
        for (std::size_t at = 0; at < matches.size(); ++at) {
            const Meeting* meeting = nullptr;
            if (auto found = meetings.find(matches[at].meetingID); found != meetings.end()) {
                meeting = &meetingIn(found->second);
                if (meeting->deletedAt || !everyScopeHolds(meetingScopes, *meeting))
                    continue;
            } else if (!meetingScopes.empty()) {
                continue;
            }
            if (kept != at)
                matches[kept] = std::move(matches[at]);
            listed.push_back(meeting);
            ++kept;
        }
        matches.erase(matches.begin() + static_cast<std::ptrdiff_t>(kept), matches.end());
        readShownMoments(index, matches, listed, reading);
        return results;
    }

    std::optional<std::unordered_set<UUID>> allowed;
    if (!personKeys.empty())
        allowed = index.peopleMeetings(personKeys);
    std::vector<const Meeting*> admitted;
    for (const auto& [id, entry] : meetings) {
        if (allowed && !allowed->contains(id))
            continue;
        const Meeting& meeting = meetingIn(entry);
        if (meeting.deletedAt || !everyScopeHolds(meetingScopes, meeting))
            continue;
        admitted.push_back(&meeting);
    }
    // Equal creation times fall back on the identifier, so the order does not depend on the map's.
    std::sort(admitted.begin(), admitted.end(), [](const Meeting* a, const Meeting* b) {
        if (a->createdAt != b->createdAt)
            return a->createdAt > b->createdAt;
        return a->id < b->id; // the order of the upper-case text, as for ranked matches
    });
    for (const Meeting* meeting : admitted)
        results.matches.push_back(MeetingSearchMatch{meeting->id, Tier::exact, 0, std::nullopt, false, 0});
    return results;
}

} // namespace

bool LibrarySearchIndex::meetingScopeHolds(const SearchScope& scope, const Meeting& meeting) {
    switch (scope.kind()) {
    case SearchScope::Kind::room:
        return meeting.capture == "room";
    case SearchScope::Kind::app:
        if (meeting.origin && meeting.origin->app == scope.name())
            return true;
        if (meeting.laterOrigins)
            for (const Meeting::Origin& origin : *meeting.laterOrigins)
                if (origin.app == scope.name())
                    return true;
        return false;
    case SearchScope::Kind::person:
    case SearchScope::Kind::you:
        return false;
    }
    return false;
}

LibrarySearchResults LibrarySearchIndex::search(const SearchQuery& query, const std::vector<SearchScope>& scopes,
                                                const std::unordered_map<UUID, Meeting>& meetings,
                                                std::int64_t pendingMeetings, Date now, MomentReading reading) {
    return searchAmong(*this, query, scopes, meetings, pendingMeetings, now, reading);
}

LibrarySearchResults LibrarySearchIndex::search(const SearchQuery& query, const std::vector<SearchScope>& scopes,
                                                const std::unordered_map<UUID, const Meeting*>& meetings,
                                                std::int64_t pendingMeetings, Date now, MomentReading reading) {
    return searchAmong(*this, query, scopes, meetings, pendingMeetings, now, reading);
}

void LibrarySearchIndex::readMoments(std::span<MeetingSearchMatch* const> matches) {
    std::vector<MeetingSearchMatch*> unread;
    for (MeetingSearchMatch* match : matches)
        if (match->momentToRead)
            unread.push_back(match);
    if (unread.empty())
        return;
    // One statement per line in id order walks the line table forward; it costs less than handing every
    // id over as one JSON array, and the texts are copied once.
    std::sort(unread.begin(), unread.end(), [](const MeetingSearchMatch* a, const MeetingSearchMatch* b) {
        return *a->momentToRead < *b->momentToRead;
    });
    SQLiteConnection::Statement* line =
        connection_->prepare("SELECT utterance, start, text, speaker FROM line WHERE id = ?1");
    for (MeetingSearchMatch* match : unread) {
        connection_->forEachRow(line, {*match->momentToRead}, [match](const Row& row) {
            std::optional<std::string_view> utterance = row.textView(0);
            std::optional<UUID> utteranceID = utterance ? UUID::parse(*utterance) : std::nullopt;
            std::optional<std::string_view> lineText = row.textView(2);
            if (!utteranceID || !lineText)
                return;
            std::optional<std::string_view> speaker = row.textView(3);
            match->moment =
                SearchMoment{*utteranceID, row.real(1), std::string(*lineText),
                             speaker ? std::optional<SpeakerID>(SpeakerID{std::string(*speaker)}) : std::nullopt};
        });
        match->momentToRead.reset();
    }
}

std::vector<MeetingSearchMatch> LibrarySearchIndex::matchLines(const std::string& text,
                                                               const std::vector<SearchQuery::Term>& terms,
                                                               bool findsPartsApart,
                                                               const std::vector<std::string>& personKeys, Date now) {
    if (terms.empty())
        return {};
    std::optional<SpeakersByMeeting> people;
    if (!personKeys.empty()) {
        people = speakerKeys(personKeys);
        if (people->empty())
            return {};
    }
    // Lines of meetings the people do not speak in are dropped as they are read, by the key in the id.
    auto inPeoplesMeetings = [&](std::int64_t key) { return !people || people->contains(key); };
    SQLiteConnection::Statement* lineMatch =
        connection_->prepare("SELECT rowid FROM line_fts WHERE line_fts MATCH ?1");
    auto lineRows = [&](const std::string& expression) {
        std::vector<std::int64_t> rows;
        connection_->forEachRow(lineMatch, {std::string_view(expression)}, [&](const Row& row) {
            std::int64_t id = row.integer(0);
            if (inPeoplesMeetings(id >> lineBits))
                rows.push_back(id);
        });
        // A plain MATCH yields its rows in rowid order, which the walks below rely on to find a
        // meeting's lines together; checking costs one pass.
        if (!std::is_sorted(rows.begin(), rows.end()))
            std::sort(rows.begin(), rows.end());
        return rows;
    };

    // One list of lines per tier that has an expression, in tier order. A tier whose expression is an
    // earlier tier's finds the same lines, which can neither better a meeting's tier nor add a line to
    // it, so it is not run again.
    SearchQuery query{text, terms, findsPartsApart};
    std::vector<Tier> tiers;
    std::vector<std::string> tierExpressions;
    std::vector<std::vector<std::int64_t>> tierRows;
    for (Tier tier : {Tier::exact, Tier::words, Tier::near}) {
        std::optional<std::string> expression = tier == Tier::near ? nearTierExpression(query) : query.ftsQuery(tier);
        if (!expression ||
            std::find(tierExpressions.begin(), tierExpressions.end(), *expression) != tierExpressions.end())
            continue;
        tierRows.push_back(lineRows(*expression));
        tiers.push_back(tier);
        tierExpressions.push_back(std::move(*expression));
    }
    std::vector<std::vector<std::int64_t>> perTerm;
    if (std::optional<std::vector<std::string>> expressions = query.ftsTerms())
        for (const std::string& expression : *expressions)
            perTerm.push_back(lineRows(expression));

    if (people) {
        std::set<std::int64_t> ids;
        for (const auto& list : tierRows)
            ids.insert(list.begin(), list.end());
        for (const auto& list : perTerm)
            ids.insert(list.begin(), list.end());
        std::unordered_map<std::int64_t, std::string> speakers = lineSpeakers(ids);
        auto spokenByThem = [&](std::int64_t id) {
            auto speaker = speakers.find(id);
            if (speaker == speakers.end())
                return false;
            auto theirs = people->find(id >> lineBits);
            return theirs != people->end() && theirs->second.contains(speaker->second);
        };
        for (auto& list : tierRows)
            std::erase_if(list, [&](std::int64_t id) { return !spokenByThem(id); });
        for (auto& list : perTerm)
            std::erase_if(list, [&](std::int64_t id) { return !spokenByThem(id); });
    }

    // The meetings the lines were found in, in key order: the best line of each is the first line of
    // the best tier that found the meeting, and its lines are those that any tier found there, each once.
    struct Found {
        std::int64_t key;
        Tier tier;
        std::int64_t rowid;
        std::int64_t lineCount;
    };
    std::vector<Found> found;
    {
        std::vector<const std::vector<std::int64_t>*> lists;
        for (const auto& list : tierRows)
            lists.push_back(&list);
        forEachMeeting(lists, [&](std::int64_t key, std::span<const std::span<const std::int64_t>> ranges) {
            std::size_t bestTier = 0;
            while (ranges[bestTier].empty())
                ++bestTier;
            found.push_back(Found{key, tiers[bestTier], ranges[bestTier].front(), distinctIDs(ranges)});
        });
    }

    // Meetings where every term is found, though in different lines, and which no tier found: their
    // line is the first term's first, and their lines are those of any term.
    if (!perTerm.empty()) {
        std::vector<Found> apart;
        std::vector<const std::vector<std::int64_t>*> lists;
        for (const auto& list : perTerm)
            lists.push_back(&list);
        auto tiered = found.begin();
        forEachMeeting(lists, [&](std::int64_t key, std::span<const std::span<const std::int64_t>> ranges) {
            if (std::any_of(ranges.begin(), ranges.end(), [](auto range) { return range.empty(); }))
                return;
            while (tiered != found.end() && tiered->key < key)
                ++tiered;
            if (tiered != found.end() && tiered->key == key)
                return;
            apart.push_back(Found{key, Tier::apart, ranges[0].front(), distinctIDs(ranges)});
        });
        if (!apart.empty()) {
            std::vector<Found> merged;
            merged.reserve(found.size() + apart.size());
            std::merge(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()),
                       std::make_move_iterator(apart.begin()), std::make_move_iterator(apart.end()),
                       std::back_inserter(merged), [](const Found& a, const Found& b) { return a.key < b.key; });
            found = std::move(merged);
        }
    }

    std::vector<std::int64_t> nameMatches;
    if (std::optional<std::string> expression = SearchQuery::nameQuery(text, terms))
        connection_->forEachRow(connection_->prepare("SELECT rowid FROM name_fts WHERE name_fts MATCH ?1"),
                                {std::string_view(*expression)}, [&](const Row& row) {
                                    std::int64_t key = row.integer(0);
                                    if (inPeoplesMeetings(key))
                                        nameMatches.push_back(key);
                                });
    std::sort(nameMatches.begin(), nameMatches.end());
    nameMatches.erase(std::unique(nameMatches.begin(), nameMatches.end()), nameMatches.end());

    // The candidates, the meetings found by lines and those found by names, in key order; ranked by
    // score and then the meeting, sorting small entries and moving each match into place once.
    struct Candidate {
        std::int64_t key;
        Found* lines;
        bool matchesName;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(found.size() + nameMatches.size());
    std::vector<std::int64_t> candidateKeys;
    candidateKeys.reserve(found.size() + nameMatches.size());
    auto byLines = found.begin();
    auto byName = nameMatches.begin();
    while (byLines != found.end() || byName != nameMatches.end()) {
        bool nameFirst = byName != nameMatches.end() && (byLines == found.end() || *byName < byLines->key);
        std::int64_t key = nameFirst ? *byName : byLines->key;
        Found* entry = nullptr;
        if (byLines != found.end() && byLines->key == key)
            entry = &*byLines++;
        bool matchesName = byName != nameMatches.end() && *byName == key;
        if (matchesName)
            ++byName;
        candidates.push_back(Candidate{key, entry, matchesName});
        candidateKeys.push_back(key);
    }
    const std::vector<std::optional<UUID>> candidateMeetings = meetingsOf(candidateKeys);

    struct Ranked {
        double score;
        const UUID* meeting;
        Found* lines;
        bool matchesName;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::optional<UUID>& meeting = candidateMeetings[i];
        if (!meeting)
            continue;
        const std::int64_t key = candidates[i].key;
        Found* entry = candidates[i].lines;
        const bool matchesName = candidates[i].matchesName;
        std::int64_t lineCount = entry ? entry->lineCount : 0;
        double tierPart = entry ? 40 - 10 * static_cast<int>(entry->tier) : 0;
        double days = std::max(0.0, (now.timeIntervalSince1970() - secondsSince1970(key)) / 86400);
        double score = tierPart + (matchesName ? 25 : 0) + std::log2(static_cast<double>(lineCount) + 1) +
                       2 / (1 + days / 30);
        ranked.push_back(Ranked{score, &*meeting, entry, matchesName});
    }
    // Ties go by the upper-case text of the identifier, which orders as its bytes do: fixed-width hex
    // digits, 0-9 before A-F, with the dashes in the same places.
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return *a.meeting < *b.meeting;
    });
    std::vector<MeetingSearchMatch> matches;
    matches.reserve(ranked.size());
    for (const Ranked& entry : ranked) {
        MeetingSearchMatch& match = matches.emplace_back();
        match.meetingID = *entry.meeting;
        match.matchesName = entry.matchesName;
        match.score = entry.score;
        if (entry.lines) {
            match.tier = entry.lines->tier;
            match.lineCount = entry.lines->lineCount;
            match.momentToRead = entry.lines->rowid;
        }
    }
    return matches;
}

LibrarySearchIndex::SpeakersByMeeting LibrarySearchIndex::speakerKeys(const std::vector<std::string>& personKeys) {
    std::set<std::string> distinct(personKeys.begin(), personKeys.end());
    std::optional<SpeakersByMeeting> result;
    for (const std::string& personKey : distinct) {
        SpeakersByMeeting theirs;
        connection_->query("SELECT key, speaker FROM speaker WHERE folded = ?1", {Value{personKey}},
                           [&](const Row& row) {
                               std::optional<std::string> speaker = row.text(1);
                               if (speaker)
                                   theirs[row.integer(0)].insert(std::move(*speaker));
                           });
        if (!result) {
            result = std::move(theirs);
            continue;
        }
        // Only meetings where every person speaks stay, with the speakers of any of them.
        SpeakersByMeeting both;
        for (auto& [key, speakers] : *result) {
            auto other = theirs.find(key);
            if (other == theirs.end())
                continue;
            speakers.insert(other->second.begin(), other->second.end());
            both.emplace(key, std::move(speakers));
        }
        result = std::move(both);
    }
    return result.value_or(SpeakersByMeeting{});
}

std::unordered_set<UUID> LibrarySearchIndex::peopleMeetings(const std::vector<std::string>& personKeys) {
    std::vector<std::int64_t> keys;
    for (const auto& [key, speakers] : speakerKeys(personKeys))
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    std::unordered_set<UUID> ids;
    for (const std::optional<UUID>& meeting : meetingsOf(keys))
        if (meeting)
            ids.insert(*meeting);
    return ids;
}

std::unordered_map<std::int64_t, std::string> LibrarySearchIndex::lineSpeakers(const std::set<std::int64_t>& lineIDs) {
    std::unordered_map<std::int64_t, std::string> speakers;
    if (lineIDs.empty())
        return speakers;
    connection_->query("SELECT id, speaker FROM line WHERE id IN (SELECT value FROM json_each(?1))",
                       {Value{jsonArray(lineIDs)}}, [&](const Row& row) {
                           if (std::optional<std::string> speaker = row.text(1))
                               speakers[row.integer(0)] = std::move(*speaker);
                       });
    return speakers;
}

std::vector<LibrarySearchIndex::SpeakerEntry> LibrarySearchIndex::allSpeakers(const std::unordered_set<UUID>& meetings) {
    struct Gathered {
        std::set<std::int64_t> keys;
        std::int64_t latestKey = 0;
        std::string name;
    };
    // Ordered by folded key, so the list is the same from one call to the next.
    std::map<std::string, Gathered> people;
    // Every speaker row names a meeting: the whole table is wanted.
    const std::unordered_map<std::int64_t, UUID>& byKey = meetingsByKey();
    connection_->query("SELECT folded, name, key FROM speaker", {}, [&](const Row& row) {
        std::int64_t key = row.integer(2);
        std::optional<std::string> folded = row.text(0);
        std::optional<std::string> name = row.text(1);
        if (!folded || !name)
            return;
        auto meeting = byKey.find(key);
        if (meeting == byKey.end() || !meetings.contains(meeting->second))
            return;
        auto [entry, isNew] = people.try_emplace(std::move(*folded));
        Gathered& person = entry->second;
        person.keys.insert(key);
        if (isNew || key >= person.latestKey) {
            person.latestKey = key;
            person.name = std::move(*name);
        }
    });
    std::vector<SpeakerEntry> entries;
    for (auto& [folded, person] : people)
        entries.push_back(SpeakerEntry{folded, std::move(person.name), static_cast<std::int64_t>(person.keys.size()),
                                       Date::fromTimeIntervalSince1970(secondsSince1970(person.latestKey))});
    return entries;
}

std::optional<std::vector<std::optional<std::string>>> LibrarySearchIndex::firstLinePerSpeaker(const UUID& meeting) {
    std::optional<std::int64_t> known = keyOf(meeting);
    if (!known)
        return std::nullopt;
    std::vector<std::optional<std::string>> speakers;
    std::int64_t key = *known;
    if (key >= keyLimit)
        return speakers; // stored with its names only: it has no lines
    std::int64_t first = key << lineBits;
    connection_->query("SELECT speaker, MIN(id) AS first FROM line WHERE id BETWEEN ?1 AND ?2 GROUP BY speaker ORDER "
                       "BY first",
                       {Value{first}, Value{first + linesPerMeeting}},
                       [&](const Row& row) { speakers.push_back(row.text(0)); });
    return speakers;
}

} // namespace corvanel
