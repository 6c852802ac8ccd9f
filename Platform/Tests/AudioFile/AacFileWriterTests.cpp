#include "Platform/AudioFile/AacFileWriter.h"
#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/AudioFile/AudioFileReader.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

using namespace corvanel::platform;
using corvanel::test::TemporaryFolder;

namespace {

std::vector<float> decodedSamples(const std::filesystem::path& path, std::int64_t& length) {
    auto reader = AudioFileReader::open(path);
    length = reader->length();
    EXPECT_EQ(reader->info().formatID, "aac ");
    EXPECT_EQ(reader->info().sampleRate, 48000);
    EXPECT_EQ(reader->info().channels, 1);
    std::vector<float> samples(4096), all;
    while (std::size_t n = reader->readFloat(samples.data(), samples.size()))
        all.insert(all.end(), samples.begin(), samples.begin() + std::ptrdiff_t(n));
    return all;
}

} // namespace

// Whatever the blocks, the file plays exactly the samples written, from the first one: the encoder's
// priming is in the edit list, and the short last frame is not padded out.
TEST(AacFileWriter, PlaysWhatWasWrittenFromTheFirstSample) {
    TemporaryFolder folder;
    for (std::size_t count : {std::size_t(1000), std::size_t(48000 * 2 + 333)}) {
        std::vector<float> samples(count, 0.0f);
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = float(0.01 * std::sin(double(i) * 0.05));
        samples[500] = 0.8f; // a click
        const auto path = folder.path() / ("clip-" + std::to_string(count) + ".m4a");
        AacFileWriter writer(path, 48000, 48000);
        for (std::size_t at = 0; at < count; at += 777)
            writer.write(samples.data() + at, std::min<std::size_t>(777, count - at));
        writer.close();

        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::int64_t length = 0;
        const std::vector<float> decoded = decodedSamples(path, length);
        // The container's length is exact; decoding hands out the last frame whole.
        EXPECT_EQ(length, std::int64_t(count));
        EXPECT_GE(decoded.size(), count);
        EXPECT_LT(decoded.size(), count + 1024);
        const auto peak = std::max_element(decoded.begin(), decoded.end(),
                                           [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_NEAR(double(peak - decoded.begin()), 500, 2) << count;
    }
}

TEST(AacFileWriter, RefusesAnExistingFileAndWritesAfterClose) {
    TemporaryFolder folder;
    const auto taken = folder.path() / "taken.m4a";
    std::ofstream(taken) << "someone else's";
    EXPECT_THROW(AacFileWriter(taken, 48000, 48000), AudioFileError);
    std::ifstream in(taken);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "someone else's");

    const auto path = folder.path() / "closed.m4a";
    AacFileWriter writer(path, 48000, 48000);
    const float one = 0.1f;
    writer.write(&one, 1);
    writer.close();
    EXPECT_THROW(writer.write(&one, 1), AudioFileError);
    EXPECT_THROW(writer.close(), AudioFileError);
}
