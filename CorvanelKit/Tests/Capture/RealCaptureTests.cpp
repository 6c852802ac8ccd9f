#include "CorvanelKit/Capture/MicrophoneCapture.h"
#include "CorvanelKit/Capture/SystemAudioTap.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "Platform/Audio/HostTime.h"
#include "Platform/Audio/PulseSoundServer.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"
#include "Platform/Tests/Audio/ToneFrequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace corvanel {
namespace {

using platform::HostTime;
using platform::PcmBuffer;
using test::waitUntil;

// What one capture handed over, gathered under a lock since it arrives on the capture's thread.
class Recording {
public:
    struct Chunk {
        std::shared_ptr<PcmBuffer> buffer;
        std::uint64_t hostTime;
        double rms;
    };

    void add(std::shared_ptr<PcmBuffer> buffer, std::uint64_t hostTime) {
        double sum = 0;
        const std::uint32_t frames = buffer->frameLength();
        for (std::uint32_t c = 0; c < buffer->blockCount(); ++c)
            for (std::uint32_t i = 0; i < frames * buffer->samplesPerFrameInBlock(); ++i)
                sum += buffer->channelData(c)[i] * buffer->channelData(c)[i];
        const double rms = frames ? std::sqrt(sum / (frames * buffer->format().channelCount)) : 0;
        std::lock_guard lock(mutex_);
        chunks_.push_back({std::move(buffer), hostTime, rms});
    }

    std::vector<Chunk> chunks() const {
        std::lock_guard lock(mutex_);
        return chunks_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        chunks_.clear();
    }
    bool loudest(double level) const {
        std::lock_guard lock(mutex_);
        return !chunks_.empty() && chunks_.back().rms > level;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Chunk> chunks_;
};

// The first channel of the chunks, end to end.
std::vector<float> firstChannel(const std::vector<Recording::Chunk>& chunks) {
    std::vector<float> samples;
    for (const auto& chunk : chunks) {
        const float* data = chunk.buffer->channelData(0);
        for (std::uint32_t i = 0; i < chunk.buffer->frameLength(); ++i)
            samples.push_back(data[i * chunk.buffer->samplesPerFrameInBlock()]);
    }
    return samples;
}

void expectTone(const std::vector<Recording::Chunk>& chunks, double hz, double rms, std::uint32_t channels) {
    ASSERT_FALSE(chunks.empty());
    const double rate = chunks.front().buffer->format().sampleRate;
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(chunks.front().buffer->format().channelCount, channels);
    // A loaded machine may let the player run dry for a moment, so the level is judged on most chunks and
    // the pitch on the chunks at the level.
    std::vector<Recording::Chunk> atLevel;
    for (const auto& chunk : chunks)
        if (std::fabs(chunk.rms - rms) <= 0.15 * rms)
            atLevel.push_back(chunk);
    EXPECT_GE(atLevel.size(), chunks.size() / 2);
    ASSERT_FALSE(atLevel.empty());
    EXPECT_NEAR(test::toneFrequency(firstChannel(atLevel), rate), hz, 0.05 * hz);
    // Each chunk begins where the one before ended, give or take the steps that keep the host times on
    // the machine's clock.
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        const double step = HostTime::secondsBetween(chunks[i - 1].hostTime, chunks[i].hostTime);
        EXPECT_GE(step, chunks[i - 1].buffer->duration() - 0.002);
        EXPECT_LE(step, chunks[i - 1].buffer->duration() + 0.250);
    }
}

TEST(RealCapture, TheTapAndTheMicrophoneRecordTheirTonesWithAdvancingHostTimes) {
    test::LogLines log;
    test::TestPulseDaemon daemon;
    auto server = std::make_shared<platform::PulseSoundServer>(daemon.address());
    daemon.play("speakers", 440, 0.5, 2, 8);
    daemon.play("micfeed", 1000, 0.25, 1, 8);

    Recording system;
    Recording microphone;
    std::vector<std::string> failures;
    SystemAudioTap tap(server);
    MicrophoneCapture mic(server);
    tap.start([&](std::shared_ptr<PcmBuffer> b, std::uint64_t h) { system.add(std::move(b), h); },
              [&](const std::string& message) { failures.push_back(message); });
    mic.start(std::nullopt, [&](std::shared_ptr<PcmBuffer> b, std::uint64_t h) { microphone.add(std::move(b), h); },
              [] {}, [&](const std::string& message) { failures.push_back(message); });
    ASSERT_EQ(tap.format(), platform::AudioFormat::float32(48000, 2, false));
    ASSERT_EQ(mic.format(), platform::AudioFormat::float32(48000, 1, false));

    ASSERT_TRUE(waitUntil(test::patience, [&] { return system.loudest(0.3) && microphone.loudest(0.15); }));
    system.clear();
    microphone.clear();
    const std::uint64_t before = HostTime::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    tap.stop();
    mic.stop();
    const std::uint64_t after = HostTime::now();

    const auto systemChunks = system.chunks();
    const auto microphoneChunks = microphone.chunks();
    // A sine of amplitude a has an RMS of a / √2.
    expectTone(systemChunks, 440, 0.5 / std::sqrt(2.0), 2);
    expectTone(microphoneChunks, 1000, 0.25 / std::sqrt(2.0), 1);
    // Stamps lie within the stretch recorded. The margin is as wide on both sides: a loaded machine can run
    // the server's clock estimate ahead of ours by more than a few frames, and a wrong clock is off by far more.
    for (const auto* chunks : {&systemChunks, &microphoneChunks}) {
        ASSERT_FALSE(chunks->empty());
        EXPECT_GE(chunks->front().hostTime + HostTime::ticks(1.0), before);
        EXPECT_LE(chunks->back().hostTime, after + HostTime::ticks(1.0));
    }
    EXPECT_TRUE(failures.empty());
    EXPECT_FALSE(log.starting("tap: recording speakers.monitor").empty());
    EXPECT_FALSE(log.starting("mic: raw capture (48000.0Hz/1ch)").empty());
    EXPECT_FALSE(log.starting("mic: stopped — its sample clock skipped ").empty());
}

TEST(RealCapture, TheTapFollowsItsSoundServerThroughACrashAndBridgesTheGap) {
    test::LogLines log;
    test::TestPulseDaemon daemon;
    auto server = std::make_shared<platform::PulseSoundServer>(daemon.address());
    daemon.play("speakers", 440, 0.5, 2, 8);

    Recording system;
    std::mutex failureMutex;
    std::vector<std::string> failures;
    SystemAudioTap tap(server);
    tap.start([&](std::shared_ptr<PcmBuffer> b, std::uint64_t h) { system.add(std::move(b), h); },
              [&](const std::string& message) {
                  std::lock_guard lock(failureMutex);
                  failures.push_back(message);
              });
    ASSERT_TRUE(waitUntil(test::patience, [&] { return system.loudest(0.3); }));

    daemon.stopPlayers();
    daemon.stop(SIGKILL);
    ASSERT_TRUE(waitUntil(test::patience, [&] {
        return !log.starting("tap: lost the sound server; waiting for it to come back").empty();
    }));
    const std::size_t before = system.chunks().size();
    daemon.start();
    daemon.play("speakers", 440, 0.5, 2, 8);

    ASSERT_TRUE(waitUntil(test::patience, [&] {
        const auto chunks = system.chunks();
        return chunks.size() > before + 2 && chunks.back().rms > 0.3;
    }));
    tap.stop();

    EXPECT_FALSE(log.starting("tap: the sound server restarted; starting the tap again").empty());
    EXPECT_FALSE(log.starting("tap: started again ").empty());
    EXPECT_EQ(log.starting("tap: stopped — ").size(), 2u);
    // The time away comes back as silence at the old end of the track, and the track goes on after it.
    const auto bridged = log.starting("tap: ");
    const bool filled = std::any_of(bridged.begin(), bridged.end(), [](const std::string& line) {
        return line.find(" s while it started again, kept as silence") != std::string::npos;
    });
    EXPECT_TRUE(filled);
    const auto chunks = system.chunks();
    bool silentThenTone = false;
    for (std::size_t i = before; i + 1 < chunks.size(); ++i)
        if (chunks[i].rms == 0 && chunks[i + 1].hostTime >= chunks[i].hostTime)
            silentThenTone = silentThenTone || HostTime::secondsBetween(chunks[i].hostTime + HostTime::ticks(chunks[i].buffer->duration()),
                                                      chunks[i + 1].hostTime) < 0.002;
    EXPECT_TRUE(silentThenTone);
    std::lock_guard lock(failureMutex);
    EXPECT_TRUE(failures.empty());
}

} // namespace
} // namespace corvanel
