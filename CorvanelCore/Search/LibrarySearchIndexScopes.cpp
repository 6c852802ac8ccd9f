/*
 * Builds the list of scopes a search can be narrowed to, each with its meeting count and latest
 * date. Deleted meetings are dropped first, and both halves work from what remains: speakers are
 * looked up in the index by the live ids, while apps and rooms are tallied from the records
 * themselves. One sort then mixes both kinds into a single ranking.
 */
#include "CorvanelCore/Search/LibrarySearchIndex.h"

#include <algorithm>
#include <unordered_set>

namespace corvanel {

std::vector<SearchScopeSuggestion> LibrarySearchIndex::scopeSuggestions(const std::vector<Meeting>& meetings) {
    std::vector<const Meeting*> live;
    std::unordered_set<UUID> liveIDs;
    for (const Meeting& meeting : meetings)
        if (!meeting.deletedAt) {
            live.push_back(&meeting);
            liveIDs.insert(meeting.id);
        }

    std::vector<SearchScopeSuggestion> suggestions;
    for (SpeakerEntry& person : allSpeakers(liveIDs)) {
        // "@you" is the same folded key that a search passes for the you scope, so the two must
        // stay in step.
        SearchScope scope = person.folded == "@you" ? SearchScope::you() : SearchScope::person(std::move(person.name));
        suggestions.push_back(SearchScopeSuggestion{std::move(scope), person.meetings, person.latest});
    }

    // People come from the index; applications and rooms from the records, so they are offered as soon
    // as the meetings are known.
    struct Tally {
        std::int64_t count = 0;
        Date latest = Date::distantPast();
    };
    std::unordered_map<SearchScope, Tally> tallies;
    for (const Meeting* meeting : live) {
        std::vector<SearchScope> scopes;
        auto addApp = [&](const std::optional<Meeting::Origin>& origin) {
            if (!origin || !origin->app)
                return;
            SearchScope scope = SearchScope::app(*origin->app);
            // A meeting counts once per app however often it was used: origin A with later origins
            // A and B adds one to A and one to B.
            if (std::find(scopes.begin(), scopes.end(), scope) == scopes.end())
                scopes.push_back(std::move(scope));
        };
        addApp(meeting->origin);
        if (meeting->laterOrigins)
            for (const Meeting::Origin& origin : *meeting->laterOrigins)
                addApp(origin);
        if (meeting->capture == "room")
            scopes.push_back(SearchScope::room());
        for (const SearchScope& scope : scopes) {
            Tally& tally = tallies[scope];
            ++tally.count;
            if (meeting->createdAt >= tally.latest)
                tally.latest = meeting->createdAt;
        }
    }
    // The map yields its entries in no fixed order, so the result relies on the sort below to be
    // repeatable.
    for (const auto& [scope, tally] : tallies)
        suggestions.push_back(SearchScopeSuggestion{scope, tally.count, tally.latest});

    // Most used first, then the most recent; the identifier makes the order total.
    std::sort(suggestions.begin(), suggestions.end(), [](const SearchScopeSuggestion& a, const SearchScopeSuggestion& b) {
        if (a.meetings != b.meetings)
            return a.meetings > b.meetings;
        if (a.latest != b.latest)
            return a.latest > b.latest;
        return a.id() < b.id();
    });
    return suggestions;
}

} // namespace corvanel
