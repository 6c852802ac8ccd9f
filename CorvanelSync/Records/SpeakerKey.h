#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/SpeakerID.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// The member names of a meeting record's "speakerNames": the transcript generation ("none" without
// one), "/", then the speaker's identifier, or "line:" and the UUID of a line the user gave a name.
// A line key also reads as a speaker key whose identifier begins with "line:", which no transcript's
// speaker identifier does.
namespace SpeakerKey {

struct Speaker {
    std::optional<UUID> generation;
    SpeakerID speaker;
    bool operator==(const Speaker&) const = default;
};

struct Line {
    std::optional<UUID> generation;
    UUID line;
    bool operator==(const Line&) const = default;
};

std::string speaker(const std::optional<UUID>& generation, const SpeakerID& speaker);
std::string line(const std::optional<UUID>& generation, const UUID& line);

// Nothing without a "/" or with nothing after the first one; a generation part that is not UUID text
// reads as no generation.
std::optional<Speaker> parse(std::string_view key);
std::optional<Line> parseLine(std::string_view key);

} // namespace SpeakerKey
} // namespace corvanel
