/*
 * Turns each chunk into a cleaned one and, on the way, gathers the evidence the caption queries
 * read. A chunk joins the rolling buffers, may trigger a delay search and then a filter solve, and
 * has its echo estimate subtracted; its energies go into 20 ms frames, from which the floor and
 * the residual model are refitted. Each stage needs the one before: no filter without a delay, no
 * model without a filter. The queries map timeline positions to those stored frames, so they cover
 * only what is still kept.
 */
#include "CorvanelKit/Echo/LiveEchoCanceller.h"

#include "CorvanelKit/Echo/EchoCanceller.h"
#include "CorvanelKit/Echo/EchoSignal.h"
#include "CorvanelKit/Echo/EchoTransformWisdom.h"
#include "CorvanelCore/Logging/TranscriptionLog.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace corvanel {

namespace {
constexpr std::int64_t taps = 4096;
constexpr std::int64_t window = 192000;
// At 16 kHz the search falls due every 2 s until a delay is found and every 30 s afterwards, and
// needs at least 6 s of audio.
constexpr std::int64_t searchUntilFound = 32000;
constexpr std::int64_t searchWhileTracking = 480000;
constexpr std::int64_t leastSearch = 96000;
constexpr std::int64_t solveEvery = 16000;
constexpr std::size_t keptFrames = 6000;
// Counted in frames, not samples: 250 frames of 20 ms are 5 s, and the 6000 kept frames are 120 s.
constexpr std::int64_t refitEvery = 250;
// A sum of squares over the 320 samples of a frame, so it matches a root mean square of about
// 0.0005.
constexpr float silentSpeakerEnergy = 8.000001e-5f;

// The measured transform plans come in before the estimator plans its transform.
std::size_t windowWithMeasuredPlans() {
    EchoTransformWisdom::importOnce();
    return std::size_t(window);
}
} // namespace

LiveEchoCanceller::LiveEchoCanceller(std::int64_t letGoEvery)
    : letGoEvery_(letGoEvery), estimator_(windowWithMeasuredPlans(), std::size_t(taps)) {}

std::vector<float> LiveEchoCanceller::process(std::span<const float> microphone, std::span<const float> system,
                                              std::int64_t position) {
    const auto n = std::int64_t(microphone.size());
    // Only the first chunk's position is used; later frames are placed by counting samples from
    // it, which is why chunks must have no gaps.
    if (!origin_)
        origin_ = position;
    microphone_.insert(microphone_.end(), microphone.begin(), microphone.end());
    far_.insert(far_.end(), system.begin(), system.end());
    sinceSolve_ += n;
    sinceDelay_ += n;

    auto c = std::int64_t(microphone_.size());
    // Both buffers lose the same surplus, so equal indices remain the same moment. With
    // letGoEvery_ at 16000, a length of 341000 is cut by 16904 back to 324096, while 340000 is
    // left alone.
    if (c - retained > letGoEvery_) {
        const std::int64_t surplus = c - retained;
        microphone_.erase(microphone_.begin(), microphone_.begin() + surplus);
        far_.erase(far_.begin(), far_.begin() + surplus);
        base_ += surplus;
        c = retained; // the retained length from here on
    }

    const std::int64_t due = delay_ ? searchWhileTracking : searchUntilFound;
    if (sinceDelay_ >= due) {
        const std::int64_t b = std::max<std::int64_t>(c - retained, 0);
        // With too little audio the counter is not reset, so the search stays due and runs with
        // the first chunk that brings enough.
        if (c - b >= leastSearch) {
            sinceDelay_ = 0;
            const auto found = EchoCanceller::findDelay(std::span<const float>(microphone_).subspan(std::size_t(b)),
                                                        far_, b, false, rate);
            if (found) {
                const std::int64_t t = found->first;
                if (!delay_)
                    TranscriptionLog::write("live: speaker echo found, delay " + std::to_string(t * 1000 / rate) +
                                            " ms");
                if (delay_ != t) {
                    delay_ = t;
                    // Filter taps are fitted relative to the delay, so a new delay makes the solve
                    // below due in this same call.
                    sinceSolve_ = solveEvery;
                }
            }
        }
    }

    if (delay_ && sinceSolve_ >= solveEvery && c >= leastSearch) {
        sinceSolve_ = 0;
        const std::int64_t h = std::max<std::int64_t>(c - window, 0);
        // The filter begins 256 samples before the found delay, and the convolution below must use
        // the same offset. If either step gives nothing, the previous filter stays in use.
        if (auto correlations =
                estimator_.correlations(microphone_, far_, 0, h, c, *delay_ - 256, nullptr, (c - h) / 2))
            if (auto solved = EchoCanceller::solveFilter(correlations->autocorrelation, correlations->cross))
                filter_ = std::move(solved);
    }

    // Stays all zero until there is a filter, so early chunks come back unchanged and add zero
    // echo energy.
    std::vector<float> estimate(std::size_t(n), 0.0f);
    if (filter_ && delay_) {
        if (!convolver_ || convolver_->blockLength() != std::size_t(n))
            convolver_.emplace(std::size_t(n), std::size_t(taps));
        // The chunk is the last n samples of the buffers, hence the start at c − n.
        convolver_->convolve(far_, 0, *filter_, c - n, std::size_t(n), *delay_ - 256, estimate);
    }

    std::vector<float> cleaned(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const float m = microphone[std::size_t(i)], e = estimate[std::size_t(i)], s = system[std::size_t(i)];
        const float r = m - e;
        cleaned[std::size_t(i)] = r;
        partial_.microphone += double(m) * m;
        partial_.echo += double(e) * e;
        partial_.residual += double(r) * r;
        partial_.speaker += double(s) * s;
        // Frames run across chunk borders: a first chunk of 4096 samples completes 12 frames and
        // leaves 256 samples in partial_ for the next call.
        if (++partial_.count == EchoSignal::frameLength) {
            micEnergy_.push_back(float(partial_.microphone));
            echoEnergy_.push_back(float(partial_.echo));
            residualEnergy_.push_back(float(partial_.residual));
            speakerEnergy_.push_back(float(partial_.speaker));
            partial_ = {};
            ++sinceRefit_;
        }
    }

    if (micEnergy_.size() > keptFrames) {
        const auto surplus = std::ptrdiff_t(micEnergy_.size() - keptFrames);
        for (auto* energies : {&micEnergy_, &echoEnergy_, &residualEnergy_, &speakerEnergy_})
            energies->erase(energies->begin(), energies->begin() + surplus);
        // Keeps stored index plus frameBase_ equal to the frame's number since the origin, which
        // entries() relies on.
        frameBase_ += surplus;
    }

    if (filter_ && (!model_ || sinceRefit_ >= refitEvery)) {
        sinceRefit_ = 0;
        std::vector<float> echoing;
        // Frames from before the filter have zero echo and would drag the median down.
        for (float e : echoEnergy_)
            if (e > 0)
                echoing.push_back(e);
        const float echoFloor = std::max(0.02f * EchoSignal::quantile(std::move(echoing), 0.5), 1e-9f);
        model_ = EchoCanceller::ResidualEchoModel::fit(echoEnergy_, residualEnergy_, echoFloor);
        // The lower bound keeps the floor above zero even for a digitally silent microphone, and
        // with it the floor term in residualRatio's divisor.
        floor_ = std::max(10 * EchoSignal::quantile(micEnergy_, 0.05), 1e-9f);
    }
    return cleaned;
}

// Rounds both ends down to frames, then widens by pad and clamps. With origin and frameBase_ 0,
// the span 3200 to 4000 gives frames 10 and 11, as 4000 / 320 truncates to 12, the exclusive end.
// A span outside the kept frames can give first beyond last, which callers must take as empty.
std::pair<std::int64_t, std::int64_t> LiveEchoCanceller::entries(std::int64_t start, std::int64_t end,
                                                                 std::int64_t pad, std::size_t count) const {
    const std::int64_t origin = origin_.value_or(0);
    const std::int64_t first = std::max<std::int64_t>((start - origin) / EchoSignal::frameLength - frameBase_ - pad, 0);
    const std::int64_t last =
        std::min<std::int64_t>((end - origin) / EchoSignal::frameLength - frameBase_ + pad, std::int64_t(count));
    return {first, last};
}

float LiveEchoCanceller::residualRatio(std::int64_t start, std::int64_t end) const {
    if (!filter_ || !model_)
        return INFINITY;
    const auto [first, last] = entries(start, end, 0, micEnergy_.size());
    std::vector<float> values;
    for (std::int64_t k = first; k < last; ++k) {
        const auto i = std::size_t(k);
        // Compares the residual with what the model expects echo alone to leave; the floor term
        // stops tiny echo energies from blowing up the ratio.
        if (micEnergy_[i] > floor_)
            values.push_back(residualEnergy_[i] / (0.1f * floor_ + echoEnergy_[i] * model_->ratio(echoEnergy_[i])));
    }
    if (values.size() < 3)
        return 0;
    std::sort(values.begin(), values.end());
    // An even count takes the upper middle value: the third smallest of 4.
    return values[values.size() / 2];
}

bool LiveEchoCanceller::speakerSilentAround(std::int64_t start, std::int64_t end) const {
    const auto [first, last] = entries(start, end, 25, speakerEnergy_.size());
    // With no stored frames nothing is known about the speakers, so the answer is not silent.
    if (first >= last)
        return false;
    for (std::int64_t k = first; k < last; ++k)
        if (speakerEnergy_[std::size_t(k)] > silentSpeakerEnergy)
            return false;
    return true;
}

bool LiveEchoCanceller::microphoneHeard(std::int64_t start, std::int64_t end) const {
    const auto [first, last] = entries(start, end, 0, micEnergy_.size());
    int above = 0;
    // Before the first refit floor_ is 0, so a frame with any nonzero energy counts.
    for (std::int64_t k = first; k < last; ++k)
        if (micEnergy_[std::size_t(k)] > floor_ / 5)
            ++above;
    return above > 2;
}

} // namespace corvanel
