#pragma once

#include "Corvanel/Library/MeetingFindRequest.h"
#include "CorvanelCore/Foundation/UUID.h"

#include <optional>
#include <unordered_map>

namespace corvanel {

// Where the user was in each meeting whose page they left, so that selecting it again opens it there. One
// object belongs to the library window and is shared with its detail column, which writes into it; nothing
// watches it, so a change redraws nothing. Main thread.
class MeetingPlaces {
public:
    std::unordered_map<UUID, MeetingFindRequest> places;

    std::optional<MeetingFindRequest> place(const UUID& meetingID) const {
        const auto found = places.find(meetingID);
        if (found == places.end())
            return std::nullopt;
        return found->second;
    }
};

} // namespace corvanel
