#pragma once

#include <vector>

namespace corvanel::EchoCanceller {

// How much echo survives the linear cancellation, by echo level: classes of frames by echo energy, each
// with the share of echo energy left in the cleaned microphone.
struct ResidualEchoModel {
    std::vector<float> boundaries; // ascending upper echo energy of each class; the last is +infinity
    std::vector<float> ratios;     // residual over echo energy per class, at most 1

    // Over the frames whose echo energy is above `floor`: one class with fewer than 80 such frames (ratio
    // 0.05 when there are none), else eight classes of equal counts by echo energy; each ratio is the
    // 0.3-quantile of its frames' residual/echo ratios.
    static ResidualEchoModel fit(const std::vector<float>& echo, const std::vector<float>& residual, float floor);

    // The ratio of the first class whose boundary is at least `echo` (the last class when none is); 0 for a
    // model without ratios.
    float ratio(float echo) const;

    bool operator==(const ResidualEchoModel&) const = default;
};

} // namespace corvanel::EchoCanceller
