/*
 * Checks the conversion of audio buffers to a target format, and the counter that limits how much
 * live input may wait. A BufferConverter keeps its resampler between calls, so a stream is passed
 * through convert buffer by buffer and flush fetches the held tail at the end. Where no resampling
 * is needed nothing is held and flush returns nothing. Format pairs it cannot convert raise a
 * ConverterError.
 */
#include "CorvanelKit/Passes/BufferConverter.h"
#include "CorvanelKit/Passes/LiveInputBacklog.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvanel {
namespace {

using platform::AudioFormat;
using platform::PcmBuffer;

const AudioFormat mono16k = AudioFormat::float32(16000, 1, false);

// 48 kHz stereo, interleaved: a 300 Hz tone at 0.5 on the left, a louder 1 kHz one on the right.
std::shared_ptr<PcmBuffer> stereo(std::uint32_t frames, std::int64_t& n) {
    auto buffer = std::make_shared<PcmBuffer>(AudioFormat::float32(48000, 2, true), frames);
    buffer->setFrameLength(frames);
    // n runs on in the caller, so the tones continue in phase from one buffer to the next,
    // whatever the buffer length.
    for (std::uint32_t i = 0; i < frames; ++i, ++n) {
        // Interleaved samples share one block: channelData(0) holds the left channel at even
        // places and the right at odd ones.
        buffer->channelData(0)[i * 2] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 300 * n / 48000.0));
        buffer->channelData(0)[i * 2 + 1] = 0.9f * static_cast<float>(std::sin(2 * M_PI * 1000 * n / 48000.0));
    }
    return buffer;
}

TEST(BufferConverterTest, TurnsStereoAtFortyEightKilohertzIntoItsFirstChannelAtSixteen) {
    BufferConverter converter;
    std::int64_t n = 0;
    std::vector<float> out;
    for (int i = 0; i < 10; ++i) {
        auto converted = converter.convert(stereo(4800, n), mono16k);
        EXPECT_EQ(converted->format(), mono16k);
        EXPECT_LE(converted->frameLength(), converted->frameCapacity());
        // 4800 frames at 48 kHz become 1600 at 16 kHz; the capacity must leave at least 16 more,
        // as a call need not return exactly its own share.
        EXPECT_GE(converted->frameCapacity(), 1616u);
        out.insert(out.end(), converted->channelData(0), converted->channelData(0) + converted->frameLength());
    }
    // Ten buffers of 4800 frames are one second, so 16000 frames are due. The resampler still
    // holds the last of them until it is flushed.
    auto rest = converter.flush(mono16k);
    ASSERT_TRUE(rest);
    out.insert(out.end(), (*rest)->channelData(0), (*rest)->channelData(0) + (*rest)->frameLength());
    EXPECT_NEAR(static_cast<double>(out.size()), 16000.0, 2);
    EXPECT_FALSE(converter.flush(mono16k)); // drained
    // The left channel only: its level and its 300 Hz, resampled without a seam between buffers.
    double sum = 0;
    int crossings = 0;
    // Leaves out 50 ms at either end, where the resampler starts and runs out. The 14400 samples
    // left are 0.9 s.
    for (std::size_t i = 800; i < 15200; ++i) {
        sum += out[i] * out[i];
        crossings += (out[i - 1] < 0) != (out[i] < 0);
    }
    // A sine of amplitude 0.5 has an RMS of about 0.354. An average of both channels would give
    // about 0.364, outside the tolerance.
    EXPECT_NEAR(std::sqrt(sum / 14400), 0.5 / std::sqrt(2.0), 0.005);
    // Two sign changes make a period: 540 crossings / 2 / 0.9 s = 300 Hz.
    EXPECT_NEAR(crossings / 2.0 / 0.9, 300, 3);
}

TEST(BufferConverterTest, PassesABufferAlreadyInTheTargetFormatThrough) {
    BufferConverter converter;
    auto buffer = std::make_shared<PcmBuffer>(mono16k, 10);
    // Compares the pointers: the very same buffer comes back, not a copy.
    EXPECT_EQ(converter.convert(buffer, mono16k), buffer);
    EXPECT_FALSE(converter.flush(mono16k));
}

TEST(BufferConverterTest, SpreadsMonoOverStereoAndChangesTheLayoutAtTheSameRate) {
    BufferConverter converter;
    auto mono = std::make_shared<PcmBuffer>(AudioFormat::float32(48000, 1, false), 3);
    mono->setFrameLength(3);
    mono->channelData(0)[0] = 0.1f, mono->channelData(0)[1] = 0.2f, mono->channelData(0)[2] = 0.3f;
    const AudioFormat target = AudioFormat::float32(48000, 2, true);
    auto out = converter.convert(mono, target);
    ASSERT_EQ(out->frameLength(), 3u);
    // Three frames of two channels are six values in one block. They can be compared exactly
    // because equal rates need no resampling.
    EXPECT_EQ(std::vector<float>(out->channelData(0), out->channelData(0) + 6),
              (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f}));
    EXPECT_FALSE(converter.flush(target)); // nothing held without a resampler
}

TEST(BufferConverterTest, NamesBothFormatsWhenItHasNoConverter) {
    BufferConverter converter;
    auto three = std::make_shared<PcmBuffer>(AudioFormat::float32(48000, 3, false), 4);
    const AudioFormat stereo = AudioFormat::float32(16000, 2, true);
    // The second attempt shows that a failure leaves nothing behind that would let the same pair
    // through.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            converter.convert(three, stereo);
            FAIL();
        } catch (const BufferConverter::ConverterError& error) {
            EXPECT_EQ(error.code(), 1);
            EXPECT_STREQ(error.what(), "No converter for 3 ch, 48000 Hz, Float32 → 2 ch, 16000 Hz, Float32, interleaved");
        }
    }
    // Rate and channel count match the source; the sample format alone is enough for a refusal.
    AudioFormat int16{16000, 1, false, AudioFormat::SampleFormat::int16};
    auto mono = std::make_shared<PcmBuffer>(mono16k, 4);
    try {
        converter.convert(mono, int16);
        FAIL();
    } catch (const BufferConverter::ConverterError& error) {
        EXPECT_EQ(error.code(), 1);
    }
}

// The refused 0.6 must not be counted: 1.5 + 0.5 then reaches the limit of 2 exactly and is still
// admitted. NaN is refused even with nothing waiting, which a bare "sum > limit" test would miss,
// as comparisons with NaN are false.
TEST(LiveInputBacklogTest, AdmitsUpToItsLimitAndNeverCountsBelowZero) {
    LiveInputBacklog backlog(2);
    EXPECT_TRUE(backlog.admit(1.5));
    EXPECT_FALSE(backlog.admit(0.6));
    EXPECT_TRUE(backlog.admit(0.5));
    EXPECT_EQ(backlog.waiting(), 2);
    backlog.release(3);
    EXPECT_EQ(backlog.waiting(), 0);
    EXPECT_FALSE(backlog.admit(std::nan("")));
}

} // namespace
} // namespace corvanel
