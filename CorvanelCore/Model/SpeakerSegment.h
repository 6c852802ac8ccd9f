#pragma once

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Model/SpeakerID.h"

#include <string>

namespace corvanel {

// A stretch of a recording given to one speaker, in seconds from the start of the recording. Segments may
// overlap and come in any order.
struct SpeakerSegment {
    SpeakerID speaker;
    double start = 0;
    double end = 0;

    // {"speaker", "start", "end"}, all required.
    JsonValue json() const;
    static SpeakerSegment fromJson(const JsonValue& value, const std::string& where = {});

    bool operator==(const SpeakerSegment&) const = default;
};

} // namespace corvanel
