#pragma once

#include "CorvanelSync/Transport/SyncSendFailure.h"
#include "Platform/Postgres/PostgresConnection.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace corvanel {

// A record's file on the sync server: rows of `asset_chunk`, 1 MiB each but the last, numbered from 0, that
// add up to the record's `asset_size`. Written and read one chunk at a time, so a file of any size costs
// less memory than one chunk.
class PostgresAssets {
public:
    PostgresAssets() = delete;

    static constexpr std::int64_t chunkSize = 1 << 20;
    // How much of a chunk one row of a read holds.
    static constexpr std::int64_t readSlice = 256 << 10;
    // How much one statement of a read asks for at most: a stop is noticed between statements.
    static constexpr std::int64_t readStatement = 16 << 20;

    // A record's file opened to be sent, with its size as it was opened.
    class Upload {
    public:
        // Throws FileError when the file cannot be opened.
        explicit Upload(const std::filesystem::path& file);
        ~Upload();
        Upload(const Upload&) = delete;
        Upload& operator=(const Upload&) = delete;

        std::int64_t size() const noexcept { return size_; }

    private:
        friend class PostgresAssets;
        int fd_;
        std::filesystem::path path_;
        std::int64_t size_ = 0;
    };

    // Replaces the chunks of the record with the file's; returns the file's size. Runs inside the caller's
    // transaction, in one round trip. Throws platform::PostgresError, and FileError when the file cannot be
    // read.
    static std::int64_t write(platform::PostgresConnection& connection, const std::string& zone,
                              const std::string& name, const std::filesystem::path& file);
    // Queues the inserts of the upload's chunks, for a record that has none. Throws FileError when the file
    // cannot be read or no longer has the size it was opened with; what was queued before still runs.
    static void queueChunks(platform::PostgresPipeline& pipeline, const std::string& zone,
                            const std::string& name, Upload& upload);

    // Writes the record's chunks to `destination` (a new file, mode 0600), calling `progress` with the
    // fraction done after each chunk. The rows are outside input: chunks out of order, a gap, an extra
    // chunk, a chunk of the wrong size or a total other than `size` throw SyncSendFailure `other` with a
    // sentence, and the partial file is removed. Throws platform::PostgresError and FileError too.
    static void read(platform::PostgresConnection& connection, const std::string& zone,
                     const std::string& name, std::int64_t size, const std::filesystem::path& destination,
                     const std::function<void(double)>& progress = nullptr);

    // One file of several to read: the record's name and size, and the new file to write it to.
    struct Wanted {
        std::string name;
        std::int64_t size = 0;
        std::filesystem::path destination;
    };
    // What reading several files came to: the first `read` of them are written. When one is damaged it is
    // the one after those, `damaged` says how (as `read` would throw it), nothing of it is left and the
    // files after it are not read. Fewer without `damaged`: `stopped` answered true.
    struct Outcome {
        std::size_t read = 0;
        std::optional<SyncSendFailure> damaged;
    };
    // Writes the files in order, as `read` writes one, in a few round trips whatever their number: the
    // shapes of all of them are checked first, so a damaged file is told before any byte of it is written.
    // `stopped` is asked between parts of the reading; `whole` is told n each time the first n files are
    // written and closed. Throws platform::PostgresError and FileError (the file being written then
    // removed; those before it are the caller's).
    static Outcome readFiles(platform::PostgresConnection& connection, const std::string& zone,
                             std::span<const Wanted> files, const std::function<bool()>& stopped = nullptr,
                             const std::function<void(std::size_t)>& whole = nullptr);
};

} // namespace corvanel
