#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace corvanel::test {

// The frequency of the tone in `samples`, from the median time between its rising zero crossings (placed
// between samples by linear interpolation). A sound server on a loaded machine drops or repeats a stretch
// now and then, or a player runs dry for a moment; each such seam spoils one period, which counting the
// crossings over a span of wall time would spread over the whole measure, but the median passes over it.
// Answers 0 without two whole periods.
inline double toneFrequency(std::span<const float> samples, double rate) {
    std::vector<double> rising;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0)
            rising.push_back(double(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));
    if (rising.size() < 3)
        return 0;
    std::vector<double> periods;
    for (std::size_t i = 1; i < rising.size(); ++i)
        periods.push_back(rising[i] - rising[i - 1]);
    const auto middle = periods.begin() + std::ptrdiff_t(periods.size() / 2);
    std::nth_element(periods.begin(), middle, periods.end());
    return rate / *middle;
}

} // namespace corvanel::test
