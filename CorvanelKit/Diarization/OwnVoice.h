#pragma once

#include "CorvanelCore/Speakers/Voiceprint.h"
#include "CorvanelKit/Diarization/WindowDiarizer.h"

#include <span>
#include <stop_token>
#include <utility>
#include <vector>

// The user's own voice for one meeting, learned from the microphone. The microphone mostly carries the
// user, but also the far side played back through the speakers and other people in the user's room: the
// voice taken is the one that clearly prevails once the far side's voices are set aside.
namespace corvanel::OwnVoice {

// The most audio, in seconds, `clip` sets out to gather.
inline constexpr double clipLimit = 180.0;

struct Finding {
    std::optional<Voiceprint> voiceprint; // when one voice prevails
    std::vector<double> voices;           // seconds of every voice heard, largest first, far end included
    // No voice prevails and the one heard most is the far end's.
    bool isEcho = false;

    bool operator==(const Finding&) const = default;
};

// A half-open range of seconds of the microphone track.
using Range = std::pair<double, double>;

// Up to about three minutes of the track (16 kHz) from the user's lines, longest lines first, joined in
// time order. Lines under a second are left out. Pure.
std::vector<float> clip(std::span<const float> samples, const std::vector<Range>& lines);

// Diarizes the clip with `diarizer` and gives the voice that prevails once those within reach of a far-end
// voiceprint (`otherEnd`) are set aside. A clip under 20 s is not diarized. The diarizer's errors and
// CancellationError pass through.
Finding find(std::span<const float> clip, const std::vector<Voiceprint>& otherEnd, const WindowDiarizer& diarizer,
             std::stop_token stop = {});

// The decision of `find` over the clip's diarized voices, each a voice's voiceprint.
Finding finding(std::vector<Voiceprint> voices, const std::vector<Voiceprint>& otherEnd);

} // namespace corvanel::OwnVoice
