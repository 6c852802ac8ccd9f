#pragma once

#include "CorvanelKit/Speech/LiveCaptionPipeline.h"
#include "Platform/Audio/HostTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanel::test {

// A detector whose answers a test scripts per track, by the position (in samples of that track) of the
// block it is given. It tells the tracks apart by the first sample of each block, which the fixture's audio
// sets: microphone blocks start with a positive sample, system blocks with a negative one.
class ScriptedDetector final : public LiveVoiceActivity {
public:
    using Script = std::function<std::optional<Event>(AudioSource source, std::int64_t position)>;

    explicit ScriptedDetector(Script script = {}) : script_(std::move(script)) {}

    Step process(std::span<const float> block, StreamState state, const Segmentation&) override {
        const AudioSource source = !block.empty() && block.front() < 0 ? AudioSource::system : AudioSource::microphone;
        const std::int64_t position = state.position;
        {
            std::lock_guard guard(mutex_);
            ++blocks_[source];
            if (failing_[source] > 0) {
                --failing_[source];
                throw std::runtime_error("scripted failure");
            }
        }
        state.position += static_cast<std::int64_t>(block.size());
        Step step{std::move(state), std::nullopt};
        if (script_)
            step.event = script_(source, position);
        return step;
    }

    void failNext(AudioSource source, int blocks) {
        std::lock_guard guard(mutex_);
        failing_[source] = blocks;
    }
    int blocks(AudioSource source) {
        std::lock_guard guard(mutex_);
        return blocks_[source];
    }

private:
    Script script_;
    std::mutex mutex_;
    std::map<AudioSource, int> blocks_;
    std::map<AudioSource, int> failing_;
};

// Cleans nothing; remembers the far reference and the position of every block, and answers the echo tests
// as told.
class FakeEcho final : public LiveCaptionPipeline::EchoCanceling {
public:
    struct Block {
        std::int64_t position = 0;
        std::vector<float> far;
    };
    explicit FakeEcho(std::shared_ptr<std::vector<Block>> blocks = std::make_shared<std::vector<Block>>())
        : blocks_(std::move(blocks)) {}

    std::vector<float> process(std::span<const float> microphone, std::span<const float> system,
                               std::int64_t position) override {
        blocks_->push_back({position, std::vector<float>(system.begin(), system.end())});
        return std::vector<float>(microphone.begin(), microphone.end());
    }
    float residualRatio(std::int64_t, std::int64_t) const override { return ratio; }
    bool speakerSilentAround(std::int64_t, std::int64_t) const override { return silent; }
    bool microphoneHeard(std::int64_t, std::int64_t) const override { return heard; }

    float ratio = 100;
    bool silent = false;
    bool heard = false;

private:
    std::shared_ptr<std::vector<Block>> blocks_;
};

// Samples that tell the fixture's detector which track they belong to.
inline std::vector<float> trackSamples(AudioSource source, std::int64_t count, float level = 0.25f) {
    return std::vector<float>(static_cast<std::size_t>(count), source == AudioSource::system ? -level : level);
}

// Everything a stream sent, to its end, and the text of the error it ended with.
struct Received {
    std::vector<TranscriptionEvent> events;
    std::string error;
    std::vector<TranscriptionEvent::Kind> kinds() const {
        std::vector<TranscriptionEvent::Kind> found;
        for (const TranscriptionEvent& event : events)
            found.push_back(event.kind);
        return found;
    }
};

inline std::string errorText(const std::exception_ptr& error) {
    if (!error)
        return "";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    }
}

inline Received receiveAll(Channel<TranscriptionEvent>& stream) {
    Received received;
    while (std::optional<TranscriptionEvent> event = stream.receive())
        received.events.push_back(*event);
    received.error = errorText(stream.error());
    return received;
}

// What the stream holds now, without waiting.
inline std::vector<TranscriptionEvent> drain(Channel<TranscriptionEvent>& stream) {
    std::vector<TranscriptionEvent> events;
    while (std::optional<TranscriptionEvent> event = stream.tryReceive())
        events.push_back(*event);
    return events;
}

inline AudioChunk chunkOf(const std::vector<float>& samples, std::uint64_t hostTime, double rate = 16000) {
    auto buffer = std::make_shared<platform::PcmBuffer>(platform::AudioFormat::float32(rate, 1, false),
                                                        static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer->channelData(0));
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
    return AudioChunk{buffer, hostTime};
}

} // namespace corvanel::test
