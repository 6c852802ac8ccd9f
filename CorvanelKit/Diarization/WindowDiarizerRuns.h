#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace corvanel::diarizer {

// The pieces of a window's frames that both the whole-track diarization and the windowed voice activity
// take a voice's audio from. `frames` holds one row per frame, one column per local speaker.
using Frames = std::vector<std::vector<float>>;

// Frames in which local speaker k is active (above 0.5).
std::size_t activeFrames(const Frames& frames, std::size_t k);
// The runs [a, b) of frames in which k is active and the frame's activities add up to less than 1.5.
std::vector<std::pair<std::size_t, std::size_t>> soloRuns(const Frames& frames, std::size_t k);
// The samples of the runs, in order, of the window that starts at `start` and holds `length` samples of the
// track; frames past the window's audio give none.
std::vector<float> joinedSamples(std::span<const float> samples, std::size_t start, std::size_t length,
                                 const std::vector<std::pair<std::size_t, std::size_t>>& runs);

} // namespace corvanel::diarizer
