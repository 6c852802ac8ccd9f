/*
 * Picks quantiles from energy lists and tidies per-frame flags for the echo analysis.
 */
#include "CorvanelKit/Echo/EchoSignal.h"

namespace corvanel::EchoSignal {

float quantile(std::vector<float> values, double q) {
    if (values.empty())
        return 0;
    // Rounds down without interpolating: the 0.5 quantile of four values is the second smallest.
    auto index = std::int64_t(q * double(values.size() - 1));
    index = std::clamp<std::int64_t>(index, 0, std::int64_t(values.size()) - 1);
    std::nth_element(values.begin(), values.begin() + index, values.end());
    return values[std::size_t(index)];
}

void cleanRuns(std::vector<bool>& flags, std::size_t run) {
    // Filling comes first, so 1 0 1 1 1 becomes a run of five and survives a minimum of five.
    for (std::size_t i = 1; i + 1 < flags.size(); ++i)
        if (!flags[i] && flags[i - 1] && flags[i + 1])
            flags[i] = true;
    std::size_t i = 0;
    while (i < flags.size()) {
        if (!flags[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < flags.size() && flags[j])
            ++j;
        if (j - i < run)
            std::fill(flags.begin() + std::ptrdiff_t(i), flags.begin() + std::ptrdiff_t(j), false);
        i = j;
    }
}

} // namespace corvanel::EchoSignal
