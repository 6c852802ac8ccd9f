/*
 * Checks the life of a sample file: it is made by the first block that holds samples, grows block
 * by block and takes no more after it is closed.
 */
#include "CorvanelKit/Passes/SampleFileWriter.h"

#include "CorvanelKit/Capture/AudioSampleLoader.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "Platform/AudioFile/AudioFileError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvanel {
namespace {

// Two kinds of empty write and a close leave the disk untouched, so a run without samples leaves
// no empty file behind.
TEST(SampleFileWriter, EmptyRunsMakeNoFile) {
    test::TemporaryFolder folder;
    SampleFileWriter writer(folder.path() / "echo.caf");
    writer.write({});
    writer.write(std::span<const float>());
    writer.close();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "echo.caf"));
}

TEST(SampleFileWriter, KeepsEveryBlockInOrderInAPrivateFile) {
    test::TemporaryFolder folder;
    const auto url = folder.path() / "echo.caf";
    std::vector<float> all;
    {
        SampleFileWriter writer(url);
        // A first block, a longer one, a shorter one after it.
        for (std::size_t length : {std::size_t(100), std::size_t(64000), std::size_t(7)}) {
            std::vector<float> block(length);
            // The samples climb from -0.3 to 0.34106 over all 64107, without repeating, so a lost,
            // doubled or swapped block breaks the comparison.
            for (std::size_t i = 0; i < length; ++i)
                block[i] = float(all.size() + i) / 100000.0f - 0.3f;
            writer.write(block);
            all.insert(all.end(), block.begin(), block.end());
        }
        writer.close();
        writer.close(); // a second close does nothing
        EXPECT_THROW(writer.write(all), std::logic_error);
    }
    EXPECT_EQ(AudioSampleLoader::samples({url}, 16000), all);
    struct stat info {};
    ASSERT_EQ(::stat(url.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SampleFileWriter, AFileThatCannotBeMadeFailsTheWrite) {
    test::TemporaryFolder folder;
    // The folder does not exist, yet constructing the writer is expected to succeed: the failure
    // belongs to the first write.
    SampleFileWriter writer(folder.path() / "missing" / "echo.caf");
    const std::vector<float> block(10, 0.5f);
    EXPECT_THROW(writer.write(block), platform::AudioFileError);
}

} // namespace
} // namespace corvanel
