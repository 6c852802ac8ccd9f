#include "CorvanelKit/Capture/AudioSampleLoader.h"
#include "CorvanelKit/Capture/SegmentedAudioWriter.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace corvanel {
namespace {

using platform::AudioFormat;
using platform::PcmBuffer;
using test::TemporaryFolder;

// One second a segment of a 440 Hz tone at 48 kHz.
std::vector<std::filesystem::path> writeTone(const std::filesystem::path& folder, int seconds) {
    SegmentedAudioWriter writer(folder, AudioFormat::float32(48000, 1, false), 1);
    PcmBuffer b(AudioFormat::float32(48000, 1, false), 4800);
    b.setFrameLength(4800);
    std::int64_t n = 0;
    for (int i = 0; i < seconds * 10; ++i) {
        for (std::uint32_t f = 0; f < 4800; ++f, ++n)
            b.channelData(0)[f] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * n / 48000.0));
        writer.write(b);
    }
    return writer.finish().segmentURLs;
}

TEST(AudioSampleLoaderTest, LoadsTheSegmentsInOrderAtSixteenKilohertz) {
    TemporaryFolder folder;
    auto urls = writeTone(folder.path(), 3);
    ASSERT_EQ(urls.size(), 3u);
    auto samples = AudioSampleLoader::samples(urls);
    EXPECT_NEAR(static_cast<double>(samples.size()), 48000.0, 16);
    double sum = 0;
    for (std::size_t i = 1000; i < samples.size() - 1000; ++i)
        sum += samples[i] * samples[i];
    EXPECT_NEAR(std::sqrt(sum / (samples.size() - 2000)), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_TRUE(AudioSampleLoader::samples({}).empty());
}

TEST(AudioSampleLoaderTest, ReadsExactlyTheUrlsItIsGivenGapsIncluded) {
    TemporaryFolder folder;
    auto urls = writeTone(folder.path(), 3);
    std::filesystem::rename(urls[1], folder.path() / "0005.caf");
    auto samples = AudioSampleLoader::samples({urls[0], folder.path() / "0005.caf"}, 48000);
    EXPECT_EQ(samples.size(), 96000u);
}

TEST(AudioSampleLoaderTest, AMissingOrDamagedSegmentEndsTheLoadNamingIt) {
    TemporaryFolder folder;
    auto urls = writeTone(folder.path(), 2);
    std::ofstream(folder.path() / "0002.caf") << "damaged";
    for (const auto& name : {"0002.caf", "0007.caf"}) {
        try {
            AudioSampleLoader::samples({urls[0], folder.path() / name});
            FAIL() << name;
        } catch (const AudioSampleLoader::LoadError& error) {
            EXPECT_EQ(error.code(), AudioSampleLoader::LoadError::Code::unreadableSegment);
            EXPECT_EQ(error.name(), name);
            EXPECT_FALSE(error.reason().empty());
        }
    }
    try {
        AudioSampleLoader::samples(urls, 0);
        FAIL();
    } catch (const AudioSampleLoader::LoadError& error) {
        EXPECT_EQ(error.code(), AudioSampleLoader::LoadError::Code::invalidFormat);
    }
}

} // namespace
} // namespace corvanel
