/*
 * Turns a track's samples into a grid of 0.1 s frames and that grid into the time passages worth
 * transcribing. frameLevels builds the map, speechFrames marks its frames by model score or
 * loudness, and speechPassages joins the marked frames into passages, handing a run that is too
 * long to cutPassages. cutPassages needs only two lists and a duration, so it can also split a
 * whole track. Nothing is kept between calls; the steps share only the frame length.
 */
#include "CorvanelKit/Passes/CallPassFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvanel::CallPass {

namespace {

constexpr double frameSeconds = 0.1;

// The sorted level at the truncated index q × (n − 1), clamped to the list.
float quantile(const std::vector<float>& sorted, double q) {
    // Needs at least one level, which frameLevels ensures by returning early on no samples. With
    // 10 levels, q = 0.2 gives 1.8 and so index 1, and q = 0.9 gives 8.1 and so index 8.
    const auto last = std::int64_t(sorted.size()) - 1;
    const auto index = std::clamp<std::int64_t>(std::int64_t(q * double(last)), 0, last);
    return sorted[std::size_t(index)];
}

} // namespace

ActivityMap frameLevels(std::span<const float> samples, double sampleRate) {
    ActivityMap map;
    // Written as a negation so that a NaN rate is turned away too.
    if (samples.empty() || !(sampleRate > 0))
        return map;
    const std::size_t frame = std::size_t(std::max<std::int64_t>(1, std::int64_t(sampleRate * frameSeconds)));
    // Rounded up, so a partial frame at the end counts: 4000 samples at 16000 Hz make frames of
    // 1600, 1600 and 800.
    const std::size_t count = (samples.size() + frame - 1) / frame;
    map.levels.reserve(count);
    for (std::size_t f = 0; f < count; ++f) {
        const std::size_t begin = f * frame, end = std::min(samples.size(), begin + frame);
        double squares = 0;
        for (std::size_t i = begin; i < end; ++i)
            squares += double(samples[i]) * double(samples[i]);
        // Divides by the samples really in the frame, so a short last frame is not measured too
        // quiet.
        map.levels.push_back(float(std::sqrt(squares / double(end - begin))));
    }

    std::vector<float> sorted = map.levels;
    std::sort(sorted.begin(), sorted.end());
    const float p20 = quantile(sorted, 0.2), p90 = quantile(sorted, 0.9);
    // A stretch whose levels hardly vary is either all speech or all room noise: half its loud level
    // separates them; otherwise the threshold sits a tenth of the way up from the quiet level.
    const float spread = p90 - p20;
    float threshold;
    // Levels of 0.098 and 0.1 give a spread of 0.002, under 0.005, so the threshold is 0.05 and
    // both are heard. Levels of 0.01 and 0.11 give 0.01 + 0.01 = 0.02.
    if (p90 > 0.0005f && spread < std::max(0.05f * p90, 0.0002f))
        threshold = 0.5f * p90;
    else
        threshold = p20 + 0.1f * std::max(spread, 0.0002f);
    // The floor keeps digital silence unheard, whatever the quantiles say.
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
        // Two frames make `half` 1, so each cut lies past its start. With `half` at 0 a cut could
        // equal its start and the loop would not advance.
        most = 2;
    }
    if (frames <= most)
        return {{0.0, duration}};

    std::vector<Passage> passages;
    const std::int64_t half = most / 2;
    std::int64_t start = 0, cut = 0;
    // On entry to each round more than `most` frames remain after `start`, so the window's end
    // stays inside both lists.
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
            // Strictly longer, so the earliest of equal runs wins. With a window of 10 frames from
            // 0, frames 5 to 9 are searched; quiet at 6, 7 and 8 puts the cut at 7.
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
    // Ends at the duration rather than on the grid, since the last frame may be partial.
    passages.emplace_back(double(cut) * frameSeconds, duration);
    return passages;
}

std::vector<bool> speechFrames(std::span<const float> scores, std::int64_t chunkSamples, double sampleRate,
                               const ActivityMap& map, const SpeechRule& rule) {
    const std::size_t frames = std::min(map.heard.size(), map.levels.size());
    std::vector<bool> speech(frames, false);
    if (frames == 0 || chunkSamples <= 0 || !(sampleRate > 0))
        return speech;
    for (std::size_t f = 0; f < frames; ++f)
        speech[f] = map.heard[f] && map.levels[f] >= rule.loudLevel;
    const auto frame = std::max<std::int64_t>(1, std::int64_t(sampleRate * frameSeconds));
    bool speaking = false;
    for (std::size_t j = 0; j < scores.size(); ++j) {
        const double score = scores[j];
        // At the default thresholds, scores of 0.6, 0.4, 0.3, 0.4 give speech, speech, none, none:
        // 0.4 carries speech on but cannot open it.
        speaking = score >= rule.speechThreshold || (speaking && score >= rule.endThreshold);
        if (!speaking)
            continue;
        const std::int64_t first = std::int64_t(j) * chunkSamples;
        // `to` is the frame of the chunk's last sample. With chunks of 512 and frames of 1600
        // samples, chunk 3 covers samples 1536 to 2047 and marks frames 0 and 1.
        const auto from = std::size_t(first / frame), to = std::size_t((first + chunkSamples - 1) / frame);
        for (std::size_t f = from; f <= to && f < frames; ++f)
            speech[f] = true;
    }
    return speech;
}

std::vector<Passage> speechPassages(const std::vector<bool>& speech, const ActivityMap& map, double longest,
                                    const SpeechRule& rule) {
    const auto frames = std::int64_t(std::min({speech.size(), map.heard.size(), map.levels.size()}));
    std::vector<Passage> passages;
    if (frames == 0 || !(map.duration > 0))
        return passages;
    // A tenth of a frame's slack, so that 1.0 s is ten frames and not nine.
    const auto pause = std::max<std::int64_t>(1, std::int64_t(rule.shortestPause / frameSeconds + 0.1));
    // Here the slack matters: 0.3 / 0.1 falls just under 3 in doubles and would truncate to 2.
    const auto margin = std::max<std::int64_t>(0, std::int64_t(rule.margin / frameSeconds + 0.1));

    // Runs of speech as [first, end) frames, joined across pauses shorter than `pause`.
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    for (std::int64_t f = 0; f < frames; ++f) {
        if (!speech[std::size_t(f)])
            continue;
        // The end is exclusive, so the difference counts the silent frames between; it is 0 for
        // neighbours, which join because `pause` is at least 1.
        if (!runs.empty() && f - runs.back().second < pause)
            runs.back().second = f + 1;
        else
            runs.emplace_back(f, f + 1);
    }
    const auto time = [&](std::int64_t frame) { return std::min(double(frame) * frameSeconds, map.duration); };
    for (auto [first, end] : runs) {
        // Default runs lie at least 10 frames apart and widen by 3 on each side, leaving 4
        // between. Twice the margin must not exceed the pause, or passages could overlap.
        first = std::max<std::int64_t>(0, first - margin);
        end = std::min(frames, end + margin);
        const double start = time(first), stop = time(end);
        if (!(stop > start))
            continue;
        if (stop - start <= longest) {
            passages.emplace_back(start, stop);
            continue;
        }
        // Cut at the run's own pauses: within it, what is not speech is what may be cut.
        const std::vector<bool> heard(speech.begin() + first, speech.begin() + end);
        const std::vector<float> levels(map.levels.begin() + first, map.levels.begin() + end);
        // The cuts are timed from the slice's first frame, so `start` is added back.
        for (const auto& [from, to] : cutPassages(heard, levels, longest, stop - start))
            passages.emplace_back(start + from, start + to);
    }
    return passages;
}

} // namespace corvanel::CallPass
