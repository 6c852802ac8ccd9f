#include "Platform/Archive/ZipArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace corvanel::platform;

namespace {
struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvanel-zip-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
};
} // namespace

TEST(ZipArchive, WritesFilesThatReadBackAndLeavesNothingWhenItFails) {
    Folder folder;
    std::string big(200'000, 'x');
    std::ofstream(folder.path / "a.txt") << "first";
    std::ofstream(folder.path / "b.log") << big;
    auto archive = folder.path / "out.zip";
    ZipArchive::write(archive, {{"a.txt", folder.path / "a.txt"}, {"Grüße.log", folder.path / "b.log"}});
    auto entries = ZipArchive::read(archive);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[0].contents, "first");
    EXPECT_EQ(entries[1].name, "Grüße.log");
    EXPECT_EQ(entries[1].contents, big);
    // Compressed, not stored.
    EXPECT_LT(std::filesystem::file_size(archive), 10'000u);

    // An existing file is never replaced, and a missing source leaves no archive.
    EXPECT_THROW(ZipArchive::write(archive, {}), ZipError);
    EXPECT_EQ(ZipArchive::read(archive).size(), 2u);
    auto second = folder.path / "second.zip";
    EXPECT_THROW(ZipArchive::write(second, {{"gone", folder.path / "gone.txt"}}), ZipError);
    EXPECT_FALSE(std::filesystem::exists(second));

    std::ofstream(folder.path / "not.zip") << "plain text";
    EXPECT_THROW(ZipArchive::read(folder.path / "not.zip"), ZipError);
}
