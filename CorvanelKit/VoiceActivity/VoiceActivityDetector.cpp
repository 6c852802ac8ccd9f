/*
 * Turns per-block speech probabilities into speech starts and ends on a stream's own sample clock.
 * `process` scores one block, lets `advance` apply the segmentation rules, and releases the oldest
 * queued event. Everything remembered between blocks lies in the `StreamState` passed in and
 * handed back, so a track's blocks must come in order, each with the state the previous one
 * returned. A split queues an end and a start together, and the start then waits for a later
 * block.
 */
#include "CorvanelKit/VoiceActivity/VoiceActivityDetector.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

// Adapts a loaded network to the interface the detector scores through. It shares ownership, so
// the weights live at least as long as the detector.
class PublishedNetwork : public VoiceActivityDetector::Network {
public:
    explicit PublishedNetwork(std::shared_ptr<const VoiceActivityNetwork> network) : network_(std::move(network)) {}
    float blockProbability(std::span<const float> block, VoiceActivityNetwork::State& state) const override {
        return network_->blockProbability(block, state);
    }

private:
    std::shared_ptr<const VoiceActivityNetwork> network_;
};

std::int64_t samples(double seconds) { return std::llround(seconds * double(VoiceActivityNetwork::sampleRate)); }

} // namespace

VoiceActivityDetector::VoiceActivityDetector(std::shared_ptr<const Network> network, double threshold)
    : network_(std::move(network)), threshold_(threshold) {}

std::shared_ptr<VoiceActivityDetector> VoiceActivityDetector::withNetwork(
    std::shared_ptr<const VoiceActivityNetwork> network, double threshold) {
    return std::make_shared<VoiceActivityDetector>(std::make_shared<PublishedNetwork>(std::move(network)), threshold);
}

LiveVoiceActivity::Step VoiceActivityDetector::process(std::span<const float> block, StreamState state,
                                                       const Segmentation& segmentation) {
    std::lock_guard lock(mutex_);
    // Scored on a copy: when the network throws, the caller's state stays as it was.
    const float probability = network_->blockProbability(block, state.network);
    advance(state, probability, std::int64_t(block.size()), segmentation, threshold_);
    Step step;
    if (!state.queued.empty()) {
        step.event = state.queued.front();
        state.queued.pop_front();
    }
    step.state = std::move(state);
    return step;
}

void VoiceActivityDetector::advance(StreamState& state, float probability, std::int64_t length,
                                    const Segmentation& segmentation, double threshold) {
    using Kind = Event::Kind;
    const std::int64_t blockStart = state.position, blockEnd = state.position + length;
    // Moves on before any early return, so sample positions stay right even when a block changes
    // nothing else.
    state.position = blockEnd;
    const std::int64_t minSpeech = samples(segmentation.minSpeechDuration);
    const std::int64_t minSilence = samples(segmentation.minSilenceDuration);
    const std::int64_t maxSpeech = samples(segmentation.maxSpeechDuration);
    const std::int64_t padding = samples(segmentation.speechPadding);
    const std::int64_t minSplitPause = samples(segmentation.minSilenceAtMaxSpeech);
    const double endThreshold =
        segmentation.negativeThreshold.value_or(threshold - segmentation.negativeThresholdOffset);
    // A score that is not a number (a damaged signal) counts as silence.
    const bool speech = probability >= threshold;
    // The negated comparison is true for a not-a-number score, where a plain `<` would be false.
    const bool belowEnd = !(probability >= endThreshold);
    const bool pause = !(probability >= segmentation.silenceThresholdForSplit);

    const auto close = [&](std::int64_t end) {
        state.queued.push_back({Kind::speechEnd, end});
        state.speaking = false;
        state.lastEnd = end;
        state.pendingEnd.reset();
        state.pauseStart.reset();
        state.pauses.clear();
        state.candidateStart.reset();
    };

    if (!state.speaking) {
        // One block under the speech threshold discards the candidate, so `minSpeech` has to be
        // reached by an unbroken run.
        if (!speech) {
            state.candidateStart.reset();
            return;
        }
        if (!state.candidateStart)
            state.candidateStart = blockStart;
        // With a minimum of 4,800 samples, a first block of 4,096 is not enough and the second,
        // making 8,192, opens the segment.
        if (blockEnd - *state.candidateStart < minSpeech)
            return;
        // A candidate at 16,384 with padding of 1,600 starts at 14,784, unless the last end lies
        // later, say at 15,000, which then wins.
        const std::int64_t start = std::max({*state.candidateStart - padding, state.lastEnd, std::int64_t(0)});
        state.queued.push_back({Kind::speechStart, start});
        state.speaking = true;
        state.segmentStart = start;
        state.candidateStart.reset();
        state.pendingEnd.reset();
        state.pauseStart.reset();
        state.pauses.clear();
        return;
    }

    // A score between the two thresholds neither starts nor clears a pending end, so a silence
    // already being timed runs on through it.
    if (speech)
        state.pendingEnd.reset();
    else if (belowEnd && !state.pendingEnd)
        state.pendingEnd = blockStart;
    if (state.pendingEnd && blockEnd - *state.pendingEnd >= minSilence) {
        close(std::min(*state.pendingEnd + padding, blockEnd));
        return;
    }

    if (pause) {
        if (!state.pauseStart)
            state.pauseStart = blockStart;
        const Pause current{*state.pauseStart, blockEnd};
        // A pause under way keeps a single entry that grows with each block, recognised by its
        // start.
        if (!state.pauses.empty() && state.pauses.back().start == current.start)
            state.pauses.back() = current;
        else if (current.end - current.start >= minSplitPause)
            state.pauses.push_back(current);
    } else {
        state.pauseStart.reset();
    }

    if (blockEnd - state.segmentStart < maxSpeech)
        return;
    if (state.pauses.empty()) {
        // No pause to split at: the segment ends at its longest and the speech goes on in a new one.
        const std::int64_t cut = std::min(blockEnd, state.segmentStart + maxSpeech);
        state.queued.push_back({Kind::speechEnd, cut});
        state.queued.push_back({Kind::speechStart, cut});
        state.segmentStart = cut;
        state.lastEnd = cut;
        state.pauseStart.reset();
        return;
    }
    auto chosen = state.pauses.end() - 1; // the latest
    // Among equally long pauses `max_element` returns the first, so the earliest is chosen.
    if (segmentation.useMaxPossibleSilenceAtMaxSpeech)
        chosen = std::max_element(state.pauses.begin(), state.pauses.end(), [](const Pause& a, const Pause& b) {
            return a.end - a.start < b.end - b.start;
        });
    const Pause split = *chosen;
    // Half the pause is the limit, so the end never passes the next start: 4,096 samples with
    // padding of 3,000 give 2,048, and both meet in the middle.
    const std::int64_t margin = std::min(padding, (split.end - split.start) / 2);
    if (state.pauseStart && *state.pauseStart == split.start) {
        // The pause is the one under way: the speech has stopped, so the segment just ends.
        close(split.start + margin);
        return;
    }
    // A pause from 81,920 to 90,112 with padding of 1,600 ends the old segment at 83,520 and
    // starts the next at 88,512.
    const std::int64_t end = split.start + margin, next = split.end - margin;
    state.queued.push_back({Kind::speechEnd, end});
    state.queued.push_back({Kind::speechStart, next});
    state.segmentStart = next;
    state.lastEnd = end;
    // Pauses after the split belong to the new segment.
    state.pauses.erase(state.pauses.begin(), chosen + 1);
    // A silence being timed may have begun before the split; it must not count from before the new
    // segment's start.
    if (state.pendingEnd)
        state.pendingEnd = std::max(*state.pendingEnd, next);
}

} // namespace corvanel
