#pragma once

#include "CorvanelCore/Foundation/Json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvanel {

// How one speaker of a transcript is shown, and where its name came from.
struct SpeakerInfo {
    std::string name;
    std::int64_t colorIndex = 0; // 0 for the user; voices get 1, 2, 3 ... in order of first speech
    std::optional<bool> recognized;        // the name came from a remembered voice
    std::optional<std::string> meetingApp; // the meeting application whose participants gave the name
    std::optional<bool> fromCalendar;      // the name came from the people of the calendar event

    // The system gave the name; the user did not type it.
    bool isAutomaticallyNamed() const {
        return recognized.value_or(false) || meetingApp.has_value() || fromCalendar.value_or(false);
    }

    JsonValue json() const;
    static SpeakerInfo fromJson(const JsonValue& value, const std::string& where);

    // Names compare as canonically equivalent texts, whatever their normal form.
    bool operator==(const SpeakerInfo& other) const;
};

} // namespace corvanel
