#pragma once

#include "CorvanelKit/Echo/BlockConvolver.h"
#include "CorvanelKit/Echo/ResidualEchoModel.h"
#include "CorvanelKit/Echo/WienerEstimator.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvanel {

// The echo canceller of live captions: a streaming form of the offline canceller over 16 kHz chunks of
// the microphone and the system audio of the same moment. It keeps a rolling buffer of both, searches the
// delay now and then, refits a 4096-tap filter once a second, subtracts the block-convolved estimate chunk
// by chunk, and keeps 20 ms frame energies and a residual echo model for telling whether a microphone
// caption is only echo.
//
// Positions are sample indices of the caller's microphone timeline. One caption pipeline owns a canceller
// and calls it from one thread at a time; it holds no locks.
class LiveEchoCanceller {
public:
    // The samples retained for the estimation window, the filter and the delay search (about 20 s).
    static constexpr std::int64_t retained = 324096;
    static constexpr int rate = 16000;

    // `letGoEvery`: how many samples beyond `retained` may pile up before the oldest are let go.
    explicit LiveEchoCanceller(std::int64_t letGoEvery);

    // The cleaned chunk. `system` is as long as `microphone` (zeros when nothing played); chunks arrive in
    // order and without gaps, `position` being the timeline position of the chunk's first sample.
    std::vector<float> process(std::span<const float> microphone, std::span<const float> system,
                               std::int64_t position);

    // Over the frames of [start, end): the median residual ratio of the audible frames (+infinity before
    // there is a filter and a model, 0 with fewer than 3 audible frames).
    float residualRatio(std::int64_t start, std::int64_t end) const;
    // The speakers played nothing from 0.5 s before the span to 0.5 s after it.
    bool speakerSilentAround(std::int64_t start, std::int64_t end) const;
    // More than 2 of the span's frames are above a fifth of the audible floor.
    bool microphoneHeard(std::int64_t start, std::int64_t end) const;

    std::optional<std::int64_t> delay() const noexcept { return delay_; }
    bool hasFilter() const noexcept { return filter_.has_value(); }
    std::int64_t base() const noexcept { return base_; }

private:
    std::pair<std::int64_t, std::int64_t> entries(std::int64_t start, std::int64_t end, std::int64_t pad,
                                                  std::size_t count) const;

    std::vector<float> microphone_;
    std::vector<float> far_;
    std::int64_t base_ = 0;
    std::int64_t letGoEvery_;
    std::optional<std::int64_t> origin_;
    std::optional<std::int64_t> delay_;
    std::optional<std::vector<float>> filter_;
    std::int64_t sinceSolve_ = 0;
    std::int64_t sinceDelay_ = 0;
    WienerEstimator estimator_;
    std::optional<BlockConvolver> convolver_;
    std::vector<float> micEnergy_, echoEnergy_, residualEnergy_, speakerEnergy_;
    std::int64_t frameBase_ = 0;
    struct Partial {
        double microphone = 0, echo = 0, residual = 0, speaker = 0;
        int count = 0;
    } partial_;
    std::optional<EchoCanceller::ResidualEchoModel> model_;
    float floor_ = 0;
    std::int64_t sinceRefit_ = 0;
};

} // namespace corvanel
