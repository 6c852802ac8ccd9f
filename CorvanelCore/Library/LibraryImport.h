#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Library/MeetingLibraryIssue.h"
#include "CorvanelCore/Model/Meeting.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace corvanel {

// What one meeting folder held when it was looked at. The walk never follows a link: a link, socket,
// pipe or device anywhere inside fails the capture with FileError::unsupportedItem.
struct ImportTreeSnapshot {
    struct Entry {
        enum class Kind { directory, file };
        std::string relativePath; // below the meeting folder, "/"-joined, no leading "/"
        Kind kind = Kind::file;
        std::int64_t fileSize = 0;              // 0 for a folder
        std::optional<Date> modificationDate;   // absent for a folder
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries; // by relativePath

    // Throws FileError, or CancellationError when `stop` is requested at any item.
    static ImportTreeSnapshot capture(const std::filesystem::path& folder, std::stop_token stop = {});
    // A copy keeps names, kinds and sizes; its dates may differ.
    bool matchesCopy(const ImportTreeSnapshot& other) const;
    bool operator==(const ImportTreeSnapshot&) const = default;
};

struct MeetingLibraryImportPreview {
    std::filesystem::path accessDirectory;  // the folder the user chose
    std::filesystem::path sourceDirectory;  // the folder found to hold the meetings
    std::vector<Meeting> meetingsToImport;  // newest first
    std::vector<Meeting> existingMeetings;  // already in the library, newest first; the review lists them
    std::int64_t existingMeetingCount = 0;
    std::vector<MeetingLibraryIssue> issues; // folder-name order
    std::int64_t bytesToImport = 0;
    std::map<UUID, ImportTreeSnapshot> expectedTreesByMeeting;

    std::int64_t importableMeetingCount() const { return static_cast<std::int64_t>(meetingsToImport.size()); }
    bool operator==(const MeetingLibraryImportPreview&) const = default;
};

struct MeetingLibraryImportResult {
    std::int64_t importedMeetingCount = 0;
    std::int64_t existingMeetingCount = 0;
    std::int64_t issueCount = 0;
    bool operator==(const MeetingLibraryImportResult&) const = default;
};

// Its message is what the Storage pane shows.
class MeetingLibraryImportError : public Error {
public:
    enum class Case { noImportableMeetings, insufficientSpace, cancelled, importFailed, sourceIsDestination, sourceChanged };

    static MeetingLibraryImportError noImportableMeetings(std::int64_t existingCount, std::int64_t issueCount);
    static MeetingLibraryImportError insufficientSpace(std::int64_t required, std::int64_t available);
    static MeetingLibraryImportError cancelled(std::int64_t importedCount);
    static MeetingLibraryImportError importFailed(std::int64_t importedCount, std::string message);
    static MeetingLibraryImportError sourceIsDestination();
    static MeetingLibraryImportError sourceChanged();

    Case errorCase() const noexcept { return case_; }
    // The payload: existing/issues, required/available, or the imported count in `first`.
    std::int64_t first() const noexcept { return first_; }
    std::int64_t second() const noexcept { return second_; }
    const std::string& detail() const noexcept { return detail_; }

    bool operator==(const MeetingLibraryImportError& other) const {
        return case_ == other.case_ && first_ == other.first_ && second_ == other.second_ &&
               detail_ == other.detail_;
    }

private:
    MeetingLibraryImportError(Case errorCase, std::int64_t first, std::int64_t second, std::string detail);
    Case case_;
    std::int64_t first_;
    std::int64_t second_;
    std::string detail_;
};

// Copies the meetings of another library folder into the active one, one meeting at a time through a
// hidden staging folder in the root, and refuses to go on when anything changed since the preview. The
// source is only read. Not thread-safe: the store runs it under its lock.
class LibraryImport {
public:
    static constexpr const char* stagingName = ".corvanel-import-staging";

    // Seams for tests: the free room of a volume, and hooks run before every file copy, before every move
    // into place and before every sync of a batch of staged copies, which may throw to stand for a failing
    // file system. The sync's hook runs on the thread that syncs, not the caller's. `batchBytes` replaces
    // the size at which staged copies are synced and moved in.
    struct Seams {
        std::function<std::optional<std::int64_t>(const std::filesystem::path&)> availableCapacity;
        std::function<void(const std::filesystem::path&)> beforeCopyingFile;
        std::function<void(const std::filesystem::path&)> beforeMove;
        std::function<void(const std::filesystem::path&)> beforeSync;
        std::optional<std::int64_t> batchBytes;
    };

    explicit LibraryImport(std::filesystem::path rootDirectory, Seams seams = {});

    std::filesystem::path stagingDirectory() const { return rootDirectory_ / stagingName; }

    // Makes the root when missing and removes a staging folder a cut-short import left.
    void tidyStaging() const;
    // Writes nothing. Throws FileError, MeetingLibraryImportError::sourceIsDestination.
    MeetingLibraryImportPreview preview(const std::filesystem::path& chosen) const;
    static std::filesystem::path findLibraryFolder(const std::filesystem::path& chosen);

    struct SourceScan {
        std::vector<Meeting> meetings;
        std::vector<MeetingLibraryIssue> issues;
        std::map<UUID, ImportTreeSnapshot> snapshots;
    };
    static SourceScan scanSource(const std::filesystem::path& folder);

    // `progress` (completed, total) runs on the calling thread before the first meeting and after each.
    // Throws MeetingLibraryImportError for everything that happens once the staging folder exists.
    MeetingLibraryImportResult copyMeetings(const MeetingLibraryImportPreview& preview,
                                            const std::function<void(std::int64_t, std::int64_t)>& progress,
                                            std::stop_token stop = {}) const;
    // Absent when the volume does not say. Throws FileError.
    std::optional<std::int64_t> availableCapacity(const std::filesystem::path& path) const;

private:
    // Adds the files it wrote to `written`, for their write-out to the disk to be started.
    void copyTree(const std::filesystem::path& source, const std::filesystem::path& destination,
                  std::vector<std::filesystem::path>& written) const;
    std::filesystem::path rootDirectory_;
    Seams seams_;
};

} // namespace corvanel
