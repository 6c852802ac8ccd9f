#include "CorvanelKit/Capture/AudioChunk.h"
#include "Platform/Audio/HostTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvanel {
namespace {

using platform::AudioFormat;
using platform::HostTime;
using platform::PcmBuffer;

// Frame i of channel c holds c * 1000 + i.
std::shared_ptr<PcmBuffer> numbered(AudioFormat format, std::uint32_t frames) {
    auto buffer = std::make_shared<PcmBuffer>(format, frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t c = 0; c < format.channelCount; ++c)
        for (std::uint32_t i = 0; i < frames; ++i) {
            float value = static_cast<float>(c * 1000 + i);
            if (format.interleaved)
                buffer->channelData(0)[i * format.channelCount + c] = value;
            else
                buffer->channelData(c)[i] = value;
        }
    return buffer;
}

TEST(AudioChunkTest, LevelIsTheLoudestChannelsRmsCappedAtOne) {
    auto stereo = std::make_shared<PcmBuffer>(AudioFormat::float32(48000, 2, true), 4);
    stereo->setFrameLength(4);
    float* data = stereo->channelData(0);
    for (int i = 0; i < 4; ++i) {
        data[i * 2] = 0.1f;
        data[i * 2 + 1] = i % 2 ? 0.5f : -0.5f;
    }
    EXPECT_NEAR(AudioChunk::level(*stereo), 0.5, 1e-6);
    for (int i = 0; i < 8; ++i)
        data[i] = 3;
    EXPECT_EQ(AudioChunk::level(*stereo), 1.0f);
    stereo->setFrameLength(0);
    EXPECT_EQ(AudioChunk::level(*stereo), 0.0f);
}

TEST(AudioChunkTest, EndAndFramesBefore) {
    auto buffer = numbered(AudioFormat::float32(48000, 1, false), 4800);
    const std::uint64_t start = 5'000'000'000ull;
    EXPECT_EQ(AudioChunk::endHostTime(*buffer, start), start + HostTime::ticks(0.1));
    EXPECT_EQ(AudioChunk::framesBefore(start - 10, start, 4800, 48000), 0u);
    EXPECT_EQ(AudioChunk::framesBefore(start, start, 4800, 48000), 0u);
    EXPECT_EQ(AudioChunk::framesBefore(start + HostTime::ticks(0.05), start, 4800, 48000), 2400u);
    EXPECT_EQ(AudioChunk::framesBefore(start + HostTime::ticks(3), start, 4800, 48000), 4800u);
}

TEST(AudioChunkTest, TrimmedCopiesTheFramesOfTheWindowInEitherLayout) {
    const std::uint64_t start = 5'000'000'000ull;
    for (bool interleaved : {true, false}) {
        auto buffer = numbered(AudioFormat::float32(1000, 2, interleaved), 100);
        auto part = AudioChunk::trimmed(start + HostTime::ticks(0.010), start + HostTime::ticks(0.030), *buffer, start);
        ASSERT_TRUE(part);
        EXPECT_EQ(part->hostTime, start + HostTime::ticks(0.010));
        ASSERT_EQ(part->buffer->frameLength(), 20u);
        EXPECT_EQ(part->buffer->format(), buffer->format());
        const PcmBuffer& b = *part->buffer;
        auto sample = [&](std::uint32_t c, std::uint32_t i) {
            return interleaved ? b.channelData(0)[i * 2 + c] : b.channelData(c)[i];
        };
        EXPECT_EQ(sample(0, 0), 10);
        EXPECT_EQ(sample(1, 0), 1010);
        EXPECT_EQ(sample(0, 19), 29);
        EXPECT_EQ(sample(1, 19), 1029);
    }
    auto buffer = numbered(AudioFormat::float32(1000, 1, false), 100);
    // A window before the chunk starts at the chunk itself.
    auto head = AudioChunk::trimmed(start - HostTime::ticks(1), start + HostTime::ticks(0.005), *buffer, start);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->hostTime, start);
    EXPECT_EQ(head->buffer->frameLength(), 5u);
    // Less than one frame.
    EXPECT_FALSE(AudioChunk::trimmed(start + HostTime::ticks(0.0101), start + HostTime::ticks(0.0104), *buffer, start));
}

TEST(AudioChunkTest, SilenceOnlyForFloatFormatsAndWholeFrames) {
    auto silence = AudioChunk::silence(AudioFormat::float32(48000, 2, true), 7, 0.25);
    ASSERT_TRUE(silence);
    EXPECT_EQ(silence->hostTime, 7u);
    EXPECT_EQ(silence->buffer->frameLength(), 12000u);
    EXPECT_EQ(AudioChunk::level(*silence->buffer), 0.0f);
    EXPECT_FALSE(AudioChunk::silence(AudioFormat::float32(48000, 1, false), 7, 0));
    EXPECT_FALSE(AudioChunk::silence(AudioFormat::float32(48000, 1, false), 7, -1));
    AudioFormat int16{48000, 1, false, AudioFormat::SampleFormat::int16};
    EXPECT_FALSE(AudioChunk::silence(int16, 7, 1));
    EXPECT_FALSE(AudioChunk::silence(AudioFormat::float32(48000, 1, false), 7, 1e6)); // past 2^32 frames
}

} // namespace
} // namespace corvanel
