#include "CorvanelCore/Search/LibrarySearchIndex.h"

#include <algorithm>
#include <cmath>
#include <map>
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

bool everyScopeHolds(const std::vector<SearchScope>& scopes, const Meeting& meeting) {
    return std::all_of(scopes.begin(), scopes.end(),
                       [&](const SearchScope& scope) { return LibrarySearchIndex::meetingScopeHolds(scope, meeting); });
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
                                                std::int64_t pendingMeetings, Date now) {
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
        for (MeetingSearchMatch& match : matchLines(query.text, query.terms, query.findsPartsApart, personKeys, now)) {
            auto meeting = meetings.find(match.meetingID);
            if (meeting == meetings.end()) {
                if (meetingScopes.empty())
                    results.matches.push_back(std::move(match));
                continue;
            }
            if (meeting->second.deletedAt || !everyScopeHolds(meetingScopes, meeting->second))
                continue;
            results.matches.push_back(std::move(match));
        }
        return results;
    }

    std::optional<std::unordered_set<UUID>> allowed;
    if (!personKeys.empty())
        allowed = peopleMeetings(personKeys);
    std::vector<const Meeting*> admitted;
    for (const auto& [id, meeting] : meetings) {
        if (allowed && !allowed->contains(id))
            continue;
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
    auto lineRows = [&](const std::string& expression) {
        std::vector<std::int64_t> rows;
        connection_->query("SELECT rowid FROM line_fts WHERE line_fts MATCH ?1", {Value{expression}},
                           [&](const Row& row) {
                               std::int64_t id = row.integer(0);
                               if (inPeoplesMeetings(id >> lineBits))
                                   rows.push_back(id);
                           });
        return rows;
    };

    SearchQuery query{text, terms, findsPartsApart};
    struct Hit {
        std::int64_t rowid;
        Tier tier;
    };
    std::vector<Hit> hits;
    for (Tier tier : {Tier::exact, Tier::words, Tier::near}) {
        std::optional<std::string> expression = tier == Tier::near ? nearTierExpression(query) : query.ftsQuery(tier);
        if (!expression)
            continue;
        for (std::int64_t rowid : lineRows(*expression))
            hits.push_back(Hit{rowid, tier});
    }
    std::vector<std::vector<std::int64_t>> perTerm;
    if (std::optional<std::vector<std::string>> expressions = query.ftsTerms())
        for (const std::string& expression : *expressions)
            perTerm.push_back(lineRows(expression));

    if (people) {
        std::set<std::int64_t> ids;
        for (const Hit& hit : hits)
            ids.insert(hit.rowid);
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
        std::erase_if(hits, [&](const Hit& hit) { return !spokenByThem(hit.rowid); });
        for (auto& list : perTerm)
            std::erase_if(list, [&](std::int64_t id) { return !spokenByThem(id); });
    }

    struct Best {
        Tier tier;
        std::int64_t rowid;
        std::optional<SearchMoment> moment = std::nullopt;
    };
    // Hits come tier by tier, each tier in line order: a meeting's best line is its first hit of its
    // best tier.
    std::unordered_map<std::int64_t, Best> best;
    for (const Hit& hit : hits) {
        auto [found, added] = best.try_emplace(hit.rowid >> lineBits, Best{hit.tier, hit.rowid});
        if (!added && hit.tier < found->second.tier)
            found->second = Best{hit.tier, hit.rowid};
    }
    // Matching lines per meeting, each line once however many tiers found it. Sorted ids group by
    // meeting, since the key is the id's high part; this costs far less than a set per meeting.
    auto distinctLinesPerMeeting = [](std::vector<std::int64_t> ids) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        std::unordered_map<std::int64_t, std::int64_t> counts;
        for (std::int64_t id : ids)
            ++counts[id >> lineBits];
        return counts;
    };
    std::vector<std::int64_t> hitIDs;
    hitIDs.reserve(hits.size());
    for (const Hit& hit : hits)
        hitIDs.push_back(hit.rowid);
    std::unordered_map<std::int64_t, std::int64_t> lineCounts = distinctLinesPerMeeting(std::move(hitIDs));

    if (!perTerm.empty()) {
        std::vector<std::unordered_map<std::int64_t, std::int64_t>> firstByMeeting(perTerm.size());
        for (std::size_t term = 0; term < perTerm.size(); ++term)
            for (std::int64_t id : perTerm[term])
                firstByMeeting[term].emplace(id >> lineBits, id);
        std::optional<std::unordered_map<std::int64_t, std::int64_t>> termLineCounts;
        for (const auto& [key, firstID] : firstByMeeting[0]) {
            bool everyTerm = std::all_of(firstByMeeting.begin() + 1, firstByMeeting.end(),
                                         [key](const auto& firsts) { return firsts.contains(key); });
            if (!everyTerm || best.contains(key))
                continue;
            best[key] = Best{Tier::apart, firstID};
            if (!termLineCounts) {
                std::vector<std::int64_t> termIDs;
                for (const auto& list : perTerm)
                    termIDs.insert(termIDs.end(), list.begin(), list.end());
                termLineCounts = distinctLinesPerMeeting(std::move(termIDs));
            }
            lineCounts[key] = (*termLineCounts)[key];
        }
    }

    std::set<std::int64_t> nameMatches;
    if (std::optional<std::string> expression = SearchQuery::nameQuery(text, terms))
        connection_->query("SELECT rowid FROM name_fts WHERE name_fts MATCH ?1", {Value{*expression}},
                           [&](const Row& row) {
                               std::int64_t key = row.integer(0);
                               if (inPeoplesMeetings(key))
                                   nameMatches.insert(key);
                           });

    // The best lines are read one at a time in id order, which walks the line table forward; a statement
    // per line costs less than handing every id over as one JSON array, and the texts are copied once.
    if (!best.empty()) {
        std::vector<Best*> ordered;
        ordered.reserve(best.size());
        for (auto& [key, entry] : best)
            ordered.push_back(&entry);
        std::sort(ordered.begin(), ordered.end(), [](const Best* a, const Best* b) { return a->rowid < b->rowid; });
        SQLiteConnection::Statement* line =
            connection_->prepare("SELECT utterance, start, text, speaker FROM line WHERE id = ?1");
        for (Best* entry : ordered)
            connection_->query(line, {entry->rowid}, [entry](const Row& row) {
                std::optional<std::string_view> utterance = row.textView(0);
                std::optional<UUID> utteranceID = utterance ? UUID::parse(*utterance) : std::nullopt;
                std::optional<std::string_view> lineText = row.textView(2);
                if (!utteranceID || !lineText)
                    return;
                std::optional<std::string_view> speaker = row.textView(3);
                entry->moment = SearchMoment{
                    *utteranceID, row.real(1), std::string(*lineText),
                    speaker ? std::optional<SpeakerID>(SpeakerID{std::string(*speaker)}) : std::nullopt};
            });
    }

    std::vector<std::int64_t> candidates(nameMatches.begin(), nameMatches.end());
    for (const auto& [key, entry] : best)
        if (!nameMatches.contains(key))
            candidates.push_back(key);
    std::vector<MeetingSearchMatch> matches;
    matches.reserve(candidates.size());
    for (std::int64_t key : candidates) {
        auto meeting = meetingsByKey_.find(key);
        if (meeting == meetingsByKey_.end())
            continue;
        MeetingSearchMatch match;
        match.meetingID = meeting->second;
        match.matchesName = nameMatches.contains(key);
        auto entry = best.find(key);
        auto meetingLines = lineCounts.find(key);
        if (meetingLines != lineCounts.end())
            match.lineCount = meetingLines->second;
        else
            match.lineCount = entry != best.end() ? 1 : 0;
        double tierPart = 0;
        if (entry != best.end()) {
            match.tier = entry->second.tier;
            tierPart = 40 - 10 * static_cast<int>(entry->second.tier);
            match.moment = std::move(entry->second.moment);
        }
        double days = std::max(0.0, (now.timeIntervalSince1970() - secondsSince1970(key)) / 86400);
        match.score = tierPart + (match.matchesName ? 25 : 0) + std::log2(static_cast<double>(match.lineCount) + 1) +
                      2 / (1 + days / 30);
        matches.push_back(std::move(match));
    }
    // Ties go by the upper-case text of the identifier, which orders as its bytes do: fixed-width hex
    // digits, 0-9 before A-F, with the dashes in the same places.
    std::sort(matches.begin(), matches.end(), [](const MeetingSearchMatch& a, const MeetingSearchMatch& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.meetingID < b.meetingID;
    });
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
    std::unordered_set<UUID> ids;
    for (const auto& [key, speakers] : speakerKeys(personKeys))
        if (auto meeting = meetingsByKey_.find(key); meeting != meetingsByKey_.end())
            ids.insert(meeting->second);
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
    connection_->query("SELECT folded, name, key FROM speaker", {}, [&](const Row& row) {
        std::int64_t key = row.integer(2);
        std::optional<std::string> folded = row.text(0);
        std::optional<std::string> name = row.text(1);
        if (!folded || !name)
            return;
        auto meeting = meetingsByKey_.find(key);
        if (meeting == meetingsByKey_.end() || !meetings.contains(meeting->second))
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
    auto known = keys_.find(meeting);
    if (known == keys_.end())
        return std::nullopt;
    std::vector<std::optional<std::string>> speakers;
    std::int64_t key = known->second;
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
