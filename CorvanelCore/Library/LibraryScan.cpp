#include "CorvanelCore/Library/LibraryScan.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace corvanel {
namespace {

using Reason = MeetingLibraryIssue::Reason;

constexpr std::string_view folderExtension = ".meeting";

std::vector<std::string> meetingFolderNames(const std::filesystem::path& root) {
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(root.c_str()), ::closedir);
    if (!directory)
        throw FileError::fromErrno(errno, root, "list");
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                throw FileError::fromErrno(errno, root, "list");
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The extension as a path has it: "._<UUID>.meeting" left by a copy counts, ".meeting" alone
        // and "<UUID>.MEETING" or "<UUID>.meeting.bak" do not.
        if (std::filesystem::path(name).extension() == folderExtension)
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

LibraryValidationError::LibraryValidationError(MeetingLibraryIssue::Reason reason)
    : Error(std::string(MeetingLibraryIssue::text(reason))), reason_(reason) {}

Meeting LibraryScan::validateMeetingFolder(const std::filesystem::path& folder,
                                           const std::optional<std::string>& expectedName,
                                           bool settlesRecording) {
    struct stat status;
    // A link is refused even when it points to a good folder: the library holds only its own folders.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw LibraryValidationError(Reason::unreadableMetadata);

    std::filesystem::path metadata = folder / "meeting.json";
    if (::lstat(metadata.c_str(), &status) != 0) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw LibraryValidationError(Reason::missingMetadata);
        // Present but not reachable (no permission, an I/O failure): the details are there, unread.
        throw LibraryValidationError(Reason::unreadableMetadata);
    }
    if (S_ISLNK(status.st_mode)) {
        // A dangling link leaves no item at the path; one that resolves is refused as a link.
        struct stat target;
        if (::stat(metadata.c_str(), &target) != 0)
            throw LibraryValidationError(Reason::missingMetadata);
        throw LibraryValidationError(Reason::unreadableMetadata);
    }
    if (!S_ISREG(status.st_mode))
        throw LibraryValidationError(Reason::unreadableMetadata);

    std::string bytes;
    try {
        bytes = AtomicFile::read(metadata);
    } catch (...) {
        throw LibraryValidationError(Reason::unreadableMetadata);
    }

    Meeting meeting;
    try {
        meeting = Meeting::decoded(bytes);
    } catch (const DecodingError&) {
        throw LibraryValidationError(Reason::invalidMetadata);
    } catch (...) {
        throw LibraryValidationError(Reason::unreadableMetadata);
    }

    std::string name = expectedName ? *expectedName : folder.filename().string();
    if (name != meeting.id.uuidString() + std::string(folderExtension))
        throw LibraryValidationError(Reason::identifierMismatch);

    if (settlesRecording && meeting.state == Meeting::State::recording)
        meeting.state = Meeting::State::needsTranscription;
    return meeting;
}

LibraryScan LibraryScan::scanLibrary(const std::filesystem::path& root, bool settlesRecording) {
    LibraryScan scan;
    for (const std::string& name : meetingFolderNames(root)) {
        std::filesystem::path folder = root / name;
        try {
            scan.meetings.push_back(validateMeetingFolder(folder, std::nullopt, settlesRecording));
        } catch (const LibraryValidationError& error) {
            scan.issues.emplace_back(std::move(folder), error.reason());
        }
    }
    std::stable_sort(scan.meetings.begin(), scan.meetings.end(),
                     [](const Meeting& a, const Meeting& b) { return a.createdAt > b.createdAt; });
    return scan;
}

} // namespace corvanel
