#include "CorvanelKit/Passes/CallPassFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvanel::CallPass {

namespace {

constexpr double frameSeconds = 0.1;

// The sorted level at the truncated index q × (n − 1), clamped to the list.
float quantile(const std::vector<float>& sorted, double q) {
    const auto last = std::int64_t(sorted.size()) - 1;
    const auto index = std::clamp<std::int64_t>(std::int64_t(q * double(last)), 0, last);
    return sorted[std::size_t(index)];
}

} // namespace

ActivityMap frameLevels(std::span<const float> samples, double sampleRate) {
    ActivityMap map;
    if (samples.empty() || !(sampleRate > 0))
        return map;
    const std::size_t frame = std::size_t(std::max<std::int64_t>(1, std::int64_t(sampleRate * frameSeconds)));
    const std::size_t count = (samples.size() + frame - 1) / frame;
    map.levels.reserve(count);
    for (std::size_t f = 0; f < count; ++f) {
        const std::size_t begin = f * frame, end = std::min(samples.size(), begin + frame);
        double squares = 0;
        for (std::size_t i = begin; i < end; ++i)
            squares += double(samples[i]) * double(samples[i]);
        map.levels.push_back(float(std::sqrt(squares / double(end - begin))));
    }

    std::vector<float> sorted = map.levels;
    std::sort(sorted.begin(), sorted.end());
    const float p20 = quantile(sorted, 0.2), p90 = quantile(sorted, 0.9);
    // A stretch whose levels hardly vary is either all speech or all room noise: half its loud level
    // separates them; otherwise the threshold sits a tenth of the way up from the quiet level.
    const float spread = p90 - p20;
    float threshold;
    if (p90 > 0.0005f && spread < std::max(0.05f * p90, 0.0002f))
        threshold = 0.5f * p90;
    else
        threshold = p20 + 0.1f * std::max(spread, 0.0002f);
    threshold = std::max(threshold, 0.0005f);

    map.heard.reserve(count);
    for (float level : map.levels)
        map.heard.push_back(level > threshold);
    map.duration = double(samples.size()) / sampleRate;
    return map;
}

std::vector<Passage> cutPassages(const std::vector<bool>& heard, const std::vector<float>& levels, double longest,
                                 double duration) {
    const auto frames = std::int64_t(std::min(heard.size(), levels.size()));
    if (!(duration > 0) || frames == 0)
        return {};
    auto most = std::int64_t(longest / frameSeconds);
    if (most < 2) {
        if (frames <= 2)
            return {{0.0, duration}};
        most = 2;
    }
    if (frames <= most)
        return {{0.0, duration}};

    std::vector<Passage> passages;
    const std::int64_t half = most / 2;
    std::int64_t start = 0, cut = 0;
    do {
        const std::int64_t first = start + half, end = start + most;
        std::int64_t bestStart = -1, bestLength = 0, runStart = first, runLength = 0;
        for (std::int64_t f = first; f < end; ++f) {
            if (heard[std::size_t(f)]) {
                runLength = 0;
                continue;
            }
            if (runLength == 0)
                runStart = f;
            ++runLength;
            if (runLength > bestLength) {
                bestLength = runLength;
                bestStart = runStart;
            }
        }
        if (bestStart >= 0) {
            cut = bestStart + bestLength / 2;
        } else {
            cut = first;
            for (std::int64_t f = first + 1; f < end; ++f)
                if (levels[std::size_t(f)] < levels[std::size_t(cut)])
                    cut = f;
        }
        passages.emplace_back(double(start) * frameSeconds, double(cut) * frameSeconds);
        start = cut;
    } while (frames - cut > most);
    passages.emplace_back(double(cut) * frameSeconds, duration);
    return passages;
}

} // namespace corvanel::CallPass
