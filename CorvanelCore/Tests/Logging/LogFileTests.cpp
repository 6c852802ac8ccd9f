#include "CorvanelCore/Logging/LogFile.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvanel {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A sparse file of the given size, so a test can stand at the rotation edge without writing megabytes.
void makeFileOfSize(const fs::path& path, std::int64_t size) {
    std::ofstream(path, std::ios::binary) << "";
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

mode_t permissions(const fs::path& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(LogFileTests, FirstLineCreatesPrivateFoldersAndTheFile) {
    test::TemporaryFolder folder;
    fs::path target = folder.path() / "Support" / "Corvanel" / "debug.log";
    LogFile file;
    file.append("[2025-03-04 09:05:07.123] hello\n", target);

    EXPECT_EQ(contentsOf(target), "[2025-03-04 09:05:07.123] hello\n");
    EXPECT_EQ(file.size(), 32);
    EXPECT_EQ(permissions(target), 0600u);
    EXPECT_EQ(permissions(target.parent_path()), 0700u);
    EXPECT_EQ(permissions(target.parent_path().parent_path()), 0700u);
    EXPECT_EQ(LogFile::previousGeneration(target), folder.path() / "Support" / "Corvanel" / "debug.1.log");
}

struct RotationCase {
    const char* name;
    std::int64_t existing;           // bytes already in debug.log before the first line
    std::vector<std::int64_t> lines; // sizes of the lines appended, in order
    std::int64_t currentSize;        // debug.log afterwards
    std::int64_t previousSize;       // debug.1.log afterwards; -1 when it keeps the older generation
};

TEST(LogFileTests, MovesAsideOnlyWhenALineWouldPassTheLimit) {
    const std::vector<RotationCase> cases = {
        {"reaching the limit exactly stays", 4'999'990, {10}, 5'000'000, -1},
        {"one byte past the limit moves aside", 4'999'990, {11}, 11, 4'999'990},
        {"sizes add up in memory between lines", 4'999'980, {10, 10, 1}, 1, 5'000'000},
        {"an empty file takes any line", 0, {5'000'001}, 5'000'001, -1},
        {"a full file takes no more", 5'000'000, {1, 2}, 3, 5'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        fs::path target = folder.path() / "debug.log";
        fs::path previous = folder.path() / "debug.1.log";
        std::ofstream(previous, std::ios::binary) << "older generation";
        makeFileOfSize(target, c.existing);

        LogFile file;
        std::string last;
        for (std::int64_t size : c.lines) {
            last = std::string(static_cast<std::size_t>(size - 1), 'x') + "\n";
            file.append(last, target);
        }
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(target)), c.currentSize);
        EXPECT_EQ(file.size(), c.currentSize);
        if (c.previousSize < 0) {
            EXPECT_EQ(contentsOf(previous), "older generation");
        } else {
            EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(previous)), c.previousSize);
        }
        // The line that crossed the limit is whole, at the end of the current file.
        std::string current = contentsOf(target);
        EXPECT_EQ(current.substr(current.size() - last.size()), last);
    }
}

TEST(LogFileTests, StartsANewFileWhenItsFileIsDeletedOrMovedAway) {
    test::TemporaryFolder folder;
    fs::path target = folder.path() / "debug.log";
    LogFile file;
    file.append("first\n", target);

    fs::remove(target);
    file.append("after delete\n", target);
    EXPECT_EQ(contentsOf(target), "after delete\n");

    fs::rename(target, folder.path() / "moved.log");
    file.append("after move\n", target);
    EXPECT_EQ(contentsOf(target), "after move\n");
    EXPECT_EQ(contentsOf(folder.path() / "moved.log"), "after delete\n");
    EXPECT_EQ(file.size(), 11);
}

TEST(LogFileTests, FollowsANewTarget) {
    test::TemporaryFolder folder;
    LogFile file;
    file.append("one\n", folder.path() / "a" / "debug.log");
    file.append("two\n", folder.path() / "b" / "debug.log");
    EXPECT_EQ(contentsOf(folder.path() / "a" / "debug.log"), "one\n");
    EXPECT_EQ(contentsOf(folder.path() / "b" / "debug.log"), "two\n");
    EXPECT_EQ(file.url(), folder.path() / "b" / "debug.log");
}

TEST(LogFileTests, FailuresDropOrKeepLinesAndAreRetriedWithTheNextLine) {
    test::TemporaryFolder folder;
    LogFile file;

    // A file where the log's folder should be: the line is dropped, and the next line tries again.
    fs::path blocked = folder.path() / "blocked";
    std::ofstream(blocked) << "not a folder";
    file.append("dropped\n", blocked / "debug.log");
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.url(), blocked / "debug.log");
    fs::remove(blocked);
    file.append("kept\n", blocked / "debug.log");
    EXPECT_EQ(contentsOf(blocked / "debug.log"), "kept\n");

    // A move aside that fails leaves the full file in place and still takes the line.
    fs::path target = folder.path() / "debug.log";
    fs::path previous = folder.path() / "debug.1.log";
    fs::create_directory(previous);
    std::ofstream(previous / "in the way") << "x";
    makeFileOfSize(target, 4'999'995);
    file.append("0123456789", target);
    EXPECT_EQ(fs::file_size(target), 5'000'005u);
    EXPECT_EQ(contentsOf(target).substr(4'999'995), "0123456789");

    // Once the way is clear, the next line moves the file aside.
    fs::remove_all(previous);
    file.append("fresh\n", target);
    EXPECT_EQ(fs::file_size(previous), 5'000'005u);
    EXPECT_EQ(contentsOf(target), "fresh\n");

    // An empty target, as when no safe place is known, drops the line without touching the file.
    file.append("nowhere\n", {});
    EXPECT_EQ(contentsOf(target), "fresh\n");
}

} // namespace
} // namespace corvanel
