#pragma once

#include "CorvanelCore/Foundation/Json.h"

#include <string>

namespace corvanel {

// A recognised word with its times on the meeting's timeline, in seconds.
struct TimedWord {
    std::string text;
    double start = 0;
    double end = 0;

    TimedWord shifted(double offset) const { return TimedWord{text, start + offset, end + offset}; }

    JsonValue json() const;
    static TimedWord fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const TimedWord& other) const;
};

} // namespace corvanel
