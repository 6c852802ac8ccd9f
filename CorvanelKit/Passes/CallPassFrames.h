#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// The grid of 0.1 s frames that a call pass's transcription works on: each frame's level, whether it is
// heard, and the passages a track is cut into.
namespace corvanel::CallPass {

// Frame k covers seconds [k × 0.1, (k + 1) × 0.1) of the stretch; frame times are always index × 0.1.
struct ActivityMap {
    std::vector<bool> heard;   // the frame's level is above the stretch's threshold
    std::vector<float> levels; // root mean square of the frame's samples
    double duration = 0;       // sample count / sample rate
    bool operator==(const ActivityMap&) const = default;
};

// A stretch of a track, seconds from its first sample.
using Passage = std::pair<double, double>;

// The level of every 0.1 s frame and whether it is heard, against a threshold that adapts to the stretch's
// own levels. No samples, or a rate of 0 or less, give an empty map.
ActivityMap frameLevels(std::span<const float> samples, double sampleRate);

// Passages of at most `longest` seconds that follow each other without gap and cover [0, duration]: each
// cut falls in the middle of the longest quiet run (or on the quietest frame) of the second half of the
// next window. No frames, or no duration, give no passages.
std::vector<Passage> cutPassages(const std::vector<bool>& heard, const std::vector<float>& levels, double longest,
                                 double duration);

// How speech is told from the rest: the voice-activity model's scores with hysteresis, and the level for
// what the model doubts but is loud.
struct SpeechRule {
    double speechThreshold = 0.5;  // a chunk scoring this or more opens speech
    double endThreshold = 0.35;    // open speech goes on while chunks score this or more
    float loudLevel = 0.0178f;     // about -35 dBFS: a heard frame this loud is kept whatever the model says
    double shortestPause = 1.0;    // a pause this long, or longer, ends a passage
    double margin = 0.3;           // kept before and after what is heard
};

// Which 0.1 s frames of `map` hold speech, given the voice-activity model's score of every `chunkSamples`
// samples from the track's first sample: a frame any speech chunk overlaps, or a frame the map hears at
// `loudLevel` or above. Frames past the last score count by level alone.
std::vector<bool> speechFrames(std::span<const float> scores, std::int64_t chunkSamples, double sampleRate,
                               const ActivityMap& map, const SpeechRule& rule = {});

// The passages that hold speech and nothing else: runs of speech frames whose pauses are shorter than
// `shortestPause`, widened by `margin` on both sides within [0, map.duration]. A run longer than `longest`
// is cut as cutPassages cuts a track, at its pauses. The stretches between passages are left out; no speech
// gives no passages.
std::vector<Passage> speechPassages(const std::vector<bool>& speech, const ActivityMap& map, double longest,
                                    const SpeechRule& rule = {});

} // namespace corvanel::CallPass
