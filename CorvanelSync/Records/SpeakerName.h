#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Model/SpeakerInfo.h"

#include <optional>
#include <string>

namespace corvanel {

// The name of one speaker or corrected line in a meeting record, and where the name came from: a
// speaker's SpeakerInfo without its colour, which each device gives out itself.
struct SpeakerName {
    std::string name;
    std::optional<bool> recognized;
    std::optional<std::string> meetingApp;
    std::optional<bool> fromCalendar;

    static SpeakerName of(const SpeakerInfo& info) {
        return SpeakerName{info.name, info.recognized, info.meetingApp, info.fromCalendar};
    }

    // Absent fields are left out; "name" is required, a missing or null optional reads as absent.
    JsonValue json() const;
    static SpeakerName fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const SpeakerName&) const = default;
};

} // namespace corvanel
