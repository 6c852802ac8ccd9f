#include "CorvanelKit/Capture/MicrophoneCapture.h"
#include "CorvanelKit/Tests/Capture/FakeSoundServer.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "Platform/Audio/HostTime.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using platform::AudioFormat;
using platform::HostTime;
using platform::PcmBuffer;
using platform::SoundServer;
using platform::SoundServerError;
using Code = MicrophoneCapture::MicError::Code;

// The microphone over a fake server; the test calls the capture's handlers as the server's thread would.
class MicrophoneCaptureTest : public ::testing::Test {
protected:
    struct Chunk {
        std::shared_ptr<PcmBuffer> buffer;
        std::uint64_t hostTime;
    };

    void start(std::optional<AudioFormat> format = std::nullopt) {
        mic.start(
            format, [this](std::shared_ptr<PcmBuffer> buffer, std::uint64_t host) { chunks.push_back({buffer, host}); },
            [this] { ++changes; }, [this](const std::string& message) { failures.push_back(message); });
    }

    // `frames` frames of the input's channels, channel c holding (c + 1) / 10.
    void deliver(std::uint32_t frames, std::uint64_t host, std::optional<double> sampleTime = std::nullopt) {
        const std::uint32_t channels = server->latest()->device.format.channelCount;
        std::vector<float> samples(frames * channels);
        for (std::uint32_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(i % channels + 1) / 10;
        server->cycle(samples, channels, host, sampleTime);
    }

    test::LogLines log;
    std::shared_ptr<test::FakeSoundServer> server = std::make_shared<test::FakeSoundServer>();
    MicrophoneCapture mic{server};
    std::vector<Chunk> chunks;
    std::vector<std::string> failures;
    int changes = 0;
    const std::uint64_t host = 7'000'000'000'000ull;
};

TEST_F(MicrophoneCaptureTest, DeliversTheFirstChannelOfAStereoInput) {
    server->input.format = AudioFormat::float32(48000, 2, true);
    start();
    EXPECT_EQ(mic.format(), AudioFormat::float32(48000, 1, false));
    EXPECT_FALSE(log.starting("mic: raw capture (48000.0Hz/2ch)").empty());
    deliver(4096, host);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].hostTime, host);
    EXPECT_EQ(chunks[0].buffer->frameLength(), 4096u);
    EXPECT_EQ(chunks[0].buffer->format().channelCount, 1u);
    for (std::uint32_t i = 0; i < 4096; ++i)
        ASSERT_FLOAT_EQ(chunks[0].buffer->channelData(0)[i], 0.1f);
}

TEST_F(MicrophoneCaptureTest, AnInputAtAnotherRateIsResampledToTheTrack) {
    server->input.format = AudioFormat::float32(44100, 1, false);
    start(AudioFormat::float32(48000, 1, false));
    long frames = 0;
    for (int i = 0; i < 20; ++i)
        deliver(4410, host + HostTime::ticks(i * 0.1));
    for (const Chunk& chunk : chunks) {
        EXPECT_EQ(chunk.buffer->format().sampleRate, 48000);
        frames += chunk.buffer->frameLength();
    }
    // Two seconds of input; the filter holds back a little at the start.
    EXPECT_NEAR(frames, 96000, 1000);
    EXPECT_NEAR(chunks.back().buffer->channelData(0)[0], 0.1f, 0.01f);
}

TEST_F(MicrophoneCaptureTest, AnInputChangeOfUpToTenSecondsIsBridgedWithSilence) {
    struct Row {
        const char* name;
        double away;
        std::uint32_t silence; // 0: none
        const char* logged;
    };
    for (const Row& row : {Row{"0.4 s", 0.4, 19200, "mic: 0.40 s while the input changed, kept as silence"},
                           Row{"12 s", 12, 0, "mic: 12.0 s without the input — too long to fill with silence"}}) {
        SCOPED_TRACE(row.name);
        chunks.clear();
        start();
        deliver(4800, host);
        const std::uint64_t end = host + HostTime::ticks(0.1);

        server->latest()->running = false;
        server->latest()->handlers.onEnded(false);
        EXPECT_EQ(changes, 1);
        server->input.format = AudioFormat::float32(44100, 1, false);
        EXPECT_TRUE(mic.restartAfterInputChange());
        EXPECT_FALSE(log.starting("mic: input changed to 44100.0Hz/1ch — capturing again").empty());
        deliver(4410, end + HostTime::ticks(row.away));

        EXPECT_FALSE(log.starting(row.logged).empty());
        if (row.silence) {
            ASSERT_EQ(chunks.size(), 3u);
            EXPECT_EQ(chunks[1].hostTime, end);
            EXPECT_EQ(chunks[1].buffer->frameLength(), row.silence);
            EXPECT_EQ(chunks[1].buffer->channelData(0)[0], 0.0f);
        } else {
            ASSERT_EQ(chunks.size(), 2u);
        }
        // The track keeps its rate: the new input is resampled.
        EXPECT_EQ(chunks.back().buffer->format().sampleRate, 48000);
        EXPECT_EQ(chunks.back().hostTime, end + HostTime::ticks(row.away));
        mic.stop();
        changes = 0;
        server->input.format = AudioFormat::float32(48000, 1, false);
    }
}

TEST_F(MicrophoneCaptureTest, AChangeWhileTheCaptureRunsOnlyLogsUnlessTheDefaultInputChanged) {
    start();
    server->latest()->handlers.onMoved();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(mic.restartAfterInputChange());
    EXPECT_FALSE(log.starting("mic: input changed, capture still running").empty());
    EXPECT_EQ(server->captureCount(), 1u);

    server->send(SoundServer::Event::defaultInputChanged);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(mic.restartAfterInputChange());
    EXPECT_EQ(server->captureCount(), 2u);
}

TEST_F(MicrophoneCaptureTest, ABufferThatCannotBeCopiedFailsTheStreamOnce) {
    start();
    server->cycle({}, 1, host);
    deliver(480, host + HostTime::ticks(0.01));
    server->cycle({}, 1, host);
    EXPECT_EQ(failures, std::vector<std::string>{"Corvanel could not copy a microphone audio buffer."});
    EXPECT_TRUE(chunks.empty());
}

TEST_F(MicrophoneCaptureTest, NoUsableInputIsReportedAndLeavesNothingRunning) {
    struct Row {
        const char* name;
        std::optional<SoundServerError> error;
        AudioFormat input;
        std::optional<AudioFormat> track;
    };
    const std::vector<Row> rows = {
        {"no default input", SoundServerError(SoundServerError::Code::noDevice, "pa_context_get_server_info", 5, "none"),
         AudioFormat::float32(48000, 1, false), std::nullopt},
        {"no rate", std::nullopt, AudioFormat::float32(0, 1, false), std::nullopt},
        {"no channels", std::nullopt, AudioFormat::float32(48000, 0, false), std::nullopt},
        {"a stereo track", std::nullopt, AudioFormat::float32(48000, 1, false), AudioFormat::float32(48000, 2, false)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.error)
            server->deviceErrors.push_back(*row.error);
        server->input.format = row.input;
        try {
            start(row.track);
            FAIL() << "expected an error";
        } catch (const MicrophoneCapture::MicError& error) {
            EXPECT_EQ(error.code(), Code::noUsableInput);
            EXPECT_EQ(error.message(), "No usable microphone input is available. Connect or select a microphone in "
                                       "Settings → Sound → Input, then try again.");
        }
        EXPECT_EQ(server->captureCount(), 0u);
        EXPECT_EQ(server->listenerCount(), 0u);
        EXPECT_FALSE(mic.format());
    }
}

TEST_F(MicrophoneCaptureTest, TheStopLineCountsSkipsAcrossEveryInput) {
    start();
    deliver(512, host, 0);
    deliver(512, host + HostTime::ticks(512 / 48000.0), 1024); // 512 frames too far
    server->latest()->running = false;
    ASSERT_TRUE(mic.restartAfterInputChange());
    deliver(512, host + HostTime::ticks(0.5), 90000); // a new input's clock: not a skip
    deliver(512, host + HostTime::ticks(0.5 + 512 / 48000.0), 90512);
    mic.stop();
    EXPECT_FALSE(log.starting("mic: stopped — its sample clock skipped 1 times, the largest 10.7 ms").empty());
    EXPECT_EQ(server->listenerCount(), 0u);
}

TEST_F(MicrophoneCaptureTest, AccessIsRefusedOnlyByARefusingServer) {
    EXPECT_TRUE(mic.requestAccess());
    server->deviceErrors.push_back(SoundServerError(SoundServerError::Code::accessDenied, "pa_context_connect", 1, "no"));
    EXPECT_FALSE(mic.requestAccess());
    EXPECT_EQ(MicrophoneCapture::MicError(Code::permissionDenied).message(),
              "Microphone permission was denied. Allow Corvanel to use the microphone in Settings → Sound → Input.");
    EXPECT_EQ(MicrophoneCapture::restartDelays().size(), 5u);
    EXPECT_EQ(MicrophoneCapture::restartDelays().back(), std::chrono::seconds(2));
}

} // namespace
} // namespace corvanel
