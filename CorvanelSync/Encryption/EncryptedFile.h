#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelSync/Encryption/LibraryKey.h"
#include "CorvanelSync/Encryption/RandomSource.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace corvanel {

// The encrypted form of a file that travels as a record's asset, streamed in fixed-size chunks so that
// memory stays at about one chunk whatever the file's size.
//
// Header (71 bytes): "CVF1", the library key's identifier (16 bytes), a fresh file key wrapped under the
// library key (40 bytes), the chunk size C (4 bytes, big-endian), a fresh 7-byte nonce prefix. Then each
// chunk's AES-256-GCM ciphertext followed by its 16-byte tag: C plaintext bytes per chunk, the last
// holding the remaining 1 to C bytes (an empty plaintext is one chunk of no bytes). A chunk's nonce is
// the prefix, its index (4 bytes, big-endian) and 1 for the last chunk, 0 otherwise; its additional data
// is the SHA-256 of the header and the record's name. So a file opens only under its name, and chunks
// cannot be dropped, reordered, repeated, cut off or added to.
//
// Every operation blocks on file input and output; callers run them on background work. Files are
// written beside the destination under its name plus ".partial", flushed, and renamed over it only when
// complete: the destination never holds a part, and the partial file is removed on every failure. Both
// are private to the user (0600): they hold conversations.
class EncryptedFile {
public:
    EncryptedFile() = delete;

    static constexpr std::array<std::uint8_t, 4> magic = {'C', 'V', 'F', '1'};
    static constexpr std::uint32_t defaultChunkSize = 1048576;
    static constexpr std::uint32_t minimumChunkSize = 1024;
    static constexpr std::uint32_t maximumChunkSize = 67108864;
    static constexpr std::size_t headerSize = 71;
    static constexpr std::size_t tagSize = 16;

    // The size and SHA-256 of the plaintext that was encrypted or decrypted.
    struct Summary {
        std::int64_t plaintextSize = 0;
        std::array<std::uint8_t, 32> sha256{};
        bool operator==(const Summary&) const = default;
    };

    // The bytes of a source from lowerBound up to, but not including, upperBound.
    struct ByteRange {
        std::int64_t lowerBound = 0;
        std::int64_t upperBound = 0;
    };

    // Takes one authenticated chunk of plaintext at a time, in order; may throw to stop the decryption.
    using Sink = std::function<void(std::span<const std::uint8_t> chunk)>;

    // Encrypts the source, or the given range of it, to `destination`. A range outside the source throws
    // SyncCryptoError::malformed before anything is written; a source that yields fewer bytes than its
    // length throws FileError::Code::corruptFile; other file errors pass through. A chunk size outside
    // 1,024 to 67,108,864 is a programming error and stops the program.
    static Summary encrypt(const std::filesystem::path& source, std::optional<ByteRange> range,
                           const std::filesystem::path& destination, const LibraryKey& key,
                           std::string_view context, std::uint32_t chunkSize = defaultChunkSize,
                           const RandomSource& random = systemRandom);

    // Encrypts bytes held in memory, as `encrypt` encrypts a file, into a scratch file that lives only
    // until it is sent: assembled in its partial file and renamed as every write is, but not waited onto
    // the device, since a crash leaves nothing in it worth keeping. No plaintext touches the disk.
    static Summary encryptScratch(std::span<const std::uint8_t> plaintext, const std::filesystem::path& destination,
                                  const LibraryKey& key, std::string_view context,
                                  std::uint32_t chunkSize = defaultChunkSize, const RandomSource& random = systemRandom);

    // Hands each chunk to the sink as soon as it is authenticated (an empty plaintext makes one call with
    // no bytes). Throws SyncCryptoError for what the format decides, file errors and the sink's own
    // errors unchanged. When it throws, what the sink got so far is worthless.
    static Summary decryptChunks(const std::filesystem::path& source, const LibraryKey& key,
                                 std::string_view context, const Sink& sink);

    // Decrypts to `destination` through its partial file; on any failure the destination keeps what it held.
    static Summary decrypt(const std::filesystem::path& source, const std::filesystem::path& destination,
                           const LibraryKey& key, std::string_view context);

    // The largest file `decryptedData` opens. The record assets held in memory are transcripts: about 22
    // bytes a spoken word, so a day-long meeting's is some 5 MB; 64 MiB leaves ten times that.
    static constexpr std::uint64_t largestData = std::uint64_t(64) << 20;

    // The whole plaintext in memory: for record assets, never for audio. A file larger than `largestData`
    // is refused (SyncCryptoError::malformed) before any of it is read.
    static std::vector<std::uint8_t> decryptedData(const std::filesystem::path& source, const LibraryKey& key,
                                                   std::string_view context);

    // The key identifier of the file's header, without the key. Throws SyncCryptoError::malformed for
    // what is not such a file, and file errors unchanged.
    static UUID keyID(const std::filesystem::path& file);

    // SHA-256 of the header followed by the UTF-8 bytes of the name.
    static std::array<std::uint8_t, 32> headerDigest(std::span<const std::uint8_t> header,
                                                     std::string_view context);

    // Where a write to `destination` is assembled: its full name with ".partial" appended.
    static std::filesystem::path partialPath(const std::filesystem::path& destination);
};

} // namespace corvanel
