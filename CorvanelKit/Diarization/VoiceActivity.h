#pragma once

#include "CorvanelCore/Model/SpeakerID.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace corvanel {

struct VoiceActivityBuilder;

// How strongly each known voice of a track speaks in each frame, and how strongly voices that were given to
// no known voice (strangers) do; made from the builders of the lanes of a windowed diarization. A value.
struct VoiceActivity {
    double frameSeconds = 1.0;
    std::vector<SpeakerID> speakers;     // the columns of `scores`
    std::vector<float> scores;           // frames × speakers, frame after frame; 0 where no window looked
    std::vector<float> strangers;        // one per frame

    // scores.size() / speakers.size(); 0 without speakers.
    std::size_t frames() const noexcept { return speakers.empty() ? 0 : scores.size() / speakers.size(); }

    // The one empty activity: frames of 1 s, nothing in them.
    static const VoiceActivity& empty();

    // The activity of a track of `frames` frames from the builders of its lanes, each adding its sums at its
    // own first frame; lane frames at or past the end of the track are dropped, and every frame's sums are
    // divided by the window weights that covered it. The speakers are the first builder's; no builders give
    // the empty activity.
    static VoiceActivity combine(std::span<const VoiceActivityBuilder> builders, std::size_t frames,
                                 double frameSeconds);

    // The known voice that prevails from `from` to `to` (seconds of the track), looking at one frame at least:
    // the voice with the largest sum over the frames (the earlier column on ties) when its mean is at least
    // 0.3 and neither the strangers nor the runner-up reach 0.6 of it. None otherwise.
    std::optional<SpeakerID> speaker(double from, double to) const;

    bool operator==(const VoiceActivity&) const = default;
};

} // namespace corvanel
