#include "CorvanelCore/Library/LibraryScan.h"

#include "CorvanelCore/Foundation/FileError.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

using Reason = MeetingLibraryIssue::Reason;

constexpr std::string_view folderExtension = ".meeting";

struct ListedEntry {
    std::string name;
    unsigned char type; // as the listing gave it, without following links; DT_UNKNOWN when it could not tell
};

std::vector<ListedEntry> meetingFolderEntries(DIR* directory, const std::filesystem::path& root) {
    std::vector<ListedEntry> entries;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(directory);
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
            entries.push_back({std::string(name), entry->d_type});
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
}

enum class Read { done, missing, link, refused };

// Opens the file without following a link and reads it only when it is a plain file. Opening first and
// asking the descriptor saves a status call per meeting and leaves no gap in which the file could be
// swapped; a FIFO or device opens without blocking or taking a terminal and is refused unread.
Read readPlainFile(int base, const char* path, std::string& bytes) {
    int fd = ::openat(base, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return Read::missing;
        return error == ELOOP ? Read::link : Read::refused;
    }
    struct stat status;
    Read result = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? Read::done : Read::refused;
    if (result == Read::done) {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t got = 0;
        // Library files are replaced whole, never grown in place, so the size read above is the file.
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = Read::refused;
                break;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    return result;
}

// The checks of one folder, which `folder` names relative to the descriptor `base` (AT_FDCWD for a
// path of its own). The listing already knows most entries' types, which saves a status call for each.
Meeting checkFolder(int base, const std::string& folder, const std::string& name, unsigned char listedType,
                    bool settlesRecording) {
    struct stat status;
    // A link is refused even when it points to a good folder: the library holds only its own folders.
    if (listedType == DT_UNKNOWN) {
        if (::fstatat(base, folder.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode))
            throw LibraryValidationError(Reason::unreadableMetadata);
    } else if (listedType != DT_DIR) {
        throw LibraryValidationError(Reason::unreadableMetadata);
    }

    std::string metadata = folder + "/meeting.json";
    std::string bytes;
    switch (readPlainFile(base, metadata.c_str(), bytes)) {
    case Read::done:
        break;
    case Read::missing:
        throw LibraryValidationError(Reason::missingMetadata);
    case Read::link: {
        // A dangling link leaves no item at the path; one that resolves is refused as a link.
        struct stat target;
        if (::fstatat(base, metadata.c_str(), &target, 0) != 0)
            throw LibraryValidationError(Reason::missingMetadata);
        throw LibraryValidationError(Reason::unreadableMetadata);
    }
    case Read::refused:
        // Not a plain file, or present but not readable (no permission, an I/O failure).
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

    std::string expected = meeting.id.uuidString();
    expected += folderExtension;
    if (name != expected)
        throw LibraryValidationError(Reason::identifierMismatch);

    if (settlesRecording && meeting.state == Meeting::State::recording)
        meeting.state = Meeting::State::needsTranscription;
    return meeting;
}

} // namespace

LibraryValidationError::LibraryValidationError(MeetingLibraryIssue::Reason reason)
    : Error(std::string(MeetingLibraryIssue::text(reason))), reason_(reason) {}

Meeting LibraryScan::validateMeetingFolder(const std::filesystem::path& folder,
                                           const std::optional<std::string>& expectedName,
                                           bool settlesRecording) {
    std::string name = expectedName ? *expectedName : folder.filename().string();
    return checkFolder(AT_FDCWD, folder.string(), name, DT_UNKNOWN, settlesRecording);
}

LibraryScan LibraryScan::scanLibrary(const std::filesystem::path& root, bool settlesRecording) {
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(root.c_str()), ::closedir);
    if (!directory)
        throw FileError::fromErrno(errno, root, "list");
    // Every folder is reached from the root's own descriptor: short lookups, and the same root throughout
    // even if its path is moved meanwhile.
    int base = ::dirfd(directory.get());
    LibraryScan scan;
    std::vector<ListedEntry> entries = meetingFolderEntries(directory.get(), root);
    scan.meetings.reserve(entries.size());
    for (const ListedEntry& entry : entries) {
        try {
            scan.meetings.push_back(checkFolder(base, entry.name, entry.name, entry.type, settlesRecording));
        } catch (const LibraryValidationError& error) {
            scan.issues.emplace_back(root / entry.name, error.reason());
        }
    }
    std::stable_sort(scan.meetings.begin(), scan.meetings.end(),
                     [](const Meeting& a, const Meeting& b) { return a.createdAt > b.createdAt; });
    return scan;
}

} // namespace corvanel
