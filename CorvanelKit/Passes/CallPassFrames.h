#pragma once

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

} // namespace corvanel::CallPass
