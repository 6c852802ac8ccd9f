#pragma once

#include "CorvanelKit/Inference/ComputeUnits.h"
#include "CorvanelKit/VoiceActivity/LiveVoiceActivity.h"
#include "CorvanelKit/VoiceActivity/VoiceActivityNetwork.h"

#include <memory>
#include <mutex>
#include <vector>

namespace corvanel {

// The streaming detector: each block is scored by a network, and the scores are turned into speech starts and
// ends by the segmentation rules. Its own actor: blocks of all tracks take turns.
class VoiceActivityDetector : public LiveVoiceActivity {
public:
    // What scores a block; the published network in use, a scripted one in tests.
    class Network {
    public:
        virtual ~Network() = default;
        virtual float blockProbability(std::span<const float> block, VoiceActivityNetwork::State& state) const = 0;
    };

    // The speech threshold of live captions and of listening while paused. The end threshold then sits
    // 0.15 below it, at 0.70: a score between the two keeps open speech open and closed speech closed.
    static constexpr double defaultThreshold = 0.85;
    // What the detector's model is loaded with by default: the processor, where it runs anyway.
    static constexpr ComputeUnits defaultComputeUnits = ComputeUnits::cpuOnly;

    VoiceActivityDetector(std::shared_ptr<const Network> network, double threshold = defaultThreshold);
    static std::shared_ptr<VoiceActivityDetector> withNetwork(std::shared_ptr<const VoiceActivityNetwork> network,
                                                              double threshold = defaultThreshold);

    Step process(std::span<const float> block, StreamState state, const Segmentation& segmentation) override;

    // The rules alone: moves `state` past a block of `length` samples that scored `probability` and queues the
    // events that follows from it.
    static void advance(StreamState& state, float probability, std::int64_t length, const Segmentation& segmentation,
                        double threshold);

private:
    std::mutex mutex_;
    std::shared_ptr<const Network> network_;
    double threshold_;
};

} // namespace corvanel
