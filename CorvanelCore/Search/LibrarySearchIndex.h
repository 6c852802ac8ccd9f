#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Search/IndexedMeeting.h"
#include "Platform/SQLite/SQLiteConnection.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvanel {

// The open search index of one library: ".search/index.sqlite", schema version 4. The application opens
// it read-write and repairs it; the command line opens it read-only and never changes it. Not
// thread-safe: the store uses it under its lock, the command line on one thread.
//
// A meeting is known in the file by its key (creation time in milliseconds since 1970, moved up past
// keys already taken); its lines have the ids key << 20 plus their place.
class LibrarySearchIndex {
public:
    static constexpr int schemaVersion = 4;
    static constexpr int lineBits = 20;
    static constexpr std::int64_t linesPerMeeting = (std::int64_t{1} << lineBits) - 1;
    // Keys from here on leave no room for their line ids in a signed 64-bit integer.
    static constexpr std::int64_t keyLimit = std::int64_t{1} << 43;

    struct StoredMeeting {
        std::int64_t key = 0;
        UUID id;
        std::string stamp;
    };

    // Creates the folder, opens or creates the file and rebuilds it empty once when it cannot be opened
    // or read. Throws the folder's error or the second attempt's failure.
    static std::unique_ptr<LibrarySearchIndex> openForApp(const std::filesystem::path& directory);
    // Read-only, for the command line: immutable when no "-wal" file lies beside the file. Throws
    // SearchIndexUnavailable for a missing file or another version, else SQLiteConnection::Failure.
    static std::unique_ptr<LibrarySearchIndex> open(const std::filesystem::path& directory);
    // Opens the file read-write with WAL and synchronous NORMAL and brings it to version 4, dropping
    // every table of any other version.
    static std::unique_ptr<SQLiteConnection> prepareSchema(const std::filesystem::path& file);
    static std::vector<StoredMeeting> loadStamps(SQLiteConnection& connection);
    // Removes the file and its two companions; never fails.
    static void deleteFiles(const std::filesystem::path& directory);
    static std::string schemaScript();

    std::optional<std::string> stamp(const UUID& meeting) const;
    const std::unordered_map<UUID, std::string>& stamps() const noexcept { return stamps_; }
    const std::unordered_map<UUID, std::int64_t>& keys() const noexcept { return keys_; }
    const std::unordered_map<std::int64_t, UUID>& meetingsByKey() const noexcept { return meetingsByKey_; }

    // Replaces every row of the meeting in one transaction; the maps change only after the commit.
    void store(const IndexedMeeting& meeting);
    // Deletes every row of the meeting in one transaction; nothing for a meeting not in the index.
    void removeMeeting(const UUID& meeting);
    std::int64_t newKey(Date createdAt) const;

    SQLiteConnection& connection() { return *connection_; }

private:
    explicit LibrarySearchIndex(std::unique_ptr<SQLiteConnection> connection,
                                const std::vector<StoredMeeting>& rows);
    void insertRows(std::int64_t firstLineID, std::int64_t key, const IndexedMeeting& meeting);
    void deleteRows(std::int64_t lowestLineID, std::int64_t highestLineID, std::int64_t key);
    void rollBack();

    std::unique_ptr<SQLiteConnection> connection_;
    std::unordered_map<UUID, std::string> stamps_;
    std::unordered_map<UUID, std::int64_t> keys_;
    std::unordered_map<std::int64_t, UUID> meetingsByKey_;
};

} // namespace corvanel
