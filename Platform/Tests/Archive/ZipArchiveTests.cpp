/*
 * Exercises the zip writer and reader on real files in a temporary folder that each test creates
 * and removes. The first test covers the round trip and the refusals to write or read; the second
 * covers the reader's limits, first on a sound archive and then on one whose headers are altered
 * byte by byte. Refusals arrive as ZipError.
 */
#include "Platform/Archive/ZipArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace corvanel::platform;

namespace {
struct Folder {
    std::filesystem::path path;
    Folder() {
        // mkdtemp replaces the six X's in place, so the pattern must be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "corvanel-zip-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
};
} // namespace

TEST(ZipArchive, WritesFilesThatReadBackAndLeavesNothingWhenItFails) {
    Folder folder;
    std::string big(200'000, 'x');
    // The temporary stream closes at the end of the statement, so the contents are on disk before
    // the archive is written.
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
    // The source never existed, so the write fails and `second` must not remain as a partial
    // archive.
    EXPECT_THROW(ZipArchive::write(second, {{"gone", folder.path / "gone.txt"}}), ZipError);
    EXPECT_FALSE(std::filesystem::exists(second));

    std::ofstream(folder.path / "not.zip") << "plain text";
    EXPECT_THROW(ZipArchive::read(folder.path / "not.zip"), ZipError);
}

// An archive from outside is held to its reader's limits before anything is inflated, and an entry whose data
// inflates past the size its headers give is stopped there rather than read whole.
TEST(ZipArchive, ReadingRefusesMoreEntriesOrBytesThanItsLimitsAndDataPastItsHeader) {
    Folder folder;
    std::ofstream(folder.path / "a.txt") << "first";
    std::ofstream(folder.path / "b.log") << std::string(200'000, 'x');
    const auto archive = folder.path / "two.zip";
    ZipArchive::write(archive, {{"a.txt", folder.path / "a.txt"}, {"b.log", folder.path / "b.log"}});
    struct Case {
        ZipArchive::ReadLimits limits;
        const char* says;
    };
    // Each case breaks one limit alone. The first allows ample bytes but one entry; the second
    // allows both entries but one byte less than their total, 5 + 200,000 = 200,005.
    for (const Case& c : {Case{{1, 1 << 20}, "holds 2 entries, more than the 1 it may"},
                          Case{{2, 200'004}, "inflate to more than the 200004 bytes"}}) {
        SCOPED_TRACE(c.says);
        try {
            ZipArchive::read(archive, c.limits);
            ADD_FAILURE() << "read";
        } catch (const ZipError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
    // Limits are inclusive: exactly two entries and 200,005 bytes still pass.
    EXPECT_EQ(ZipArchive::read(archive, {2, 200'005}).size(), 2u);

    // b.log's headers (local and central) made to say 1,000 bytes: what inflates past them is refused.
    std::string bytes;
    {
        std::ifstream in(archive, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // `sizeAt` is the offset of the uncompressed size from the signature; the name's length
    // follows 4 bytes later. The name starts at 22 + 8 = 30 in a local header and 24 + 22 = 46 in
    // a central one.
    auto patch = [&](const std::string& signature, std::size_t sizeAt) {
        for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1)) {
            const std::size_t nameLength = std::uint8_t(bytes[at + sizeAt + 4]) | std::uint8_t(bytes[at + sizeAt + 5]) << 8;
            const std::size_t nameAt = at + sizeAt + (signature[2] == '\1' ? 22 : 8);
            // Leaves a.txt's headers alone, and passes over signature bytes that turn up by chance
            // in other data.
            if (bytes.compare(nameAt, nameLength, "b.log") != 0)
                continue;
            const std::uint32_t size = 1000;
            // Zip numbers are little-endian: 1000 is written as E8 03 00 00.
            for (int i = 0; i < 4; ++i)
                bytes[at + sizeAt + std::size_t(i)] = char((size >> (8 * i)) & 0xff);
        }
    };
    patch(std::string("PK\3\4", 4), 22);
    patch(std::string("PK\1\2", 4), 24);
    const auto patched = folder.path / "patched.zip";
    std::ofstream(patched, std::ios::binary) << bytes;
    EXPECT_THROW(ZipArchive::read(patched), ZipError);
}
