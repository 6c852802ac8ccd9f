#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/UUID.h"

namespace corvanel {

// One request to bring a day of a sidebar list to the top. Every pick makes a new `id`, so picking the
// same day twice is still a new request and jumps again.
struct DayJump {
    Date day; // a day as the list's groups carry it
    UUID id;

    static DayJump to(Date day) { return {day, UUID::random()}; }

    bool operator==(const DayJump&) const = default;
};

} // namespace corvanel
