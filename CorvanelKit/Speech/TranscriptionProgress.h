#pragma once

#include <optional>
#include <string>

namespace corvanel {

// How far the transcription of one track has come, handed to a pass's progress handler as it goes.
struct TranscriptionProgress {
    double fraction = 0;                   // share of the track's samples transcribed, 0...1
    std::optional<std::string> latestText; // text of the passage decoded last, when there is one

    bool operator==(const TranscriptionProgress&) const = default;
};

} // namespace corvanel
