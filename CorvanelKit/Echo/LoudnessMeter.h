#pragma once

#include "Platform/Dsp/BiquadCascade.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvanel {

// Loudness after ITU-R BS.1770 at any sample rate: the signal is K-weighted (a high shelf, then a
// high-pass), its mean square collected in 100 ms steps, the steps joined into 400 ms blocks overlapping
// by 75 %, and a gated mean of chosen blocks gives the loudness in LUFS. The caller feeds the whole signal,
// then forms the blocks from `steps()` and picks which of them count (all, or those inside speech).
//
// Blocks of any size may be added; the filter state and the step being filled carry over. One thread.
class LoudnessMeter {
public:
    using Coefficients = std::array<double, 10>; // per section b0, b1, b2, a1, a2: the shelf, then the high-pass

    explicit LoudnessMeter(double sampleRate);

    static Coefficients kWeighting(double sampleRate);

    void add(std::span<const float> samples);

    // The mean square of every completed step, in order. A step still being filled is not among them.
    const std::vector<float>& steps() const noexcept { return steps_; }
    std::int64_t stepLength() const noexcept { return stepLength_; }

    // Block j's energy: the mean of steps j … j + 3; max(k − 3, 0) blocks from k steps.
    static std::vector<float> blockEnergies(const std::vector<float>& steps);
    // The loudness of a block energy (floored at 1e-30): 10·log10(e) − 0.691.
    static float blockLoudness(float energy);
    // The gated mean of the blocks (an absolute gate at −70 LUFS, then a relative one 10 LU under the mean
    // of what passed), or nothing when fewer than `minimumBlocks` blocks pass both gates.
    static std::optional<float> loudness(std::span<const float> blockEnergies, std::size_t minimumBlocks);

private:
    std::int64_t stepLength_;
    platform::BiquadCascade filter_;
    std::vector<float> filtered_;
    double energy_ = 0;
    std::int64_t filled_ = 0;
    std::vector<float> steps_;
};

} // namespace corvanel
