/*
 * Tests EncryptedFile end to end against real files in a temporary folder: encryption to disk,
 * decryption to memory, to a file and to a chunk sink, and the error each kind of damage gives.
 * Most tests encrypt a generated plaintext through the fixture, change the file's bytes, name or
 * key, and compare the error or the decrypted bytes. The layout they rely on is a 71-byte header
 * followed by sealed chunks, each 16 bytes longer than its plaintext. Other tests cover what stays
 * on disk after success and failure: file modes, replaced destinations and partial files.
 */
#include "CorvanelSync/Encryption/EncryptedFile.h"

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelSync/Tests/Encryption/FormatTestSupport.h"
#include "Platform/Crypto/Sha256.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanel;
using namespace corvanel::test;
using Code = SyncCryptoError::Code;
namespace fs = std::filesystem;

namespace {

// Decryption must be given the same name that was used to encrypt, so tests share this one and
// vary it to provoke a failure.
const std::string trackName = "track.3F2A9C4E-7B1D-4E8A-9F6C-2D5B8E1A4C7F.microphone.0";

// Returns void because ASSERT_TRUE can only be used in a void function. A failed write ends this
// helper, not the test that called it.
void writeFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// A file that can't be opened reads as an empty vector, so tests that care about existence check
// it separately.
std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mask drops the file type bits but keeps setuid, setgid and sticky along with the
// permissions, so a comparison with 0600 also fails if one of those is set.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Header, plaintext and a 16-byte tag per chunk, with the chunk count rounded up. An empty
// plaintext still has one chunk, hence the max. For 2,100 bytes in 1,024-byte chunks that is 3
// chunks and 71 + 2100 + 48 = 2,219 bytes.
std::uint64_t fileSizeFor(std::uint64_t plaintext, std::uint64_t chunk) {
    return 71 + plaintext + 16 * std::max<std::uint64_t>(1, (plaintext + chunk - 1) / chunk);
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder and a
// fresh random key, and fixed names such as "plain" can't clash between tests.
class EncryptedFileTest : public ::testing::Test {
protected:
    fs::path at(const std::string& name) const { return folder_.path() / name; }

    // Encrypts `plaintext` from a source file of its own and returns the encrypted file's path.
    fs::path encrypted(std::span<const std::uint8_t> plaintext, std::uint32_t chunk = 1024,
                       const std::string& name = "file.cvf") {
        // Overwrites "plain" on each call, so a test that needs its own source there must write it
        // after calling this.
        writeFile(at("plain"), plaintext);
        EncryptedFile::encrypt(at("plain"), std::nullopt, at(name), key_, trackName, chunk);
        return at(name);
    }

    // Returns the error from decrypting these bytes under the fixture's key. If decryption
    // succeeds, cryptoErrorOf records a test failure and the result is empty.
    std::optional<SyncCryptoError> decryptError(const std::vector<std::uint8_t>& file,
                                                const std::string& name = trackName) {
        writeFile(at("probe.cvf"), file);
        return cryptoErrorOf([&] { EncryptedFile::decryptedData(at("probe.cvf"), key_, name); });
    }

    TemporaryFolder folder_;
    LibraryKey key_ = LibraryKey::generate();
};

} // namespace

// Fixing the random draws makes encryption deterministic, so its output can be compared byte for
// byte with the stored vectors, and then opened again by each reading method.
TEST_F(EncryptedFileTest, WritesAndOpensTheIndependentVectors) {
    auto formats = formatVectors();
    LibraryKey key = vectorKey(formats);
    ASSERT_EQ(formats["encryptedFiles"].size(), 6u);
    for (const auto& c : formats["encryptedFiles"]) {
        std::string name = c["name"];
        SCOPED_TRACE(name);
        auto plaintext = pattern(c["plaintextSize"]);
        writeFile(at("plain"), plaintext);
        // The draws must be requested in this order and with these sizes: the file key first, then
        // the nonce prefix. Any other request fails the test inside fixedRandom.
        auto summary = EncryptedFile::encrypt(
            at("plain"), std::nullopt, at("out.cvf"), key, name, c["chunkSize"].get<std::uint32_t>(),
            fixedRandom({hexField(c, "fileKey"), hexField(c, "noncePrefix")}));
        auto file = readFile(at("out.cvf"));
        ASSERT_EQ(file.size(), c["fileSize"].get<std::size_t>());
        EXPECT_EQ(toHex(platform::Sha256::of(file)), c["fileSHA256"]);
        // Not every vector has to carry the whole file; the size and hash checks above cover those
        // that don't.
        if (c.contains("file")) {
            EXPECT_EQ(toHex(file), c["file"]);
        }
        // The digest takes the name as well as the 71 header bytes, which ties a header to the
        // name it was written under.
        EXPECT_EQ(toHex(EncryptedFile::headerDigest(std::span(file).first(71), name)), c["headerDigest"]);
        EXPECT_EQ(summary.plaintextSize, plaintext.size());
        EXPECT_EQ(toHex(summary.sha256), c["plaintextSHA256"]);

        EXPECT_EQ(EncryptedFile::decryptedData(at("out.cvf"), key, name), plaintext);
        // Summaries describe the plaintext, so decryption must return the same one that encryption
        // did.
        EXPECT_EQ(EncryptedFile::decrypt(at("out.cvf"), at("back"), key, name), summary);
        EXPECT_EQ(readFile(at("back")), plaintext);
        EXPECT_EQ(EncryptedFile::keyID(at("out.cvf")), key.id());

        // From memory, the same file.
        EXPECT_EQ(EncryptedFile::encryptScratch(plaintext, at("scratch.cvf"), key, name,
                                                c["chunkSize"].get<std::uint32_t>(),
                                                fixedRandom({hexField(c, "fileKey"), hexField(c, "noncePrefix")})),
                  summary);
        EXPECT_EQ(readFile(at("scratch.cvf")), file);
        EXPECT_EQ(modeOf(at("scratch.cvf")), 0600u);
        EXPECT_FALSE(fs::exists(EncryptedFile::partialPath(at("scratch.cvf"))));
    }
}

// The sizes sit on both sides of chunk boundaries. With 1,024-byte chunks, 0 bytes gives one empty
// chunk, 1,024 gives one full chunk, 1,025 gives 1,024 and 1, and 2,048 gives two full chunks with
// no empty one after them.
TEST_F(EncryptedFileTest, ChunksFollowTheSizeAndTheSinkGetsOneAtATime) {
    struct Case {
        std::size_t size;
        std::uint32_t chunk;
    } cases[] = {{0, 1024},
                 {1, 1024},
                 {1023, 1024},
                 {1024, 1024},
                 {1025, 1024},
                 {3000, 1024},
                 {2048, 1024},
                 {1048576, EncryptedFile::defaultChunkSize},
                 {1048577, EncryptedFile::defaultChunkSize}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto plaintext = pattern(c.size);
        auto path = encrypted(plaintext, c.chunk);
        EXPECT_EQ(fs::file_size(path), fileSizeFor(c.size, c.chunk));

        // Recording the length of each call shows how the data was split, which the joined bytes
        // alone would hide.
        std::vector<std::size_t> calls;
        std::vector<std::uint8_t> received;
        auto summary =
            EncryptedFile::decryptChunks(path, key_, trackName, [&](std::span<const std::uint8_t> chunk) {
                calls.push_back(chunk.size());
                received.insert(received.end(), chunk.begin(), chunk.end());
            });
        EXPECT_EQ(received, plaintext);
        EXPECT_EQ(summary, (EncryptedFile::Summary{static_cast<std::int64_t>(c.size),
                                                   platform::Sha256::of(plaintext)}));
        std::size_t expectedCalls = std::max<std::size_t>(1, (c.size + c.chunk - 1) / c.chunk);
        ASSERT_EQ(calls.size(), expectedCalls);
        // All chunks but the last must be full. Writing i + 1 < size() avoids subtracting from an
        // unsigned size.
        for (std::size_t i = 0; i + 1 < calls.size(); ++i)
            EXPECT_EQ(calls[i], c.chunk);
        // The last chunk holds what remains: for 3,000 bytes, 3000 - 2 * 1024 = 952. For an empty
        // plaintext the one call gets 0 bytes.
        EXPECT_EQ(calls.back(), c.size - (expectedCalls - 1) * c.chunk);
    }
}

// Ranges are half-open, so {4999, 5000} is the single last byte. Empty ranges are valid, even at
// the very end of the source, and encrypt to a file that decrypts to nothing.
TEST_F(EncryptedFileTest, EncryptsExactlyTheGivenRange) {
    auto source = pattern(5000);
    writeFile(at("plain"), source);
    using Range = EncryptedFile::ByteRange;
    struct Case {
        std::optional<Range> range;
        std::size_t from, to;
    } cases[] = {
        {std::nullopt, 0, 5000},         {Range{1000, 3000}, 1000, 3000}, {Range{0, 5000}, 0, 5000},
        {Range{4999, 5000}, 4999, 5000}, {Range{2500, 2500}, 2500, 2500}, {Range{5000, 5000}, 5000, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "-" + std::to_string(c.to));
        auto summary = EncryptedFile::encrypt(at("plain"), c.range, at("out.cvf"), key_, trackName, 1024);
        std::vector<std::uint8_t> span(source.begin() + c.from, source.begin() + c.to);
        EXPECT_EQ(summary.plaintextSize, c.to - c.from);
        EXPECT_EQ(summary.sha256, platform::Sha256::of(span));
        EXPECT_EQ(EncryptedFile::decryptedData(at("out.cvf"), key_, trackName), span);
    }
    // One range ends past the 5,000-byte source, one starts below zero and one is reversed. Each
    // must be refused without leaving a destination or a partial file.
    for (Range bad : {Range{0, 5001}, Range{-1, 10}, Range{30, 20}}) {
        SCOPED_TRACE(std::to_string(bad.lowerBound) + "-" + std::to_string(bad.upperBound));
        EXPECT_EQ(
            cryptoErrorOf([&] { EncryptedFile::encrypt(at("plain"), bad, at("bad.cvf"), key_, trackName); }),
            SyncCryptoError::malformed());
        EXPECT_FALSE(fs::exists(at("bad.cvf")));
        EXPECT_FALSE(fs::exists(at("bad.cvf.partial")));
    }
}

TEST_F(EncryptedFileTest, EachFlippedByteOfAThreeChunkFileGivesTheErrorOfItsField) {
    auto path = encrypted(pattern(2100));
    auto file = readFile(path);
    ASSERT_EQ(file.size(), 71u + 2100 + 3 * 16);
    // One byte at a time is changed in place and put back, which keeps the 2,219 rounds quick.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // This index hides the fixture's at() inside the loop, which is why the body uses path and fd.
    for (std::size_t at = 0; at < file.size(); ++at) {
        std::uint8_t flipped = file[at] ^ 0x04;
        ASSERT_EQ(::pwrite(fd, &flipped, 1, static_cast<off_t>(at)), 1);
        auto error = cryptoErrorOf([&] { EncryptedFile::decryptedData(path, key_, trackName); });
        // The original byte goes back before any check runs, so each round differs from the good
        // file in exactly one byte.
        ASSERT_EQ(::pwrite(fd, &file[at], 1, static_cast<off_t>(at)), 1);
        ASSERT_TRUE(error) << at;
        if (at < 4) {
            // Bytes 0 to 3 are the magic, and a wrong one means this isn't such a file at all.
            EXPECT_EQ(*error, SyncCryptoError::malformed()) << at;
        } else if (at < 20) {
            // Bytes 4 to 19 are the key identifier. The error must carry the identifier as it now
            // stands in the file, so the expected value is read from a changed copy.
            auto changed = file;
            changed[at] = flipped;
            EXPECT_EQ(*error, SyncCryptoError::unknownKey(
                                  *LibraryKey::identifierFromBytes(std::span(changed).subspan(4, 16))))
                << at;
        } else if (at >= 60 && at < 64) {
            // Bytes 60 to 63 hold the chunk size, here 1024 or 00 00 04 00. Flipping 0x04 in byte
            // 60 gives 67,109,888, above the limit, and in byte 62 gives 0, so both are malformed.
            // In bytes 61 and 63 it gives 263,168 and 1,028, which are within the limits and fail
            // authentication instead.
            EXPECT_TRUE(error->code() == Code::malformed || error->code() == Code::authenticationFailed)
                << at;
        } else {
            EXPECT_EQ(*error, SyncCryptoError::authenticationFailed()) << at;
        }
    }
    ::close(fd);
    // Opening the file once more proves that each byte was restored and that the failures came
    // from the flips.
    EXPECT_EQ(EncryptedFile::decryptedData(path, key_, trackName), pattern(2100));
}

TEST_F(EncryptedFileTest, CutExtendedOrRearrangedFilesFail) {
    auto path = encrypted(pattern(2100));
    auto file = readFile(path);
    fs::copy_file(path, at("cut.cvf"));
    // Every length short of the whole, cut from the end down.
    for (std::size_t size = file.size(); size-- > 0;) {
        fs::resize_file(at("cut.cvf"), size);
        auto error = cryptoErrorOf([&] { EncryptedFile::decryptedData(at("cut.cvf"), key_, trackName); });
        EXPECT_EQ(error->code(), size < 71 ? Code::malformed : Code::authenticationFailed) << size;
    }
    // The lengths lie around the 16-byte tag and the 1,040-byte sealed chunk, where extra bytes
    // could pass for a tag or a whole further chunk.
    for (std::size_t extra : {1, 15, 16, 17, 1040, 1041, 3000}) {
        auto extended = file;
        extended.insert(extended.end(), extra, 0x5A);
        EXPECT_EQ(decryptError(extended), SyncCryptoError::authenticationFailed()) << extra;
    }
    // Chunks 0 and 1 are 1,040 bytes each from offset 71; chunk 2 is the 68-byte last one.
    auto chunk = [&](int i) {
        auto begin = file.begin() + 71 + i * 1040;
        return std::vector<std::uint8_t>(begin, i == 2 ? file.end() : begin + 1040);
    };
    auto assemble = [&](std::initializer_list<int> order) {
        std::vector<std::uint8_t> out(file.begin(), file.begin() + 71);
        for (int i : order) {
            auto bytes = chunk(i);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        return out;
    };
    // Rebuilding the file unchanged shows that the slicing is right, so the failures below come
    // from the order of the chunks.
    ASSERT_EQ(assemble({0, 1, 2}), file);
    struct Case {
        const char* what;
        std::initializer_list<int> order;
    } cases[] = {
        {"last chunk dropped, cut at a chunk boundary", {0, 1}},
        {"middle chunk dropped", {0, 2}},
        {"first chunk dropped", {1, 2}},
        {"first two swapped", {1, 0, 2}},
        {"first repeated", {0, 0, 2}},
        {"a chunk repeated at the end", {0, 1, 2, 2}},
        {"last chunk alone", {2}},
    };
    // Size alone can't reveal these changes. Chunks 0 and 1 make 71 + 2 * 1040 = 2,151 bytes,
    // exactly the size of an encrypted 2,048-byte plaintext, so the chunks themselves must show
    // their position and which one is last.
    for (const auto& c : cases)
        EXPECT_EQ(decryptError(assemble(c.order)), SyncCryptoError::authenticationFailed()) << c.what;
}

// When several things are wrong, the order of the checks decides the error. An unknown key is
// reported before a bad chunk size, and a bad chunk size before a failed authentication.
TEST_F(EncryptedFileTest, TheHeaderIsCheckedInOrder) {
    auto file = readFile(encrypted(pattern(10)));
    std::vector<std::uint8_t> header(file.begin(), file.begin() + 71);
    // Writes the chunk size big-endian into bytes 60 to 63, so 1023 becomes 00 00 03 FF. The bytes
    // are taken by value, which leaves the caller's file unchanged.
    auto withChunkSize = [&](std::uint32_t size, std::vector<std::uint8_t> bytes) {
        bytes[60] = static_cast<std::uint8_t>(size >> 24);
        bytes[61] = static_cast<std::uint8_t>(size >> 16);
        bytes[62] = static_cast<std::uint8_t>(size >> 8);
        bytes[63] = static_cast<std::uint8_t>(size);
        return bytes;
    };
    auto otherKey = file;
    // Byte 19 is the last byte of the key identifier, so the file now names a key other than the
    // fixture's.
    otherKey[19] ^= 1;
    auto otherID = *LibraryKey::identifierFromBytes(std::span(otherKey).subspan(4, 16));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        SyncCryptoError error;
    } cases[] = {
        {"70 bytes", std::vector<std::uint8_t>(file.begin(), file.begin() + 70),
         SyncCryptoError::malformed()},
        {"empty", {}, SyncCryptoError::malformed()},
        {"a header alone", header, SyncCryptoError::authenticationFailed()},
        {"chunk size 1,023", withChunkSize(1023, file), SyncCryptoError::malformed()},
        {"chunk size 67,108,865", withChunkSize(67108865, file), SyncCryptoError::malformed()},
        {"chunk size 0", withChunkSize(0, file), SyncCryptoError::malformed()},
        {"another key before a bad chunk size", withChunkSize(1023, otherKey),
         SyncCryptoError::unknownKey(otherID)},
        {"a sealed payload's magic",
         [&] {
             auto f = file;
             f[2] = 'S';
             return f;
         }(),
         SyncCryptoError::malformed()},
    };
    // A header alone fails authentication rather than passing as an empty file, because even an
    // empty plaintext has one sealed chunk.
    for (const auto& c : cases)
        EXPECT_EQ(decryptError(c.file), c.error) << c.what;

    writeFile(at("short"), std::span(file).first(70));
    EXPECT_EQ(cryptoErrorOf([&] { EncryptedFile::keyID(at("short")); }), SyncCryptoError::malformed());
    writeFile(at("header"), header);
    // Reading the identifier needs the complete header but no chunks and no key. A missing file is
    // reported as a FileError, not as a crypto error.
    EXPECT_EQ(EncryptedFile::keyID(at("header")), key_.id());
    EXPECT_THROW(EncryptedFile::keyID(at("missing")), FileError);
}

TEST_F(EncryptedFileTest, OpensOnlyUnderItsNameAndKeyBeforeTheSinkSeesAnything) {
    auto path = encrypted(pattern(3000));
    struct Case {
        const char* what;
        LibraryKey key;
        std::string name;
        SyncCryptoError error;
    } cases[] = {
        {"another name", key_, "track.3F2A9C4E-7B1D-4E8A-9F6C-2D5B8E1A4C7F.microphone.1",
         SyncCryptoError::authenticationFailed()},
        {"no name", key_, "", SyncCryptoError::authenticationFailed()},
        {"other key bytes", withOneBitChanged(key_, 5, 0x80), trackName,
         SyncCryptoError::authenticationFailed()},
        {"another key", LibraryKey::generate(), trackName, SyncCryptoError::unknownKey(key_.id())},
    };
    // Changed key bytes under the same identifier fail authentication, while a different
    // identifier is unknownKey with the identifier from the file. The count of 0 proves that the
    // sink received nothing, not even a first chunk, before the mismatch was found.
    for (const auto& c : cases) {
        int calls = 0;
        EXPECT_EQ(
            cryptoErrorOf([&] { EncryptedFile::decryptChunks(path, c.key, c.name, [&](auto) { ++calls; }); }),
            c.error)
            << c.what;
        EXPECT_EQ(calls, 0) << c.what;
    }
}

TEST_F(EncryptedFileTest, ASinkErrorStopsTheDecryptionUnchanged) {
    auto path = encrypted(pattern(3000));
    // A type local to the test can't be thrown by the decryption itself, so catching it proves
    // that the sink's own exception came through.
    struct SinkFull : std::runtime_error {
        SinkFull() : std::runtime_error("full") {}
    };
    int calls = 0;
    EXPECT_THROW(EncryptedFile::decryptChunks(path, key_, trackName,
                                              [&](auto) {
                                                  if (++calls == 2)
                                                      throw SinkFull();
                                              }),
                 SinkFull);
    // The plaintext has three chunks, so a count of 2 shows that no chunk was delivered after the
    // throw.
    EXPECT_EQ(calls, 2);
}

// Each encryption draws fresh random values, so the files differ, while the summaries match
// because they hold just the plaintext's size and hash.
TEST_F(EncryptedFileTest, SameSourceTwiceGivesDifferentFilesWithEqualSummaries) {
    writeFile(at("plain"), pattern(2000));
    auto a = EncryptedFile::encrypt(at("plain"), std::nullopt, at("a.cvf"), key_, trackName, 1024);
    auto b = EncryptedFile::encrypt(at("plain"), std::nullopt, at("b.cvf"), key_, trackName, 1024);
    EXPECT_EQ(a, b);
    EXPECT_NE(readFile(at("a.cvf")), readFile(at("b.cvf")));
    auto other = a;
    // Changes the last of the hash's 32 bytes, so a comparison that stopped early would be
    // noticed.
    other.sha256[31] ^= 1;
    EXPECT_NE(a, other);
}

TEST_F(EncryptedFileTest, WritesReplaceTheDestinationPrivatelyAndLeaveNoPartialFile) {
    auto plaintext = pattern(2500);
    writeFile(at("plain"), plaintext);
    // A partial file left by a crash, linked to a file of the user's that must survive, and readable by all.
    auto keep = pattern(7);
    writeFile(at("keep"), keep);
    // Both names now refer to the same file, so opening the partial path and truncating it would
    // destroy "keep". The old partial file has to be unlinked, not reused.
    fs::create_hard_link(at("keep"), at("out.cvf.partial"));
    fs::permissions(at("keep"), fs::perms(0644));
    writeFile(at("out.cvf"), pattern(3));
    // Under this mask a file created with default permissions would get 0644, so a mode of 0600
    // must come from the writer itself. The mask belongs to the whole process and is put back at
    // the end.
    mode_t oldMask = ::umask(022);

    EncryptedFile::encrypt(at("plain"), std::nullopt, at("out.cvf"), key_, trackName, 1024);
    EXPECT_EQ(fs::file_size(at("out.cvf")), fileSizeFor(2500, 1024));
    EXPECT_EQ(modeOf(at("out.cvf")), 0600u);
    EXPECT_FALSE(fs::exists(at("out.cvf.partial")));
    EXPECT_EQ(readFile(at("keep")), keep);

    // Decrypting to a file must follow the same rules: replace the old destination, cope with a
    // stale partial file and end up private.
    writeFile(at("back"), pattern(9));
    writeFile(at("back.partial"), pattern(11));
    EncryptedFile::decrypt(at("out.cvf"), at("back"), key_, trackName);
    EXPECT_EQ(readFile(at("back")), plaintext);
    EXPECT_EQ(modeOf(at("back")), 0600u);
    EXPECT_FALSE(fs::exists(at("back.partial")));
    ::umask(oldMask);
}

TEST_F(EncryptedFileTest, AFailedWriteLeavesTheDestinationAsItWas) {
    auto good = readFile(encrypted(pattern(2500)));
    auto tampered = good;
    tampered[good.size() - 1] ^= 1; // the last tag: two chunks reach the partial file first
    writeFile(at("tampered.cvf"), tampered);
    writeFile(at("good.cvf"), good);
    auto old = pattern(5);
    struct Case {
        const char* what;
        fs::path source;
        std::string name;
    } cases[] = {
        {"a tampered last chunk", at("tampered.cvf"), trackName},
        {"another name", at("good.cvf"), "other"},
        {"a missing source", at("missing.cvf"), trackName},
    };
    // Each failure runs with and without an existing destination. Afterwards the old bytes must
    // still be there, or still nothing, and no partial file may remain.
    for (const auto& c : cases) {
        for (bool existing : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (existing ? ", over a file" : ", nothing there"));
            fs::remove(at("dest"));
            if (existing)
                writeFile(at("dest"), old);
            // Accepts any exception because the cases differ in type: the missing source gives a
            // FileError, the others a SyncCryptoError.
            EXPECT_ANY_THROW(EncryptedFile::decrypt(c.source, at("dest"), key_, c.name));
            EXPECT_EQ(fs::exists(at("dest")), existing);
            if (existing) {
                EXPECT_EQ(readFile(at("dest")), old);
            }
            EXPECT_FALSE(fs::exists(at("dest.partial")));
        }
    }
}

TEST_F(EncryptedFileTest, FileErrorsKeepTheirMeaning) {
    // Returns the code of the FileError thrown. Without a throw it records a failure and returns a
    // code that none of the checks below expect; other exception types pass through and fail the
    // test.
    auto code = [](auto&& operation) {
        try {
            operation();
        } catch (const FileError& error) {
            return error.code();
        }
        ADD_FAILURE() << "no FileError";
        return FileError::Code::other;
    };
    writeFile(at("plain"), pattern(100));
    EXPECT_EQ(code([&] { EncryptedFile::encrypt(at("missing"), std::nullopt, at("out"), key_, trackName); }),
              FileError::Code::noSuchFile);
    // The destination's folder doesn't exist, and encryption reports that instead of creating it.
    EXPECT_EQ(code([&] { EncryptedFile::encrypt(at("plain"), std::nullopt, at("no/out"), key_, trackName); }),
              FileError::Code::noSuchFile);
    EXPECT_EQ(code([&] { EncryptedFile::decryptedData(at("missing"), key_, trackName); }),
              FileError::Code::noSuchFile);
    EXPECT_FALSE(fs::exists(at("out")));

    // A source that yields fewer bytes than its length: the kernel gives its attribute files a page's size.
    fs::path shrinking = "/sys/devices/system/cpu/online";
    // The existence check must come first because file_size throws on a missing path. Where the
    // reported size isn't larger than the content, the case can't arise and the rest of the test
    // is skipped.
    if (!fs::exists(shrinking) || fs::file_size(shrinking) <= readFile(shrinking).size())
        GTEST_SKIP() << "no sysfs attribute file to read";
    // Running out of bytes early must be an error, not a shorter encrypted file, and must leave
    // nothing behind.
    EXPECT_EQ(code([&] { EncryptedFile::encrypt(shrinking, std::nullopt, at("sys.cvf"), key_, trackName); }),
              FileError::Code::corruptFile);
    EXPECT_FALSE(fs::exists(at("sys.cvf")));
    EXPECT_FALSE(fs::exists(at("sys.cvf.partial")));
}

// A bad chunk size from the caller ends the process, whereas one read from a file is a malformed
// error. The two sizes lie just outside the limits, one at each end.
TEST(EncryptedFileDeathTest, AChunkSizeOutsideTheLimitsStopsTheProgram) {
    TemporaryFolder folder;
    writeFile(folder.path() / "plain", pattern(10));
    auto key = LibraryKey::generate();
    for (std::uint32_t size : {1023u, 67108865u}) {
        // The statement runs in a child process, whose error output must contain "chunk size". The
        // child shares the folder, so the last check shows that it died before creating the
        // destination.
        EXPECT_DEATH(EncryptedFile::encrypt(folder.path() / "plain", std::nullopt, folder.path() / "out", key,
                                            trackName, size),
                     "chunk size")
            << size;
    }
    EXPECT_FALSE(fs::exists(folder.path() / "out"));
}
