#pragma once

#include "CorvanelCore/Search/LibrarySearchResults.h"
#include "CorvanelCore/Search/MeetingSearchMatch.h"
#include "CorvanelCore/Search/SearchQuery.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvanel {

// A search's answer as the library window shares it with its lists: each match held by pointer and never
// changed. The best lines read after the answer patch a few dozen matches of up to the whole library; the
// patched answer makes only those anew and shares every other match with the answer before it.
struct SharedSearchResults {
    SearchQuery query;
    std::vector<std::shared_ptr<const MeetingSearchMatch>> matches;
    std::int64_t pendingMeetings = 0;

    SharedSearchResults() = default;
    // The store's answer: its matches stay in the one block it came in, which every pointer shares.
    explicit SharedSearchResults(LibrarySearchResults results);

    // Match by match, by pointer first: a patched answer compares its shared matches without reading them.
    bool operator==(const SharedSearchResults& other) const;
};

} // namespace corvanel
