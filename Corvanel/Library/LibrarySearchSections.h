#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Search/MeetingSearchMatch.h"
#include "CorvanelCore/Search/SearchQuery.h"

#include <map>
#include <vector>

namespace corvanel {

// The matching meetings of a search as the sidebar lists them: up to three top hits, best first, then every
// other matching meeting in the order of the caller's list. Return in the search field opens the first.
struct LibrarySearchSections {
    // Top hits exist only from this many matching meetings on, and there are never more than three.
    static constexpr std::size_t topHitsFrom = 4;
    static constexpr std::size_t topHitCount = 3;

    std::vector<Meeting> topHits;
    std::vector<Meeting> others;
    std::map<UUID, MeetingSearchMatch> matches; // of each meeting of the two lists

    LibrarySearchSections() = default;
    // `meetings` is the caller's list in its own order; a match whose meeting is not in it (one being recorded,
    // one in Recently Deleted) is in no section and does not count toward the top hits. Linear in both lists.
    LibrarySearchSections(const SearchQuery& query, const std::vector<MeetingSearchMatch>& ranked,
                          const std::vector<Meeting>& meetings);

    bool operator==(const LibrarySearchSections&) const = default;
};

} // namespace corvanel
