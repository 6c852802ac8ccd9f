#pragma once

#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Foundation/FileStamp.h"
#include "CorvanelCore/Library/MeetingLibraryIssue.h"
#include "CorvanelCore/Model/Meeting.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// Why one meeting folder failed its checks. It names no folder: the caller that listed the folder turns
// it into a MeetingLibraryIssue.
class LibraryValidationError : public Error {
public:
    explicit LibraryValidationError(MeetingLibraryIssue::Reason reason);
    MeetingLibraryIssue::Reason reason() const noexcept { return reason_; }

private:
    MeetingLibraryIssue::Reason reason_;
};

// A library root as one pass read it. Neither routine below writes anything, logs anything or keeps any
// state, so they also serve readers outside the store (the command line, the import).
struct LibraryScan {
    std::vector<Meeting> meetings;           // newest first; equal creation times keep folder-name order
    std::vector<MeetingLibraryIssue> issues; // folder-name order
    // Only when the scan was asked for them: beside each of `meetings`, the stamp of the transcript.json
    // in its folder (absent when none could be seen), taken as the folder was read.
    std::vector<std::optional<FileStamp>> transcripts;

    // Whether the scan also stamps each readable meeting's transcript: a reader that counts the meetings
    // changed since the search index read them then stats no file again, and the stats run on the
    // scan's threads.
    enum class Transcripts { unstamped, stamped };

    // Checks one folder before its meeting.json is trusted: a plain folder (not a link), a plain
    // meeting.json (not a link) that reads and decodes, and an id that names the folder exactly
    // ("<UPPER-CASE UUID>.meeting", or `expectedName` when given, for a copy staged under its final
    // name). With `settlesRecording`, a recording that a quit or crash cut short is handed out as waiting
    // for its final pass; the file is left as it is. Throws only LibraryValidationError.
    static Meeting validateMeetingFolder(const std::filesystem::path& folder,
                                         const std::optional<std::string>& expectedName,
                                         bool settlesRecording);

    // Every direct entry of the root named "*.meeting", hidden ones included, each checked in name order;
    // a folder that fails becomes an issue and never stops the scan. Throws FileError only when the root
    // cannot be listed. The folders are read on `scanWorkerCount()` threads; the result is the same
    // whatever their number, since every folder's outcome is kept in its listed place and merged after.
    static LibraryScan scanLibrary(const std::filesystem::path& root, bool settlesRecording,
                                   Transcripts transcripts = Transcripts::unstamped);
    static LibraryScan scanLibrary(const std::filesystem::path& root, bool settlesRecording, std::size_t workers,
                                   Transcripts transcripts = Transcripts::unstamped);

    // The processors this process may run on (its affinity, so `taskset` is honoured), at most 8: the
    // launch and the command line wait on a scan, but it should not take every core of a large machine.
    static std::size_t scanWorkerCount();
};

} // namespace corvanel
