/*
 * Encrypts files into a chunked AES-GCM format and reads them back without holding a whole file in
 * memory, except where the caller wants the bytes. Each file has a random key of its own, stored
 * in the header wrapped by the library key. `encrypt` and `encryptScratch` share one writer, while
 * `decrypt` and `decryptedData` share the reader `decryptChunks`. Files are written beside their
 * destination and renamed over it at the end, so a failure while writing leaves the old file in
 * place. Writer and reader must agree on header layout, nonce and digest, so a change to one needs
 * the same change in the other.
 */
#include "CorvanelSync/Encryption/EncryptedFile.h"

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelSync/Encryption/SyncCryptoError.h"
#include "Platform/Crypto/AesGcm.h"
#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using platform::AesGcm;

// Header layout: magic at 0, key identifier at 4, wrapped file key at 20, chunk size at 60 and
// nonce prefix at 64, ending at byte 71.
constexpr std::size_t keyIDOffset = 4;
constexpr std::size_t wrappedKeyOffset = 20;
// AES key wrap adds 8 bytes to what it wraps, so 40 bytes hold a 32-byte key.
constexpr std::size_t wrappedKeySize = 40;
constexpr std::size_t chunkSizeOffset = 60;
constexpr std::size_t prefixOffset = 64;
constexpr std::size_t prefixSize = 7;
// The index in the nonce has 32 bits. With at most this many chunks the highest index is one below
// the maximum, so the writer's counter cannot wrap round and repeat a nonce.
constexpr std::uint64_t maximumChunkCount = std::numeric_limits<std::uint32_t>::max();

// For mistakes of the calling code, which end the process; bad files and failed reads throw
// instead.
[[noreturn]] void programmingError(const char* what) {
    std::fprintf(stderr, "sync: %s\n", what);
    std::abort();
}

void putBigEndian(std::uint32_t value, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// Widened before shifting, because a byte of 0x80 or more shifted by 24 would not fit a signed
// int.
std::uint32_t bigEndian(const std::uint8_t* in) {
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}

// Bytes 0 to 6 are the file's prefix, 7 to 10 the chunk index and 11 the last-chunk mark. No two
// chunks of a file share a nonce, and a chunk that is moved, or that becomes last because the file
// was cut, no longer matches its tag.
std::array<std::uint8_t, AesGcm::nonceSize> chunkNonce(std::span<const std::uint8_t> prefix,
                                                       std::uint32_t index, bool last) {
    std::array<std::uint8_t, AesGcm::nonceSize> nonce{};
    std::copy(prefix.begin(), prefix.end(), nonce.begin());
    putBigEndian(index, nonce.data() + prefixSize);
    nonce[11] = last ? 1 : 0;
    return nonce;
}

bool validChunkSize(std::uint64_t size) {
    return size >= EncryptedFile::minimumChunkSize && size <= EncryptedFile::maximumChunkSize;
}

// The source is supplied by the caller, so its count is checked: a short answer must not become a
// short key or prefix.
platform::SecureBytes draw(const RandomSource& random, std::size_t count) {
    auto bytes = random(count);
    if (bytes.size() != count)
        throw platform::CryptoError("crypto: the random source gave the wrong number of bytes");
    return bytes;
}

class InputFile {
public:
    explicit InputFile(const fs::path& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0)
            throw FileError::fromErrno(errno, path_, "open");
        struct stat status;
        if (::fstat(fd_, &status) != 0)
            fail("stat");
        // A directory can be opened for reading, and only the read would fail; it is turned away
        // here with that same error.
        if (S_ISDIR(status.st_mode)) {
            errno = EISDIR;
            fail("read");
        }
    }
    ~InputFile() { ::close(fd_); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Leaves the position at the end of the file, so callers must seek before they read.
    std::int64_t length() {
        off_t end = ::lseek(fd_, 0, SEEK_END);
        if (end < 0)
            fail("seek");
        return end;
    }

    void seek(std::int64_t offset) {
        if (::lseek(fd_, offset, SEEK_SET) < 0)
            fail("seek");
    }

    // Reads until the buffer is full or the file ends; the count read.
    std::size_t readUpTo(std::span<std::uint8_t> buffer) {
        std::size_t got = 0;
        // One `read` may return less than asked, or be interrupted by a signal. Looping lets
        // callers take a short count to mean that the file has ended.
        while (got < buffer.size()) {
            ssize_t n = ::read(fd_, buffer.data() + got, buffer.size() - got);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail("read");
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

    const fs::path& path() const { return path_; }

private:
    [[noreturn]] void fail(const char* operation) { throw FileError::fromErrno(errno, path_, operation); }

    fs::path path_;
    int fd_;
};

// The file a write is assembled in. It takes the destination's place only through commit(); destroyed
// before that, it closes and removes itself, whatever went wrong.
class PartialFile {
public:
    explicit PartialFile(const fs::path& destination)
        : destination_(destination), path_(EncryptedFile::partialPath(destination)) {
        // A partial file left by a crash is replaced, never written through: it may be a link to another
        // file or carry wider permissions than ours.
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT && errno != EISDIR)
            throw FileError::fromErrno(errno, path_, "remove");
        // `O_EXCL` insists on a new file, so a directory left under this name fails here although
        // the removal above let it pass. Mode 0600 keeps the contents to the owner, which matters
        // most when plaintext is written.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            int error = errno;
            // A missing folder is reported for the destination the caller named.
            throw FileError::fromErrno(error, error == ENOENT ? destination_ : path_, "create");
        }
    }

    ~PartialFile() {
        if (fd_ >= 0)
            ::close(fd_);
        // Also covers a `commit` that failed before or at the rename.
        if (!committed_)
            ::unlink(path_.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    void write(std::span<const std::uint8_t> bytes) {
        const std::uint8_t* data = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            ssize_t written = ::write(fd_, data, left);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                throw FileError::fromErrno(errno, path_, "write");
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }

    // Without `flush` the file is renamed into place but not waited onto the device: for scratch files
    // that a crash may lose.
    void commit(bool flush = true) {
        // The data must reach the device before the rename; otherwise a crash could leave the
        // destination's name on incomplete contents.
        if (flush && ::fsync(fd_) != 0)
            throw FileError::fromErrno(errno, path_, "flush");
        int fd = fd_;
        // Cleared before closing, so the destructor cannot close the same number again if `close`
        // reports an error.
        fd_ = -1;
        if (::close(fd) != 0)
            throw FileError::fromErrno(errno, path_, "close");
        // The rename replaces an existing destination in one step, so a reader opens either the
        // old file or the new one.
        if (::rename(path_.c_str(), destination_.c_str()) != 0)
            throw FileError::fromErrno(errno, destination_, "replace");
        // Set before the folder is flushed: if that flush throws, the destination already holds
        // the new file.
        committed_ = true;
        if (!flush)
            return;
        fs::path folder = destination_.parent_path();
        // A bare file name has no parent path; its folder is the current one.
        if (folder.empty())
            folder = ".";
        int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory >= 0) {
            // The new file counts as written once its name is on the device too.
            int result = ::fsync(directory);
            // Kept before `close`, which may change `errno`.
            int error = errno;
            ::close(directory);
            // `EINVAL` means the file system cannot flush a folder, which is not counted as a
            // failed write.
            if (result != 0 && error != EINVAL)
                throw FileError::fromErrno(error, folder, "flush");
        }
    }

private:
    fs::path destination_;
    fs::path path_;
    int fd_ = -1;
    bool committed_ = false;
};

// Plaintext held in memory, read as InputFile reads a file.
class MemoryInput {
public:
    explicit MemoryInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t readUpTo(std::span<std::uint8_t> buffer) {
        // At the end nothing is left, so the count is 0, as for a file.
        std::size_t got = std::min(buffer.size(), bytes_.size() - offset_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), got, buffer.begin());
        offset_ += got;
        return got;
    }
    fs::path path() const { return {}; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

// The format's writer, from a file or from memory; `flush` as PartialFile::commit takes it.
template <class Input>
EncryptedFile::Summary encryptFrom(Input& input, std::uint64_t remaining, const fs::path& destination,
                                   const LibraryKey& key, std::string_view context, std::uint32_t chunkSize,
                                   const RandomSource& random, bool flush) {
    using EF = EncryptedFile;
    // Kept for the summary, since `remaining` is counted down to zero.
    const std::uint64_t total = remaining;
    if ((remaining + chunkSize - 1) / chunkSize > maximumChunkCount)
        programmingError("an encrypted file cannot hold more than 4,294,967,295 chunks");

    // A new key for each file means that nonces need to differ only within one file. The library
    // key encrypts this key and not the contents.
    auto fileKey = draw(random, AesGcm::keySize);
    auto prefix = draw(random, prefixSize);
    auto wrapped = platform::Crypto::aesKeyWrap(key.rawRepresentation(), fileKey);

    std::array<std::uint8_t, EF::headerSize> header{};
    auto out = std::copy(EF::magic.begin(), EF::magic.end(), header.begin());
    out = std::copy(key.id().bytes().begin(), key.id().bytes().end(), out);
    out = std::copy(wrapped.begin(), wrapped.end(), out);
    putBigEndian(chunkSize, header.data() + chunkSizeOffset);
    std::copy(prefix.begin(), prefix.end(), header.begin() + prefixOffset);
    // Taken once every header field is filled in. Each chunk is sealed with this digest, so a
    // later change to any header byte makes the tags fail.
    auto digest = EF::headerDigest(header, context);

    PartialFile partial(destination);
    partial.write(header);

    AesGcm gcm(fileKey);
    platform::Sha256 hash;
    // Room for the largest chunk that will occur plus its tag, so a 10-byte input does not
    // allocate a full chunk.
    std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(chunkSize, remaining) + EF::tagSize);
    // The test comes at the end so that empty input still writes one empty, authenticated chunk.
    // With chunks of 65,536 bytes, 150,000 bytes become 65,536, 65,536 and 18,928; an exact
    // multiple gets no empty chunk after it.
    for (std::uint32_t index = 0;; ++index) {
        std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, remaining));
        auto plaintext = std::span(buffer).first(size);
        // The input was measured beforehand, so a short read means it shrank meanwhile; nothing is
        // committed then.
        if (input.readUpTo(plaintext) < size)
            throw FileError::corruptFile(input.path());
        remaining -= size;
        bool last = remaining == 0;
        // Hashed before sealing, because `seal` writes the ciphertext over the plaintext in the
        // same buffer.
        hash.update(plaintext);
        auto nonce = chunkNonce(prefix, index, last);
        gcm.seal(nonce, digest, plaintext, plaintext, std::span(buffer).subspan(size, EF::tagSize));
        partial.write(std::span(buffer).first(size + EF::tagSize));
        if (last)
            break;
    }
    partial.commit(flush);
    return EF::Summary{static_cast<std::int64_t>(total), hash.finish()};
}

} // namespace

// Appends to the full name, so `a.bin` becomes `a.bin.partial`. It stays in the destination's
// folder, and so normally on the same file system, which the rename requires.
fs::path EncryptedFile::partialPath(const fs::path& destination) {
    fs::path partial = destination;
    partial += ".partial";
    return partial;
}

// Binds each chunk to its header and to the caller's context string. Decrypting with another
// context fails just as a damaged file does.
std::array<std::uint8_t, 32> EncryptedFile::headerDigest(std::span<const std::uint8_t> header,
                                                         std::string_view context) {
    platform::Sha256 hash;
    hash.update(header);
    hash.update({reinterpret_cast<const std::uint8_t*>(context.data()), context.size()});
    return hash.finish();
}

EncryptedFile::Summary EncryptedFile::encrypt(const fs::path& source, std::optional<ByteRange> range,
                                              const fs::path& destination, const LibraryKey& key,
                                              std::string_view context, std::uint32_t chunkSize,
                                              const RandomSource& random) {
    if (!validChunkSize(chunkSize))
        programmingError("an encrypted file's chunk size must lie in 1,024 to 67,108,864 bytes");

    InputFile input(source);
    std::int64_t length = input.length();
    // Without a range the whole file is taken. Bounds are half-open, so equal ones give an empty
    // result; with a length of 100, a range of 20 to 120 is refused rather than shortened.
    ByteRange span = range.value_or(ByteRange{0, length});
    if (span.lowerBound < 0 || span.upperBound > length || span.lowerBound > span.upperBound)
        throw SyncCryptoError::malformed();
    input.seek(span.lowerBound);
    return encryptFrom(input, static_cast<std::uint64_t>(span.upperBound - span.lowerBound), destination, key,
                       context, chunkSize, random, true);
}

EncryptedFile::Summary EncryptedFile::encryptScratch(std::span<const std::uint8_t> plaintext,
                                                     const fs::path& destination, const LibraryKey& key,
                                                     std::string_view context, std::uint32_t chunkSize,
                                                     const RandomSource& random) {
    if (!validChunkSize(chunkSize))
        programmingError("an encrypted file's chunk size must lie in 1,024 to 67,108,864 bytes");
    MemoryInput input{plaintext};
    // The commit does not wait for the device, so the file may be lost in a crash.
    return encryptFrom(input, plaintext.size(), destination, key, context, chunkSize, random, false);
}

// Chunks reach `sink` one at a time, each after its own tag has matched. A later chunk may still
// fail, so the caller must discard what it has received if this throws.
EncryptedFile::Summary EncryptedFile::decryptChunks(const fs::path& source, const LibraryKey& key,
                                                    std::string_view context, const Sink& sink) {
    InputFile input(source);
    std::int64_t length = input.length();
    input.seek(0);

    std::array<std::uint8_t, headerSize> header{};
    if (input.readUpTo(header) < headerSize || !std::equal(magic.begin(), magic.end(), header.begin()))
        throw SyncCryptoError::malformed();
    auto id = LibraryKey::identifierFromBytes(std::span(header).subspan(keyIDOffset, UUID::Bytes().size()));
    if (!id)
        throw SyncCryptoError::malformed();
    // Compared before unwrapping, so the caller learns which key the file needs instead of getting
    // a general failure.
    if (*id != key.id())
        throw SyncCryptoError::unknownKey(*id);
    std::uint64_t chunkSize = bigEndian(header.data() + chunkSizeOffset);
    // No tag has confirmed the header yet, so the size is checked before anything is computed from
    // it.
    if (!validChunkSize(chunkSize))
        throw SyncCryptoError::malformed();

    // The cipher library's own failures mean nothing to the caller here: the file is not what it claims.
    std::optional<AesGcm> gcm;
    try {
        auto fileKey = platform::Crypto::aesKeyUnwrap(
            key.rawRepresentation(), std::span(header).subspan(wrappedKeyOffset, wrappedKeySize));
        if (!fileKey || fileKey->size() != AesGcm::keySize)
            throw SyncCryptoError::authenticationFailed();
        gcm.emplace(*fileKey);
    } catch (const platform::CryptoError&) {
        throw SyncCryptoError::authenticationFailed();
    }
    auto digest = headerDigest(header, context);

    // Even an empty plaintext has one chunk, which is a bare tag.
    if (length < static_cast<std::int64_t>(headerSize + tagSize))
        throw SyncCryptoError::authenticationFailed();
    std::uint64_t body = static_cast<std::uint64_t>(length) - headerSize;
    std::uint64_t stride = chunkSize + tagSize;
    // Rounds up: a body of two full strides and 500 bytes gives three chunks, the last of 500
    // bytes including its tag.
    std::uint64_t count = (body + stride - 1) / stride;
    if (count > maximumChunkCount)
        throw SyncCryptoError::malformed();

    auto prefix = std::span(header).subspan(prefixOffset, prefixSize);
    platform::Sha256 hash;
    std::int64_t total = 0;
    // Limited by the body as well, so a small file naming a large chunk size does not cause a
    // large allocation.
    std::vector<std::uint8_t> buffer(std::min(stride, body));
    for (std::uint64_t index = 0; index < count; ++index) {
        bool last = index == count - 1;
        std::uint64_t expected = last ? body - (count - 1) * stride : stride;
        // A remainder shorter than a tag cannot be a chunk, and taking the tag size from it below
        // would wrap round.
        if (expected < tagSize)
            throw SyncCryptoError::authenticationFailed();
        auto chunk = std::span(buffer).first(static_cast<std::size_t>(expected));
        if (input.readUpTo(chunk) < chunk.size())
            throw SyncCryptoError::authenticationFailed();
        auto plaintext = chunk.first(chunk.size() - tagSize);
        // Which chunk is last follows from the file's length. If whole chunks are cut off, an
        // earlier one is opened as the last, though it was sealed without that mark, and its tag
        // fails.
        auto nonce = chunkNonce(prefix, static_cast<std::uint32_t>(index), last);
        bool authentic = false;
        try {
            authentic = gcm->open(nonce, digest, plaintext, chunk.last(tagSize), plaintext);
        } catch (const platform::CryptoError&) {
            // A chunk the cipher refuses outright is as forged or damaged as one whose tag does not match,
            // and gets the same answer below.
        }
        if (!authentic)
            throw SyncCryptoError::authenticationFailed();
        hash.update(plaintext);
        total += static_cast<std::int64_t>(plaintext.size());
        // The span points into the buffer that the next chunk overwrites, so a sink must use or
        // copy the bytes before it returns.
        sink(plaintext);
    }
    return Summary{total, hash.finish()};
}

EncryptedFile::Summary EncryptedFile::decrypt(const fs::path& source, const fs::path& destination,
                                              const LibraryKey& key, std::string_view context) {
    PartialFile partial(destination);
    auto summary = decryptChunks(source, key, context,
                                 [&](std::span<const std::uint8_t> chunk) { partial.write(chunk); });
    // Reached only when every chunk has passed; an exception before this removes the partial
    // plaintext and leaves the destination untouched.
    partial.commit();
    return summary;
}

std::vector<std::uint8_t> EncryptedFile::decryptedData(const fs::path& source, const LibraryKey& key,
                                                       std::string_view context) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(source, error);
    // Measures the encrypted file, which is larger than its plaintext, so data just under the
    // limit may also be refused. If the size cannot be read, the check is skipped and opening the
    // file reports the problem.
    if (!error && size > largestData)
        throw SyncCryptoError::tooLarge(size, largestData);
    std::vector<std::uint8_t> plaintext;
    decryptChunks(source, key, context, [&](std::span<const std::uint8_t> chunk) {
        plaintext.insert(plaintext.end(), chunk.begin(), chunk.end());
    });
    return plaintext;
}

// Needs no key, as it reads only the header. The identifier tells which key to try, but nothing
// has been authenticated at this point.
UUID EncryptedFile::keyID(const fs::path& file) {
    InputFile input(file);
    std::array<std::uint8_t, headerSize> header{};
    if (input.readUpTo(header) < headerSize || !std::equal(magic.begin(), magic.end(), header.begin()))
        throw SyncCryptoError::malformed();
    auto id = LibraryKey::identifierFromBytes(std::span(header).subspan(keyIDOffset, UUID::Bytes().size()));
    if (!id)
        throw SyncCryptoError::malformed();
    return *id;
}

} // namespace corvanel
