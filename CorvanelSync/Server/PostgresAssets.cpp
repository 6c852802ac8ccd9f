#include "CorvanelSync/Server/PostgresAssets.h"

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelSync/Transport/SyncSendFailure.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvanel {
namespace {

using platform::PostgresParameter;

class File {
public:
    File(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    ~File() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

private:
    int fd_;
    std::filesystem::path path_;
};

std::size_t readFully(int fd, const std::filesystem::path& path, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FileError::fromErrno(errno, path, "read");
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void writeFully(const File& file, std::string_view data) {
    while (!data.empty()) {
        ssize_t put = ::write(file.fd(), data.data(), data.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            throw FileError::fromErrno(errno, file.path(), "write");
        data.remove_prefix(static_cast<std::size_t>(put));
    }
}

[[noreturn]] void damaged(const std::string& name, const std::string& what) {
    throw SyncSendFailure::other("The file of " + name + " on your sync server is damaged: " + what + ".");
}

} // namespace

PostgresAssets::Upload::Upload(const std::filesystem::path& file)
    : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)), path_(file) {
    if (fd_ < 0)
        throw FileError::fromErrno(errno, file, "open");
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        int error = errno;
        ::close(fd_);
        throw FileError::fromErrno(error, file, "stat");
    }
    size_ = static_cast<std::int64_t>(status.st_size);
}

PostgresAssets::Upload::~Upload() {
    ::close(fd_);
}

std::int64_t PostgresAssets::write(platform::PostgresConnection& connection, const std::string& zone,
                                   const std::string& name, const std::filesystem::path& file) {
    Upload upload(file);
    auto outcomes = connection.pipeline([&](platform::PostgresPipeline& pipeline) {
        pipeline.send("DELETE FROM asset_chunk WHERE zone = $1 AND name = $2",
                      {PostgresParameter::text(zone), PostgresParameter::text(name)});
        queueChunks(pipeline, zone, name, upload);
    });
    for (const platform::PostgresOutcome& outcome : outcomes)
        if (outcome.error)
            throw *outcome.error;
    return upload.size();
}

void PostgresAssets::queueChunks(platform::PostgresPipeline& pipeline, const std::string& zone,
                                 const std::string& name, Upload& upload) {
    // Left uninitialised: the reads fill what is sent, and a small file touches only its part of it.
    const std::size_t bufferSize = static_cast<std::size_t>(chunkSize);
    const std::unique_ptr<std::uint8_t[]> buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    std::int64_t total = 0;
    for (std::int64_t index = 0;; ++index) {
        std::size_t got = readFully(upload.fd_, upload.path_, std::span(buffer.get(), bufferSize));
        if (got == 0)
            break;
        // Kept prepared: planned with its values, a chunk would be copied into each plan.
        pipeline.send("INSERT INTO asset_chunk (zone, name, index, data) VALUES ($1, $2, $3, $4)",
                      {PostgresParameter::text(zone), PostgresParameter::text(name),
                       PostgresParameter::integer(index),
                       PostgresParameter::bytes(std::span(buffer.get(), got))},
                      true);
        total += static_cast<std::int64_t>(got);
        if (got < bufferSize)
            break;
    }
    // The record says the size it was opened with.
    if (total != upload.size_)
        throw FileError::unknownRead(upload.path_);
}

void PostgresAssets::read(platform::PostgresConnection& connection, const std::string& zone,
                          const std::string& name, std::int64_t size,
                          const std::filesystem::path& destination,
                          const std::function<void(double)>& progress) {
    std::vector<PostgresParameter> key{PostgresParameter::text(zone), PostgresParameter::text(name)};
    // The shape of the stored chunks first, so that a damaged file is told before any byte is written.
    auto shape =
        connection.exec("SELECT count(*), coalesce(min(index), 0)::bigint, coalesce(max(index), -1)::bigint, "
                        "coalesce(sum(octet_length(data)), 0)::bigint FROM asset_chunk "
                        "WHERE zone = $1 AND name = $2",
                        key);
    std::int64_t count = shape.integer(0, 0);
    std::int64_t expected = size == 0 ? 0 : (size + chunkSize - 1) / chunkSize;
    if (size < 0)
        damaged(name, "its size is negative");
    if (count != shape.integer(0, 2) + 1 || shape.integer(0, 1) != 0)
        damaged(name, "a part is missing");
    if (count != expected)
        damaged(name, count > expected ? "it has more parts than its size holds" : "a part is missing");
    if (shape.integer(0, 3) != size)
        damaged(name, "its parts do not add up to its size");

    // Each chunk's size, in order: every one but the last is whole, so a gap or a reordering shows here.
    auto sizes = connection.exec(
        "SELECT index, octet_length(data)::bigint FROM asset_chunk WHERE zone = $1 AND name = $2 ORDER BY index", key);
    for (int row = 0; row < sizes.rows(); ++row) {
        std::int64_t wanted = std::min(chunkSize, size - row * chunkSize);
        if (sizes.integer(row, 0) != row)
            damaged(name, "a part is missing");
        if (sizes.integer(row, 1) != wanted)
            damaged(name, "a part has the wrong size");
    }

    File out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600), destination);
    if (out.fd() < 0)
        throw FileError::fromErrno(errno, destination, "create");
    try {
        std::int64_t written = 0;
        for (std::int64_t index = 0; index < count; ++index) {
            std::int64_t length = std::min(chunkSize, size - written);
            // A chunk comes in slices, so that the library's buffer and our copy of it stay well under a
            // chunk; the column is stored uncompressed, which lets the server read a slice alone.
            for (std::int64_t offset = 0; offset < length; offset += readSlice) {
                std::int64_t slice = std::min(readSlice, length - offset);
                auto piece = connection.exec(
                    "SELECT substring(data FROM $4 FOR $5) FROM asset_chunk WHERE zone = $1 AND name = $2 AND "
                    "index = $3",
                    {key[0], key[1], PostgresParameter::integer(index), PostgresParameter::integer(offset + 1),
                     PostgresParameter::integer(slice)});
                if (piece.rows() != 1 || static_cast<std::int64_t>(piece.bytes(0, 0).size()) != slice)
                    damaged(name, "a part changed while it was read");
                writeFully(out, piece.bytes(0, 0));
            }
            written += length;
            if (progress)
                progress(size == 0 ? 1.0 : static_cast<double>(written) / static_cast<double>(size));
        }
        if (count == 0 && progress)
            progress(1.0);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        throw;
    }
}

} // namespace corvanel
