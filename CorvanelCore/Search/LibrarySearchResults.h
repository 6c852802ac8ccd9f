#pragma once

#include "CorvanelCore/Search/MeetingSearchMatch.h"
#include "CorvanelCore/Search/SearchQuery.h"

#include <cstdint>
#include <vector>

namespace corvanel {

// The answer to one library search: the ranked meetings, and how many meetings were not yet searchable
// in their present state when it ran.
struct LibrarySearchResults {
    SearchQuery query;
    std::vector<MeetingSearchMatch> matches;
    std::int64_t pendingMeetings = 0;

    bool operator==(const LibrarySearchResults&) const = default;
};

} // namespace corvanel
