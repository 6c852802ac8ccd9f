#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Search/SearchMoment.h"
#include "CorvanelCore/Search/SearchQuery.h"

#include <cstdint>
#include <optional>

namespace corvanel {

// One meeting a search found, with how well and where.
struct MeetingSearchMatch {
    UUID meetingID;
    // The tier of its best line; `exact` for meetings found by their names only and for scope-only results.
    SearchQuery::Tier tier = SearchQuery::Tier::exact;
    std::int64_t lineCount = 0;          // lines of the meeting that matched
    std::optional<SearchMoment> moment;  // the best line; none for name-only and scope-only results
    bool matchesName = false;            // whether the title or a speaker's name matched
    double score = 0;                    // the ranking score; 0 for scope-only results
    // Where the index keeps the best line while `moment` is not read yet: a search reads the moments of
    // the matches its caller shows first, the others when they are (LibrarySearchIndex::readMoments).
    std::optional<std::int64_t> momentToRead;

    bool operator==(const MeetingSearchMatch&) const = default;
};

} // namespace corvanel
