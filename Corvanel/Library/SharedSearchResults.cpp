#include "Corvanel/Library/SharedSearchResults.h"

#include <algorithm>

namespace corvanel {

SharedSearchResults::SharedSearchResults(LibrarySearchResults results)
    : query(std::move(results.query)), pendingMeetings(results.pendingMeetings) {
    // One allocation for the answer rather than one a match: a common word matches the whole library.
    const auto block = std::make_shared<const std::vector<MeetingSearchMatch>>(std::move(results.matches));
    matches.reserve(block->size());
    for (const MeetingSearchMatch& match : *block)
        matches.emplace_back(block, &match);
}

bool SharedSearchResults::operator==(const SharedSearchResults& other) const {
    return query == other.query && pendingMeetings == other.pendingMeetings &&
           std::equal(matches.begin(), matches.end(), other.matches.begin(), other.matches.end(),
                      [](const auto& a, const auto& b) { return a == b || *a == *b; });
}

} // namespace corvanel
