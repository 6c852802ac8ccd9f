/*
 * `combine` turns the weighted sums of the lanes into one average per frame and voice, and
 * `speaker` reads those averages to name the voice that prevails over a stretch of time. Scores
 * lie frame after frame, so frame f and column s meet at f * columns + s.
 */
#include "CorvanelKit/Diarization/VoiceActivity.h"

#include "CorvanelKit/Diarization/VoiceActivityBuilder.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace corvanel {

const VoiceActivity& VoiceActivity::empty() {
    static const VoiceActivity activity;
    return activity;
}

VoiceActivity VoiceActivity::combine(std::span<const VoiceActivityBuilder> builders, std::size_t frames,
                                     double frameSeconds) {
    if (builders.empty())
        return empty();
    VoiceActivity activity;
    activity.frameSeconds = frameSeconds;
    activity.speakers = builders.front().speakers;
    const std::size_t columns = activity.speakers.size();
    activity.scores.assign(frames * columns, 0.0f);
    activity.strangers.assign(frames, 0.0f);
    std::vector<float> total(frames, 0.0f);
    for (const VoiceActivityBuilder& builder : builders) {
        // Columns are matched by position, not by identifier: a wider builder's extra columns are
        // dropped, and a narrower one adds nothing to the rest.
        const std::size_t width = builder.speakers.size();
        for (std::size_t j = 0; j < builder.coverage.size(); ++j) {
            // Signed, so that a frame before the track is skipped instead of wrapping around.
            const std::int64_t f = std::int64_t(builder.firstFrame) + std::int64_t(j);
            if (f < 0 || f >= std::int64_t(frames))
                continue;
            total[std::size_t(f)] += builder.coverage[j];
            activity.strangers[std::size_t(f)] += builder.strangers[j];
            for (std::size_t s = 0; s < std::min(columns, width); ++s)
                activity.scores[std::size_t(f) * columns + s] += builder.sums[j * width + s];
        }
    }
    // Dividing after all lanes were added gives a weighted mean: 0.8 at weight 0.5 and 0.2 at
    // weight 1 give 0.6 / 1.5 = 0.4. Frames that no window covered stay 0.
    for (std::size_t f = 0; f < frames; ++f) {
        if (total[f] <= 0)
            continue;
        activity.strangers[f] /= total[f];
        for (std::size_t s = 0; s < columns; ++s)
            activity.scores[f * columns + s] /= total[f];
    }
    return activity;
}

std::optional<SpeakerID> VoiceActivity::speaker(double from, double to) const {
    const std::size_t columns = speakers.size();
    if (columns == 0 || !(frameSeconds > 0))
        return std::nullopt;
    const double count = double(frames());
    // Worked out in doubles and clamped, so that times far past the track (or not numbers) find nothing.
    const double first = std::max(0.0, std::trunc(from / frameSeconds));
    const double last = std::ceil(to / frameSeconds);
    // With frames of 0.5 s, 1.2 to 1.3 s looks at frame 2 alone, and so does the empty range at
    // 1.0 s, because the stop is at least one past the first.
    const double stop = std::min(std::max(first + 1, last), count);
    if (!(stop > first))
        return std::nullopt;
    const std::size_t begin = std::size_t(first), end = std::size_t(stop);
    const float m = float(end - begin);
    std::vector<float> sum(columns, 0.0f);
    for (std::size_t f = begin; f < end; ++f)
        for (std::size_t s = 0; s < columns; ++s)
            sum[s] += scores[f * columns + s];
    std::vector<std::size_t> order(columns);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sum[a] > sum[b]; });
    const float mean = sum[order[0]] / m;
    if (mean < 0.3f)
        return std::nullopt;
    float strangerSum = 0;
    for (std::size_t f = begin; f < end && f < strangers.size(); ++f)
        strangerSum += strangers[f];
    // Against a winner with a mean of 0.5, a rival mean of 0.35 leaves the stretch without a
    // speaker and one of 0.25 does not.
    const float rival = std::max(strangerSum, columns >= 2 ? sum[order[1]] : 0.0f);
    if (rival / m >= 0.6f * mean)
        return std::nullopt;
    return speakers[order[0]];
}

} // namespace corvanel
