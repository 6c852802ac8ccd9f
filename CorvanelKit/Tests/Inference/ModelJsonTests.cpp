/*
 * Checks that JSON files over the size bound are refused from their size alone, and that absent
 * files and folders raise FileError. Sparse files stand at the bound and one byte past it, so no
 * real data has to be written. The first test calls ModelJson directly; the second goes through
 * SafetensorsRepository and ReDimNetConfig, where the refusal must arrive as an InferenceError
 * that states the limit.
 */
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Diarization/ReDimNetConfig.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/ModelJson.h"
#include "CorvanelKit/Inference/SafetensorsRepository.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace corvanel {
namespace {

// A file of `size` bytes that takes no room: a hole, read as zeros.
void holeFile(const std::filesystem::path& path, std::uint64_t size) {
    // Opening for output creates the file or empties an old one, and the temporary stream closes
    // at the end of the statement. The resize then grows from length zero, so a second call on the
    // same path keeps nothing of the earlier contents.
    std::ofstream(path, std::ios::binary).flush();
    ASSERT_EQ(::truncate(path.c_str(), off_t(size)), 0);
}

TEST(ModelJson, aFilePastTheBoundIsRefusedBeforeItIsRead) {
    test::TemporaryFolder folder;
    const auto path = folder.path() / "config.json";
    std::ofstream(path, std::ios::binary) << R"({"hidden_size": 8})";
    EXPECT_EQ(ModelJson::parseFile(path), nlohmann::json({{"hidden_size", 8}}));

    holeFile(path, ModelJson::maxBytes);
    EXPECT_TRUE(ModelJson::readText(path)); // at the bound: read (and zeros are no JSON)
    // Text that is not JSON comes back as a discarded value, not as an exception, so a caller has
    // to test for it.
    EXPECT_TRUE(ModelJson::parseFile(path).is_discarded());

    // One byte past: refused from its size, so neither time nor memory grows with it.
    holeFile(path, ModelJson::maxBytes + 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(ModelJson::readText(path));
    EXPECT_TRUE(ModelJson::parseFile(path).is_discarded());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));

    try {
        ModelJson::readText(folder.path() / "absent.json");
        ADD_FAILURE() << "read";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::noSuchFile);
    }
    // A folder in place of a file must raise as well, not pass for empty text.
    EXPECT_THROW(ModelJson::readText(folder.path()), FileError);
}

TEST(ModelJson, readersOfModelFilesSayTheyAreTooLarge) {
    struct Row {
        const char* file;
        std::function<void(const std::filesystem::path& folder)> open;
    };
    const Row rows[] = {
        {"model.safetensors.index.json", [](const auto& folder) { SafetensorsRepository::open(folder); }},
        {"config.json", [](const auto& folder) { ReDimNetConfig::read(folder / "config.json"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        test::TemporaryFolder folder;
        holeFile(folder.path() / row.file, ModelJson::maxBytes + 1);
        try {
            row.open(folder.path());
            ADD_FAILURE() << "opened";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error.code(), InferenceError::Code::damagedFile);
            EXPECT_NE(std::string(error.what()).find("larger than 64 MiB"), std::string::npos)
                << error.what();
        }
    }
}

} // namespace
} // namespace corvanel
