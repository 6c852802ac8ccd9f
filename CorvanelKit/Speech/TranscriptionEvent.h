#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvanel {

// One event of a live caption stream, whichever source makes it (the speech model's pipeline or the
// system recognizer). Times are seconds from the audio announced by the stream's latest `inputStarted`.
struct TranscriptionEvent {
    enum class Kind { inputStarted, volatileText, finalText, voice, someoneElse, voiceNamed, ready };
    Kind kind = Kind::ready;
    std::uint64_t hostTime = 0; // inputStarted
    std::string text;           // volatileText, finalText; the name of voiceNamed
    std::optional<double> start;
    std::optional<double> end;
    std::int64_t voice = 0; // voice, voiceNamed
    bool operator==(const TranscriptionEvent&) const = default;
};

} // namespace corvanel
