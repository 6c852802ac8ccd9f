#pragma once

#include "Corvanel/Library/SharedSearchResults.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Search/MeetingSearchMatch.h"
#include "CorvanelCore/Search/SearchQuery.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace corvanel {

// The caller's list of meetings with where each id first is in it: made once for each list, and shared by
// the sections of every answer over that list, where a common word answers with the whole library.
struct LibraryListing {
    std::vector<std::shared_ptr<const Meeting>> meetings;
    std::unordered_map<UUID, std::size_t> places;

    LibraryListing() = default;
    explicit LibraryListing(std::vector<std::shared_ptr<const Meeting>> listed);
};

// The matching meetings of a search as the sidebar lists them: up to three top hits, best first, then every
// other matching meeting in the order of the caller's list. Return in the search field opens the first.
//
// Nothing is copied: the meetings are the caller's shared ones and the matches the results' shared ones. A search typed anew makes them again for every answer over the whole library.
struct LibrarySearchSections {
    // Top hits exist only from this many matching meetings on, and there are never more than three.
    static constexpr std::size_t topHitsFrom = 4;
    static constexpr std::size_t topHitCount = 3;

    std::shared_ptr<const SharedSearchResults> results;
    std::vector<std::shared_ptr<const Meeting>> topHits;
    std::vector<std::shared_ptr<const Meeting>> others;
    // The match of each meeting of the two lists, at the same place; shared with `results`.
    std::vector<std::shared_ptr<const MeetingSearchMatch>> topHitMatches;
    std::vector<std::shared_ptr<const MeetingSearchMatch>> otherMatches;

    LibrarySearchSections() = default;
    // `listing` is the caller's list in its own order; a match whose meeting is not in it (one being
    // recorded, one in Recently Deleted) is in no section and does not count toward the top hits. Linear in
    // the matches and the list.
    LibrarySearchSections(std::shared_ptr<const SharedSearchResults> results, const LibraryListing& listing);
    LibrarySearchSections(std::shared_ptr<const SharedSearchResults> results,
                          const std::vector<std::shared_ptr<const Meeting>>& meetings)
        : LibrarySearchSections(std::move(results), LibraryListing(meetings)) {}
    // The same over meetings held as values, which are copied: for callers without shared ones.
    LibrarySearchSections(const SearchQuery& query, const std::vector<MeetingSearchMatch>& ranked,
                          const std::vector<Meeting>& meetings);

    // The meeting Return opens: the first top hit, else the first other one; none without matches. As the
    // sections over `meetings` would have it, without making them.
    static std::optional<UUID> first(const SharedSearchResults& results, const std::vector<Meeting>& meetings);

    // Looked up by walking the sections.
    const MeetingSearchMatch* match(const UUID& id) const;
};

} // namespace corvanel
