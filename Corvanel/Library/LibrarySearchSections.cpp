#include "Corvanel/Library/LibrarySearchSections.h"

#include <algorithm>
#include <functional>
#include <span>
#include <utility>

namespace corvanel {

namespace {

// The sections as places in the caller's list, each with the place of its match in the results.
struct Places {
    std::vector<std::size_t> topHits, topHitMatches;
    std::vector<std::size_t> others, otherMatches;
};

Places place(const SharedSearchResults& results, std::size_t count,
             const std::unordered_map<UUID, std::size_t>& byID) {
    // The match of each place in the list, by its place in the results: the walk in list order below
    // then needs no lookups, where each one reads a meeting scattered in memory.
    constexpr std::size_t unmatched = static_cast<std::size_t>(-1);
    std::vector<std::size_t> matchAt(count, unmatched);
    std::vector<std::size_t> paired;
    for (std::size_t rank = 0; rank < results.matches.size(); ++rank) {
        auto found = byID.find(results.matches[rank]->meetingID);
        if (found == byID.end() || matchAt[found->second] != unmatched)
            continue;
        matchAt[found->second] = rank;
        paired.push_back(found->second);
    }

    Places places;
    // A search by scope tokens alone has no ranking worth a section of its own.
    if (!results.query.terms.empty() && paired.size() >= LibrarySearchSections::topHitsFrom) {
        for (std::size_t at : std::span(paired).first(LibrarySearchSections::topHitCount)) {
            places.topHits.push_back(at);
            places.topHitMatches.push_back(std::exchange(matchAt[at], unmatched));
        }
    }
    places.others.reserve(paired.size() - places.topHits.size());
    places.otherMatches.reserve(paired.size() - places.topHits.size());
    // Only the first meeting of an id is in `byID`, so a later one with the same id is not listed twice.
    for (std::size_t at = 0; at < count; ++at)
        if (matchAt[at] != unmatched) {
            places.others.push_back(at);
            places.otherMatches.push_back(matchAt[at]);
        }
    return places;
}

std::unordered_map<UUID, std::size_t> placesOf(std::size_t count, const std::function<const UUID&(std::size_t)>& idAt) {
    std::unordered_map<UUID, std::size_t> byID;
    byID.reserve(count);
    for (std::size_t at = 0; at < count; ++at)
        byID.emplace(idAt(at), at); // the first of two with one id stays
    return byID;
}

} // namespace

LibraryListing::LibraryListing(std::vector<std::shared_ptr<const Meeting>> listed)
    : meetings(std::move(listed)),
      places(placesOf(meetings.size(), [&](std::size_t at) -> const UUID& { return meetings[at]->id; })) {}

LibrarySearchSections::LibrarySearchSections(std::shared_ptr<const SharedSearchResults> shared,
                                             const LibraryListing& listing)
    : results(std::move(shared)) {
    if (!results)
        return;
    const Places places = place(*results, listing.meetings.size(), listing.places);
    auto take = [&](const std::vector<std::size_t>& at, const std::vector<std::size_t>& ranks,
                    std::vector<std::shared_ptr<const Meeting>>& meetings,
                    std::vector<std::shared_ptr<const MeetingSearchMatch>>& matches) {
        meetings.reserve(at.size());
        matches.reserve(at.size());
        for (std::size_t index = 0; index < at.size(); ++index) {
            meetings.push_back(listing.meetings[at[index]]);
            matches.push_back(results->matches[ranks[index]]);
        }
    };
    take(places.topHits, places.topHitMatches, topHits, topHitMatches);
    take(places.others, places.otherMatches, others, otherMatches);
}

LibrarySearchSections::LibrarySearchSections(const SearchQuery& query, const std::vector<MeetingSearchMatch>& ranked,
                                             const std::vector<Meeting>& meetings) {
    std::vector<std::shared_ptr<const Meeting>> shared;
    shared.reserve(meetings.size());
    for (const Meeting& meeting : meetings)
        shared.push_back(std::make_shared<const Meeting>(meeting));
    *this = LibrarySearchSections(std::make_shared<const SharedSearchResults>(LibrarySearchResults{query, ranked, 0}),
                                  LibraryListing(std::move(shared)));
}

const MeetingSearchMatch* LibrarySearchSections::match(const UUID& id) const {
    for (std::size_t at = 0; at < topHits.size(); ++at)
        if (topHits[at]->id == id)
            return topHitMatches[at].get();
    for (std::size_t at = 0; at < others.size(); ++at)
        if (others[at]->id == id)
            return otherMatches[at].get();
    return nullptr;
}

std::optional<UUID> LibrarySearchSections::first(const SharedSearchResults& results,
                                                 const std::vector<Meeting>& meetings) {
    const Places places = place(
        results, meetings.size(), placesOf(meetings.size(), [&](std::size_t at) -> const UUID& { return meetings[at].id; }));
    const std::vector<std::size_t>& first = places.topHits.empty() ? places.others : places.topHits;
    if (first.empty())
        return std::nullopt;
    return meetings[first.front()].id;
}

} // namespace corvanel
