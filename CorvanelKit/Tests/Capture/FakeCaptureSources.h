#pragma once

#include "CorvanelKit/Capture/CaptureEngine.h"
#include "Platform/Audio/HostTime.h"

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>

namespace corvanel::test {

// A buffer of `seconds` of a constant value (every channel) at the format's rate.
inline std::shared_ptr<platform::PcmBuffer> constantBuffer(const platform::AudioFormat& format, double seconds,
                                                           float value = 0.25f) {
    const auto frames = static_cast<std::uint32_t>(std::lround(seconds * format.sampleRate));
    auto buffer = std::make_shared<platform::PcmBuffer>(format, frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t block = 0; block < buffer->blockCount(); ++block)
        std::fill_n(buffer->channelData(block), frames * buffer->samplesPerFrameInBlock(), value);
    return buffer;
}

// Sources the test feeds by hand, as the capture threads would: `deliver` calls the engine's intake.
class FakeSystemSource : public CaptureEngine::SystemSource {
public:
    std::optional<platform::AudioFormat> sourceFormat = platform::AudioFormat::float32(48000, 2, true);
    std::exception_ptr startError;
    // Runs inside `start`, before it returns: what happens while the tap starts.
    std::function<void()> whileStarting;
    std::atomic<int> stops{0};

    void start(CaptureEngine::OnChunk onChunk, CaptureEngine::OnMessage onFailure) override {
        if (whileStarting)
            whileStarting();
        if (startError)
            std::rethrow_exception(startError);
        std::lock_guard lock(mutex_);
        onChunk_ = std::move(onChunk);
        onFailure_ = std::move(onFailure);
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        onChunk_ = nullptr;
        onFailure_ = nullptr;
        ++stops;
    }
    std::optional<platform::AudioFormat> format() const override { return sourceFormat; }

    void deliver(std::shared_ptr<platform::PcmBuffer> buffer, std::uint64_t hostTime) {
        std::lock_guard lock(mutex_);
        if (onChunk_)
            onChunk_(std::move(buffer), hostTime);
    }
    void fail(const std::string& message) {
        std::lock_guard lock(mutex_);
        if (onFailure_)
            onFailure_(message);
    }

private:
    std::mutex mutex_;
    CaptureEngine::OnChunk onChunk_;
    CaptureEngine::OnMessage onFailure_;
};

class FakeMicrophoneSource : public CaptureEngine::MicrophoneSource {
public:
    std::optional<platform::AudioFormat> sourceFormat = platform::AudioFormat::float32(48000, 1, false);
    // Thrown by the next restarts, one each.
    std::deque<std::exception_ptr> restartErrors;
    // The host time of every restart, by the test's clock.
    std::vector<std::uint64_t> restarts;
    std::function<std::uint64_t()> clock;
    std::atomic<int> stops{0};

    void start(CaptureEngine::OnChunk onChunk, std::function<void()> onChange, CaptureEngine::OnMessage onFailure) override {
        std::lock_guard lock(mutex_);
        onChunk_ = std::move(onChunk);
        onChange_ = std::move(onChange);
        onFailure_ = std::move(onFailure);
    }
    std::optional<platform::AudioFormat> format() const override { return sourceFormat; }
    bool restartAfterInputChange() override {
        std::lock_guard lock(mutex_);
        restarts.push_back(clock ? clock() : 0);
        if (!restartErrors.empty()) {
            auto error = restartErrors.front();
            restartErrors.pop_front();
            std::rethrow_exception(error);
        }
        return true;
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        onChunk_ = nullptr;
        onFailure_ = nullptr;
        onChange_ = nullptr;
        ++stops;
    }

    void deliver(std::shared_ptr<platform::PcmBuffer> buffer, std::uint64_t hostTime) {
        std::lock_guard lock(mutex_);
        if (onChunk_)
            onChunk_(std::move(buffer), hostTime);
    }
    void fail(const std::string& message) {
        std::lock_guard lock(mutex_);
        if (onFailure_)
            onFailure_(message);
    }
    void changeInput() {
        std::lock_guard lock(mutex_);
        if (onChange_)
            onChange_();
    }
    std::size_t restartCount() {
        std::lock_guard lock(mutex_);
        return restarts.size();
    }

private:
    std::mutex mutex_;
    CaptureEngine::OnChunk onChunk_;
    std::function<void()> onChange_;
    CaptureEngine::OnMessage onFailure_;
};

} // namespace corvanel::test
