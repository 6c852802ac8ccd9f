#pragma once

#include "CorvanelCore/Speakers/SpeakerActivity.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace corvanel {

// While a call is recorded: for each live voice, how long the meeting application showed each participant
// speaking during that voice's lines. A voice takes a participant's name only once that participant clearly
// leads its tally, so one stray attribution never renames a voice.
struct LiveVoiceAppNames {
    struct Tally {
        std::string name; // as last reported
        double seconds = 0;
        bool operator==(const Tally&) const = default;
    };

    // By voice number, then by participant id.
    std::map<std::int64_t, std::map<std::string, Tally>> shown;

    // Adds a line of `seconds` to the participant's tally for the voice; a line without length adds nothing.
    void note(std::int64_t voice, const SpeakerActivity::ShownSpeaker& participant, double seconds);
    // The participant with the most seconds (equal seconds: the smaller id) when that is at least 3 s, at
    // least 0.6 of the voice's tallied seconds and at least twice the runner-up's; otherwise none.
    std::optional<SpeakerActivity::ShownSpeaker> speaker(std::int64_t voice) const;

    bool operator==(const LiveVoiceAppNames&) const = default;
};

} // namespace corvanel
