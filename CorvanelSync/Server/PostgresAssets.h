#pragma once

#include "Platform/Postgres/PostgresConnection.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace corvanel {

// A record's file on the sync server: rows of `asset_chunk`, 1 MiB each but the last, numbered from 0, that
// add up to the record's `asset_size`. Written and read one chunk at a time, so a file of any size costs
// less memory than one chunk.
class PostgresAssets {
public:
    PostgresAssets() = delete;

    static constexpr std::int64_t chunkSize = 1 << 20;
    // How much of a chunk one read asks for.
    static constexpr std::int64_t readSlice = 256 << 10;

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
};

} // namespace corvanel
