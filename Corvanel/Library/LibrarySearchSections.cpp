#include "Corvanel/Library/LibrarySearchSections.h"

#include <algorithm>
#include <functional>

namespace corvanel {

namespace {

// The sections as places in the caller's list of `count` meetings, whose ids `idAt` gives; `matches` gets
// the match of each listed meeting.
struct Places {
    std::vector<std::size_t> topHits;
    std::vector<std::size_t> others;
};

Places place(const SharedSearchResults& results, std::size_t count, const std::function<const UUID&(std::size_t)>& idAt,
             std::unordered_map<UUID, std::shared_ptr<const MeetingSearchMatch>>& matches) {
    std::unordered_map<UUID, std::size_t> byID;
    byID.reserve(count);
    for (std::size_t at = 0; at < count; ++at)
        byID.emplace(idAt(at), at); // the first of two with one id stays

    // Marked by place in the list: the walk in list order below then needs no lookups, where each one
    // reads a meeting scattered in memory.
    enum class Mark : unsigned char { none, matched, topHit };
    std::vector<Mark> marks(count, Mark::none);
    matches.reserve(std::min(count, results.matches.size()));
    std::vector<std::size_t> paired;
    for (const auto& match : results.matches) {
        auto found = byID.find(match->meetingID);
        if (found == byID.end())
            continue;
        if (matches.emplace(match->meetingID, match).second) {
            paired.push_back(found->second);
            marks[found->second] = Mark::matched;
        }
    }

    Places places;
    // A search by scope tokens alone has no ranking worth a section of its own.
    if (!results.query.terms.empty() && paired.size() >= LibrarySearchSections::topHitsFrom) {
        places.topHits.assign(paired.begin(), paired.begin() + LibrarySearchSections::topHitCount);
        for (std::size_t at : places.topHits)
            marks[at] = Mark::topHit;
    }
    places.others.reserve(paired.size() - places.topHits.size());
    // Only the first meeting of an id is marked, so a later one with the same id is not listed twice.
    for (std::size_t at = 0; at < count; ++at)
        if (marks[at] == Mark::matched)
            places.others.push_back(at);
    return places;
}

} // namespace

LibrarySearchSections::LibrarySearchSections(std::shared_ptr<const SharedSearchResults> shared,
                                             const std::vector<std::shared_ptr<const Meeting>>& meetings)
    : results(std::move(shared)) {
    if (!results)
        return;
    const Places places =
        place(*results, meetings.size(), [&](std::size_t at) -> const UUID& { return meetings[at]->id; }, matches);
    topHits.reserve(places.topHits.size());
    for (std::size_t at : places.topHits)
        topHits.push_back(meetings[at]);
    others.reserve(places.others.size());
    for (std::size_t at : places.others)
        others.push_back(meetings[at]);
}

LibrarySearchSections::LibrarySearchSections(const SearchQuery& query, const std::vector<MeetingSearchMatch>& ranked,
                                             const std::vector<Meeting>& meetings) {
    std::vector<std::shared_ptr<const Meeting>> shared;
    shared.reserve(meetings.size());
    for (const Meeting& meeting : meetings)
        shared.push_back(std::make_shared<const Meeting>(meeting));
    *this = LibrarySearchSections(std::make_shared<const SharedSearchResults>(LibrarySearchResults{query, ranked, 0}),
                                  shared);
}

std::optional<UUID> LibrarySearchSections::first(const SharedSearchResults& results,
                                                 const std::vector<Meeting>& meetings) {
    std::unordered_map<UUID, std::shared_ptr<const MeetingSearchMatch>> matches;
    const Places places =
        place(results, meetings.size(), [&](std::size_t at) -> const UUID& { return meetings[at].id; }, matches);
    const std::vector<std::size_t>& first = places.topHits.empty() ? places.others : places.topHits;
    if (first.empty())
        return std::nullopt;
    return meetings[first.front()].id;
}

} // namespace corvanel
