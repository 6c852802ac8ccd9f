#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/SpeakerID.h"

#include <optional>
#include <string>

namespace corvanel {

// The line a search result jumps to, as the index stores it.
struct SearchMoment {
    UUID utteranceID;
    double start = 0; // seconds from the start of the recording
    std::string text;
    std::optional<SpeakerID> speaker;

    bool operator==(const SearchMoment&) const = default;
};

} // namespace corvanel
