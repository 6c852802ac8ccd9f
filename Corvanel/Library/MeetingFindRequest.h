#pragma once

#include "Corvanel/Library/SharedSearchResults.h"
#include "CorvanelCore/Foundation/UUID.h"

#include <optional>
#include <string>

namespace corvanel {

// Where a meeting page is to go once it opens: text to find in its transcript, a line to bring into view,
// a playback position. A page applies each distinct request once, so `link` is what tells apart two
// requests for the same meeting and position (a link opened twice).
struct MeetingFindRequest {
    UUID meetingID;
    std::string query; // "" when the request carries none
    std::optional<UUID> utteranceID;
    std::optional<double> time;
    std::optional<UUID> link;

    bool operator==(const MeetingFindRequest&) const = default;

    // The request with which a meeting chosen among `results` opens at its best line: none for an empty
    // query, for results of another query (the user typed on) and for a meeting the results do not hold.
    static std::optional<MeetingFindRequest> forSearchHit(const UUID& meetingID, const std::string& query,
                                                          const SharedSearchResults& results);
};

} // namespace corvanel
