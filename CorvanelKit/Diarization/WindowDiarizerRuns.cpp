/*
 * Finds where one local speaker talks alone in a window's frames and gathers the matching audio:
 * the frame ranges from soloRuns are what joinedSamples cuts out of the track and puts end to end.
 */
#include "CorvanelKit/Diarization/WindowDiarizerRuns.h"

#include "CorvanelKit/Diarization/WindowDiarizer.h"

#include <algorithm>
#include <optional>

namespace corvanel::diarizer {

namespace {

// A row with too few columns counts as silence for the missing speaker.
float frameValue(const std::vector<float>& frame, std::size_t k) { return k < frame.size() ? frame[k] : 0.0f; }

} // namespace

std::size_t activeFrames(const Frames& frames, std::size_t k) {
    return std::size_t(std::count_if(frames.begin(), frames.end(), [k](const auto& frame) {
        return frameValue(frame, k) > WindowDiarizer::activeAbove;
    }));
}

std::vector<std::pair<std::size_t, std::size_t>> soloRuns(const Frames& frames, std::size_t k) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::optional<std::size_t> open;
    // The extra pass at f == frames.size() leaves solo false, which closes a run still open at the
    // end: with 5 frames and k alone from frame 3 on, it adds [3, 5).
    for (std::size_t f = 0; f <= frames.size(); ++f) {
        bool solo = false;
        if (f < frames.size() && frameValue(frames[f], k) > WindowDiarizer::activeAbove) {
            float sum = 0;
            for (float v : frames[f])
                sum += v;
            solo = sum < WindowDiarizer::soloBelow;
        }
        if (solo && !open)
            open = f;
        else if (!solo && open) {
            runs.emplace_back(*open, f);
            open.reset();
        }
    }
    return runs;
}

std::vector<float> joinedSamples(std::span<const float> samples, std::size_t start, std::size_t length,
                                 const std::vector<std::pair<std::size_t, std::size_t>>& runs) {
    std::vector<float> joined;
    const std::size_t step = std::size_t(WindowDiarizer::frameSamples);
    for (const auto& [a, b] : runs) {
        // With a step of 100 and a length of 250, run [2, 4) gives samples 200 to 250 and run [3,
        // 4) gives none. The caller must keep start + length within samples.
        const std::size_t from = start + std::min(step * a, length), to = start + std::min(step * b, length);
        joined.insert(joined.end(), samples.begin() + std::ptrdiff_t(from), samples.begin() + std::ptrdiff_t(to));
    }
    return joined;
}

} // namespace corvanel::diarizer
