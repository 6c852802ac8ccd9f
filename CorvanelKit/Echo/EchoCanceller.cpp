/*
 * Removes speaker echo from a microphone track in one pass over 4 s blocks. The three entry points
 * lead to run, which finds the delay, refits a Wiener filter per block, subtracts the filtered
 * system track and records per-frame energies in an EchoProfile. After the last block, analyse
 * reads that profile, silences frames that hold only residual echo and lists the stretches where
 * echo is heard alone. Blocks must go in time order, because the filter, the crossfade tail and
 * the delayed write-back carry over from one block to the next.
 */
#include "CorvanelKit/Echo/EchoCanceller.h"

#include "CorvanelKit/Echo/BlockConvolver.h"
#include "CorvanelKit/Echo/EchoSignal.h"
#include "CorvanelKit/Echo/EchoTransformWisdom.h"
#include "CorvanelKit/Echo/WienerEstimator.h"
#include "CorvanelKit/Passes/SampleFileWriter.h"
#include "CorvanelCore/Logging/TranscriptionLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

namespace corvanel::EchoCanceller {

namespace {

using EchoSignal::frameLength;

constexpr std::int64_t crossfade = 320; // samples of lookahead blended into the next block
// Includes the leadTaps in front, so the filter reaches 4096 - 256 = 3840 samples past the best
// lag.
constexpr std::int64_t extraTaps = 4096;
constexpr std::int64_t leadTaps = 256;

// The format must take exactly one double. Text beyond 63 characters is cut off, not written past
// the buffer.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Frames wholly inside a muted stretch whose samples are all exactly zero: the meeting application had
// the microphone shut, so there is nothing to learn from or clean there. Empty when there are none.
std::vector<bool> recordedFrames(const std::vector<float>& microphone, const std::vector<Interval>& muted, int rate) {
    const auto length = std::int64_t(microphone.size());
    const std::int64_t frames = (length + frameLength - 1) / frameLength;
    std::vector<bool> recorded(std::size_t(frames), true);
    bool any = false;
    for (const auto& [start, end] : muted) {
        // Rounding the start up and the end down keeps partly muted frames out. With 320-sample
        // frames at 16 kHz, a mute from 1.005 s to 1.065 s covers samples 16080 to 17040, so just
        // frames 51 and 52 are tested.
        const std::int64_t first = std::max<std::int64_t>(0, std::int64_t(std::ceil(start * rate)));
        const auto last = std::int64_t(std::floor(end * rate));
        for (std::int64_t k = (first + frameLength - 1) / frameLength; k < frames; ++k) {
            const std::int64_t frameStart = k * frameLength;
            const std::int64_t frameEnd = std::min(frameStart + frameLength, length);
            if (frameEnd > last)
                break;
            // Muted intervals may overlap; a frame already marked needs no second scan.
            if (!recorded[std::size_t(k)])
                continue;
            const bool silent = std::all_of(microphone.begin() + frameStart, microphone.begin() + frameEnd,
                                            [](float v) { return v == 0.0f; });
            if (silent) {
                recorded[std::size_t(k)] = false;
                any = true;
            }
        }
    }
    if (!any)
        recorded.clear();
    return recorded;
}

// An empty sum stands for zero and takes over the first part whole. Later parts must have the same
// number of lags, since the loop indexes both by the sum's size.
void addInto(WienerEstimator::Correlations& sum, const WienerEstimator::Correlations& part) {
    if (sum.cross.empty()) {
        sum = part;
        return;
    }
    for (std::size_t i = 0; i < sum.cross.size(); ++i) {
        sum.cross[i] += part.cross[i];
        sum.autocorrelation[i] += part.autocorrelation[i];
    }
    sum.validSamples += part.validSamples;
}

struct Analysis {
    std::int64_t mutedFrames = 0;
    std::vector<Interval> intervals;
};

// What follows the linear cancellation: the residual echo model, muting frames where only residual echo
// is left, the audible floor, the speakers' energies and the stretches where echo is heard alone.
Analysis analyse(EchoProfile& profile, std::vector<float>& cleaned, std::span<const float> system,
                 std::int64_t offset, const std::vector<bool>& recorded, int rate) {
    Analysis analysis;
    const std::size_t frames = profile.microphone.size();
    std::vector<float> echoing;
    for (float e : profile.echo)
        if (e > 0)
            echoing.push_back(e);
    // Echo counts as present above 2% of the median non-zero echo energy: a median of 0.05 gives
    // 0.001. With no echo at all the quantile is 0 and the 1e-9 minimum applies.
    const float echoFloor = std::max(EchoSignal::quantile(std::move(echoing), 0.5) * 0.02f, 1e-9f);
    // The model must be fitted before the muting below sets residual energies to zero, or those
    // zeros would enter the fit.
    profile.residualModel = ResidualEchoModel::fit(profile.echo, profile.residual, echoFloor);
    const ResidualEchoModel& model = profile.residualModel;

    std::vector<bool> residualOnly(frames, false);
    for (std::size_t k = 0; k < frames; ++k) {
        if (!(profile.echo[k] > echoFloor))
            continue;
        double residual = 0, allowed = 0;
        // Sums over up to five frames, clipped at both ends of the track, steady the decision. The
        // allowance is four times the model's ratio, held between 0.5% and 10% of the echo: at a
        // ratio of 0.01 and an echo of 0.5 in each of five frames, a total residual below 0.1 is
        // taken as echo only.
        for (std::size_t j = k >= 2 ? k - 2 : 0; j <= std::min(k + 2, frames - 1); ++j) {
            residual += profile.residual[j];
            allowed += double(profile.echo[j]) * std::clamp(4 * model.ratio(profile.echo[j]), 0.005f, 0.1f);
        }
        residualOnly[k] = residual < allowed;
    }
    // Single-frame gaps are muted along with their neighbours, and runs shorter than five frames
    // are left audible.
    EchoSignal::cleanRuns(residualOnly, 5);
    // A separate pass, because the sums above read neighbouring residuals that must not yet be
    // zeroed.
    for (std::size_t k = 0; k < frames; ++k) {
        if (!residualOnly[k])
            continue;
        ++analysis.mutedFrames;
        const std::size_t first = k * frameLength, last = std::min(first + frameLength, cleaned.size());
        std::fill(cleaned.begin() + std::ptrdiff_t(first), cleaned.begin() + std::ptrdiff_t(last), 0.0f);
        profile.residual[k] = 0;
    }

    // Unrecorded frames hold zero energy and would drag the low quantile down, so they are left
    // out. The floor is ten times the 5% quantile, which is 10 dB above the quietest frames.
    std::vector<float> levels;
    for (std::size_t k = 0; k < frames; ++k)
        if (recorded.empty() || recorded[k])
            levels.push_back(profile.microphone[k]);
    profile.audibleFloor = std::max(EchoSignal::quantile(std::move(levels), 0.05) * 10, 1e-9f);
    const float floor = profile.audibleFloor;

    profile.speakers.assign(frames, 0);
    std::vector<float> played(static_cast<std::size_t>(frameLength));
    // Uses the track offset alone, without the acoustic delay, so this is when the system track
    // played and not when its echo arrived.
    for (std::size_t k = 0; k < frames; ++k) {
        EchoSignal::copyWithZeros(system, std::int64_t(k) * frameLength + offset, played);
        double sum = 0;
        for (float v : played)
            sum += double(v) * v;
        profile.speakers[k] = float(sum);
    }

    // The same test as EchoProfile::isHeard; change both together, or the intervals and the later
    // line decisions will disagree. With a floor of 0.001, an echo of 0.1 and a ratio of 0.01, the
    // residual must reach 5 * (0.0001 + 0.001) = 0.0055.
    std::vector<bool> heard(frames);
    for (std::size_t k = 0; k < frames; ++k)
        heard[k] = profile.microphone[k] > floor &&
                   profile.residual[k] >= 5 * (0.1f * floor + profile.echo[k] * model.ratio(profile.echo[k]));
    // Distance to the nearest heard frame at or before and at or after each frame.
    std::vector<std::int64_t> nextHeard(frames + 1, std::numeric_limits<std::int64_t>::max() / 2);
    // Walks backwards so each frame can take its successor's answer. The extra last entry stands
    // for no heard frame ahead, and half the maximum leaves room for arithmetic without overflow.
    for (std::size_t k = frames; k-- > 0;)
        nextHeard[k] = heard[k] ? std::int64_t(k) : nextHeard[k + 1];
    std::vector<bool> echoFrames(frames, false);
    // Far enough before frame 0 that the start of the track does not count as close to a heard
    // frame.
    std::int64_t lastHeard = -1000;
    for (std::size_t k = 0; k < frames; ++k) {
        if (heard[k])
            lastHeard = std::int64_t(k);
        const auto frame = std::int64_t(k);
        // A frame qualifies when it is at least eight frames from a heard one on both sides. With
        // frames 10 and 30 heard, frames 18 to 22 qualify, a run of five that just survives the
        // cleaning below.
        echoFrames[k] = profile.echo[k] > echoFloor && frame - lastHeard > 7 && nextHeard[k] - frame >= 8;
    }
    EchoSignal::cleanRuns(echoFrames, 5);
    const double frameSeconds = double(frameLength) / rate;
    for (std::size_t k = 0; k < frames;) {
        if (!echoFrames[k]) {
            ++k;
            continue;
        }
        std::size_t j = k;
        while (j < frames && echoFrames[j])
            ++j;
        // The run is half-open, so j is its end: frames 18 to 22 of 20 ms become 0.36 s to 0.46 s.
        analysis.intervals.emplace_back(double(k) * frameSeconds, double(j) * frameSeconds);
        k = j;
    }
    return analysis;
}

// The microphone is overwritten in place while its recorded samples are still needed for
// estimation, which dictates the order of steps in the block loop. A null sink means nobody wants
// the estimate.
Outcome run(std::vector<float>& microphone, std::span<const float> system, const std::vector<Interval>& muted,
            double trackOffset, int rate, const EstimateSink* sink, const std::stop_token& stop) {
    const std::int64_t s = EchoSignal::offsetSamples(trackOffset, rate);
    const auto length = std::int64_t(microphone.size());
    // Both tracks must be longer than 2 s; otherwise the outcome is not applied and the microphone
    // is untouched.
    if (length <= 2 * std::int64_t(rate) || std::int64_t(system.size()) <= 2 * std::int64_t(rate))
        return {};

    EchoTransformWisdom::importOnce();
    const auto delay = findDelay(microphone, system, s, true, rate);
    if (!delay) {
        TranscriptionLog::write("echo-cancel: no speaker echo found — microphone left as recorded");
        return {};
    }
    const auto [best, earliest] = *delay;

    // The filter starts 256 samples before the earliest lag and runs past the best one. For an
    // earliest lag of 800 and a best of 1000, baseLag is 544 and taps 4296, covering lags 544 to
    // 4839.
    const std::int64_t baseLag = earliest - leadTaps;
    const std::int64_t taps = best - earliest + extraTaps;
    // Three blocks long, so a window centred on a block reaches back one block. The write-back
    // delay of one block relies on this; a longer window would read samples already cleaned.
    const std::int64_t window = 12 * std::int64_t(rate);
    // Rounded down to whole frames, so every block starts on a frame boundary and no frame is
    // split between two blocks.
    const std::int64_t B = (4 * std::int64_t(rate)) / frameLength * frameLength;
    WienerEstimator estimator(static_cast<std::size_t>(window), static_cast<std::size_t>(taps));
    BlockConvolver convolver(static_cast<std::size_t>(B + crossfade), static_cast<std::size_t>(taps));

    const std::vector<bool> recorded = recordedFrames(microphone, muted, rate);
    const bool hasUnrecorded = !recorded.empty();
    const std::vector<bool>* flags = hasUnrecorded ? &recorded : nullptr;
    const std::int64_t frames = (length + frameLength - 1) / frameLength;
    EchoProfile profile;
    profile.frameDuration = double(frameLength) / rate;
    profile.microphone.assign(std::size_t(frames), 0);
    profile.echo.assign(std::size_t(frames), 0);
    profile.residual.assign(std::size_t(frames), 0);

    // Per fixed 12 s window, the correlations to pool from when a block's own window has too few recorded
    // samples to solve.
    std::vector<std::optional<WienerEstimator::Correlations>> kept;
    std::map<std::int64_t, std::optional<std::vector<float>>> pooled;
    // Gathered before the block loop, while the whole microphone is still as recorded. One valid
    // sample is enough here, since the windows are summed before solving.
    if (hasUnrecorded)
        for (std::int64_t w = 0; w * window < length; ++w)
            kept.push_back(estimator.correlations(microphone, system, s, w * window, std::min((w + 1) * window, length),
                                                  baseLag, flags, 1));
    // Solves each fixed window at most once and caches failures as well. The returned reference
    // stays valid because inserting into a std::map does not move its elements.
    auto pooledFilter = [&](std::int64_t middle) -> const std::optional<std::vector<float>>& {
        const std::int64_t w = std::min(middle / window, std::int64_t(kept.size()) - 1);
        auto found = pooled.find(w);
        if (found != pooled.end())
            return found->second;
        WienerEstimator::Correlations sum;
        // Widens outwards from window w until 6 s of valid samples are gathered or both ends are
        // passed. If w holds 2 s and its neighbours 1 s and 4 s, the sum reaches 7 s and stops at
        // ring 1.
        for (std::int64_t ring = 0;; ++ring) {
            const bool below = w - ring >= 0, above = w + ring < std::int64_t(kept.size());
            if (!below && !above)
                break;
            auto add = [&](std::int64_t index) {
                if (index >= 0 && index < std::int64_t(kept.size()) && kept[std::size_t(index)])
                    addInto(sum, *kept[std::size_t(index)]);
            };
            add(w - ring);
            // At ring 0 both indices are w, which must be added just once.
            if (ring > 0)
                add(w + ring);
            if (sum.validSamples >= 6 * std::int64_t(rate))
                break;
        }
        std::optional<std::vector<float>> filter;
        if (sum.validSamples > 0)
            filter = solveFilter(sum.autocorrelation, sum.cross);
        return pooled.emplace(w, std::move(filter)).first->second;
    };

    // Outlives the block: when no new solution is found, the previous filter stays in use. Until
    // the first solution the estimate is zero.
    std::optional<std::vector<float>> filter;
    std::vector<float> estimate(std::size_t(B + crossfade), 0);
    std::vector<float> tail(std::size_t(crossfade), 0);
    std::vector<float> cleaned(std::size_t(B), 0);
    std::int64_t previousStart = 0, previousEnd = 0;
    bool first = true;
    for (std::int64_t V = 0; V < length;) {
        // On a stop, the latest block has been computed but not copied back, so it stays as
        // recorded.
        if (stop.stop_requested())
            return {};
        // Centres the window on the block and clips it to the track: the block at 20 s uses 16 s
        // to 28 s, the first one 0 s to 12 s.
        const std::int64_t X = std::max<std::int64_t>(V + B / 2 - window / 2, 0);
        const std::int64_t Y = std::min(X + window, length);
        bool solved = false;
        // Asks for at least half the window to be valid, so a full window needs 6 s.
        if (auto correlations = estimator.correlations(microphone, system, s, X, Y, baseLag, flags, (Y - X) / 2)) {
            if (auto solution = solveFilter(correlations->autocorrelation, correlations->cross)) {
                filter = std::move(solution);
                solved = true;
            }
        }
        const std::int64_t f = std::min(V + B, length);
        if (!solved && hasUnrecorded) {
            bool anyRecorded = false;
            for (std::int64_t k = V / frameLength; k < (f + frameLength - 1) / frameLength && !anyRecorded; ++k)
                anyRecorded = recorded[std::size_t(k)];
            // The pooled filter replaces the one carried over, but a block with nothing recorded
            // has no use for it.
            if (anyRecorded) {
                const auto& candidate = pooledFilter(V + B / 2);
                if (candidate)
                    filter = candidate;
            }
        }

        // Includes up to 320 samples past the block, computed with this block's filter for
        // blending into the next. At the end of the track there are fewer or none.
        const std::int64_t n = std::min(f + crossfade, length) - V;
        if (filter)
            convolver.convolve(system, s, *filter, V, std::size_t(n), baseLag, estimate);
        else
            std::fill(estimate.begin(), estimate.begin() + n, 0.0f);
        if (!first)
            for (std::int64_t j = 0; j < std::min(n, crossfade); ++j) {
                // The weight rises from 0.5/320 to 319.5/320 while the previous filter's estimate
                // of the same samples fades out, which avoids a step where the filter changes.
                const float w = (float(j) + 0.5f) / float(crossfade);
                estimate[std::size_t(j)] = estimate[std::size_t(j)] * w + tail[std::size_t(j)] * (1 - w);
            }
        // Must follow the blend above, which still needs the old tail. Entries at n and beyond are
        // left over from an earlier block, hence the zero.
        for (std::int64_t k = 0; k < crossfade; ++k)
            tail[std::size_t(k)] = f - V + k < n ? estimate[std::size_t(f - V + k)] : 0.0f;

        // Cleaned samples go back one block late: this block's estimation window read the previous block
        // as recorded.
        if (!first)
            std::copy_n(cleaned.begin(), previousEnd - previousStart, microphone.begin() + previousStart);

        for (std::int64_t frameStart = V; frameStart < f; frameStart += frameLength) {
            const std::int64_t frameEnd = std::min(frameStart + frameLength, f);
            const std::size_t k = std::size_t(frameStart / frameLength);
            // Profile energies keep their initial zero here, and the zeroed estimate keeps the
            // sink's output aligned with the microphone.
            if (hasUnrecorded && !recorded[k]) {
                for (std::int64_t i = frameStart; i < frameEnd; ++i) {
                    cleaned[std::size_t(i - V)] = 0;
                    estimate[std::size_t(i - V)] = 0;
                }
                continue;
            }
            double mic = 0, echo = 0, residual = 0;
            for (std::int64_t i = frameStart; i < frameEnd; ++i) {
                const float m = microphone[std::size_t(i)], e = estimate[std::size_t(i - V)];
                const float c = m - e;
                cleaned[std::size_t(i - V)] = c;
                mic += double(m) * m;
                echo += double(e) * e;
                residual += double(c) * c;
            }
            profile.microphone[k] = float(mic);
            profile.echo[k] = float(echo);
            profile.residual[k] = float(residual);
        }
        // The lookahead is held back, because the next block delivers those samples after
        // blending.
        if (sink)
            (*sink)(std::span<const float>(estimate).first(std::size_t(f - V)));
        previousStart = V;
        previousEnd = f;
        first = false;
        V = f;
    }
    // No later block does this for the last one, and analyse must see the fully cleaned track to
    // mute in it.
    std::copy_n(cleaned.begin(), previousEnd - previousStart, microphone.begin() + previousStart);

    const Analysis analysis = analyse(profile, microphone, system, s, recorded, rate);

    double micSum = 0, residualSum = 0;
    for (std::size_t k = 0; k < profile.microphone.size(); ++k)
        if (profile.microphone[k] > 0 && profile.echo[k] > 0.5f * profile.microphone[k]) {
            micSum += profile.microphone[k];
            residualSum += profile.residual[k];
        }
    // Sums of 2.0 and 0.02 give 20 dB. If either is zero the result is 0, avoiding a division by
    // zero or its logarithm.
    const double reduction = micSum > 0 && residualSum > 0 ? 10 * std::log10(micSum / residualSum) : 0;

    std::string ratios;
    for (float ratio : profile.residualModel.ratios) {
        if (!ratios.empty())
            ratios += "/";
        // A ratio of 0.01 prints as -20; the lower bound turns a zero ratio into -120 instead of
        // minus infinity.
        ratios += formatted("%.0f", 10 * std::log10(std::max(double(ratio), 1e-12)));
    }
    double echoSeconds = 0;
    for (const auto& [start, end] : analysis.intervals)
        echoSeconds += end - start;
    const double frameSeconds = double(frameLength) / rate;
    std::string line = "echo-cancel: delay=" + std::to_string(std::llround(double(best) / rate * 1000)) + "ms " +
                       "linear reduction=" + formatted("%.1f", reduction) + "dB " + "residual echo=" + ratios + "dB " +
                       "muted=" + formatted("%.1f", double(analysis.mutedFrames) * frameSeconds) +
                       "s playback-muted=" + formatted("%.1f", echoSeconds) + "s ";
    if (hasUnrecorded) {
        const auto unrecorded = std::count(recorded.begin(), recorded.end(), false);
        line += "unrecorded=" + formatted("%.1f", double(unrecorded) * frameSeconds) + "s ";
    }
    line += "of " + formatted("%.1f", double(length) / rate) + "s";
    TranscriptionLog::write(line);

    Outcome outcome;
    outcome.isApplied = true;
    outcome.delay = double(best) / rate;
    outcome.reduction = reduction;
    outcome.echoDominatedIntervals = analysis.intervals;
    outcome.profile = std::move(profile);
    return outcome;
}

} // namespace

Outcome cancel(std::vector<float>& microphone, std::span<const float> system, const std::vector<Interval>& muted,
               double trackOffset, int rate, std::stop_token stop) {
    return run(microphone, system, muted, trackOffset, rate, nullptr, stop);
}

Outcome cancelIntoFile(std::vector<float>& microphone, std::span<const float> system,
                       const std::vector<Interval>& muted, double trackOffset, int rate, SampleFileWriter& writer,
                       std::stop_token stop) {
    // Capturing the writer by reference is enough, since run finishes before this function
    // returns.
    const EstimateSink sink = [&writer](std::span<const float> block) { writer.write(block); };
    return run(microphone, system, muted, trackOffset, rate, &sink, stop);
}

// Each span points into a buffer that the next block overwrites, so a sink that keeps samples must
// copy them. An exception from it leaves the earlier blocks cleaned.
Outcome cancelIntoSink(std::vector<float>& microphone, std::span<const float> system,
                       const std::vector<Interval>& muted, double trackOffset, int rate, const EstimateSink& sink,
                       std::stop_token stop) {
    return run(microphone, system, muted, trackOffset, rate, &sink, stop);
}

} // namespace corvanel::EchoCanceller
