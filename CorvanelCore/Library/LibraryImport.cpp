#include "CorvanelCore/Library/LibraryImport.h"

#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/ByteCountText.h"
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/FileDescriptor.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/SerialQueue.h"
#include "CorvanelCore/Library/LibraryScan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace corvanel {
namespace fs = std::filesystem;

namespace {

// Standardized, without a trailing "/" unless the path is "/" itself.
fs::path standardized(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text.empty() ? fs::path(".") : fs::path(text);
}

fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    return standardized(error ? path : result);
}

bool itemExists(const fs::path& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

bool isFolderFollowingLinks(const fs::path& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<std::string> entryNames(int fd, const fs::path& path);

// The direct entries' names, following a link to the folder itself; a listing failure is thrown.
std::vector<std::string> entryNames(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        throw FileError::fromErrno(errno, folder, "list");
    return entryNames(fd.get(), folder);
}

bool hasMeetingExtension(const std::string& name) { return fs::path(name).extension() == ".meeting"; }

int openFolder(int at, const char* name, const fs::path& path) {
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link where a folder must be, or something that is no folder, is unsupported, not unreadable.
        if (errno == ELOOP || errno == ENOTDIR)
            throw FileError::unsupportedItem(path);
        throw FileError::fromErrno(errno, path, "open folder");
    }
    return fd;
}

// Names of a folder opened as `fd`, sorted; the descriptor stays open.
std::vector<std::string> entryNames(int fd, const fs::path& path) {
    int copy = ::dup(fd);
    if (copy < 0)
        throw FileError::fromErrno(errno, path, "list");
    DIR* directory = ::fdopendir(copy);
    if (!directory) {
        int failure = errno;
        ::close(copy);
        throw FileError::fromErrno(failure, path, "list");
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
        errno = 0;
    }
    int failure = errno;
    ::closedir(directory);
    if (failure != 0)
        throw FileError::fromErrno(failure, path, "list");
    std::sort(names.begin(), names.end());
    return names;
}

Date dateOf(const struct timespec& time) {
    return Date::fromTimeIntervalSince1970(static_cast<double>(time.tv_sec) + time.tv_nsec / 1e9);
}

void captureFolder(int fd, const fs::path& path, const std::string& prefix, std::vector<ImportTreeSnapshot::Entry>& entries,
                   const std::stop_token& stop) {
    for (const std::string& name : entryNames(fd, path)) {
        checkCancellation(stop);
        const fs::path itemPath = path / name;
        struct stat status;
        if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            throw FileError::fromErrno(errno, itemPath, "look at");
        const std::string relative = prefix.empty() ? name : prefix + "/" + name;
        if (S_ISDIR(status.st_mode)) {
            entries.push_back({relative, ImportTreeSnapshot::Entry::Kind::directory, 0, std::nullopt});
            FileDescriptor child(openFolder(fd, name.c_str(), itemPath));
            captureFolder(child.get(), itemPath, relative, entries, stop);
        } else if (S_ISREG(status.st_mode)) {
            entries.push_back({relative, ImportTreeSnapshot::Entry::Kind::file,
                               static_cast<std::int64_t>(status.st_size), dateOf(status.st_mtim)});
        } else {
            throw FileError::unsupportedItem(itemPath);
        }
    }
}

void syncDescriptor(int fd, const fs::path& path) {
    if (::fsync(fd) != 0 && errno != EINVAL)
        throw FileError::fromErrno(errno, path, "sync");
}

void syncFolder(const fs::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        throw FileError::fromErrno(errno, path, "open folder");
    syncDescriptor(fd.get(), path);
}

// Everything written to the file system holding the folder open as `fd`, data and metadata, reaches the
// disk. One such flush for many staged meetings costs about what one file's fsync does, where a file and
// folder at a time cost a journal commit and a device flush each (some ten times the copying itself,
// measured). It reports every write-back failure on that file system since `fd` was opened, so the folder
// is opened before the first copy: a failed write-out started early is not missed.
void syncFileSystem(int fd, const fs::path& path) {
    if (::syncfs(fd) != 0)
        throw FileError::fromErrno(errno, path, "sync");
}

// A batch of staged meetings is made durable and moved in once it holds this much, or once its first meeting
// has waited this long, so that the pane's progress still moves on a slow disk.
constexpr std::int64_t batchBytes = 64 * 1024 * 1024;
constexpr std::chrono::seconds batchWait{1};

void copyBytes(int from, int to, std::int64_t size, const fs::path& path) {
    std::int64_t left = size;
    bool plain = false;
    while (left > 0) {
        ssize_t copied;
        if (!plain) {
            copied = ::copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(left), 0);
            if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                plain = true;
                continue;
            }
        } else {
            char buffer[1 << 16];
            copied = ::read(from, buffer, sizeof buffer);
            if (copied > 0) {
                const char* data = buffer;
                ssize_t remaining = copied;
                while (remaining > 0) {
                    ssize_t written = ::write(to, data, static_cast<std::size_t>(remaining));
                    if (written < 0) {
                        if (errno == EINTR)
                            continue;
                        throw FileError::fromErrno(errno, path, "write");
                    }
                    data += written;
                    remaining -= written;
                }
            }
        }
        if (copied < 0) {
            if (errno == EINTR)
                continue;
            throw FileError::fromErrno(errno, path, "copy");
        }
        if (copied == 0)
            break; // the source shrank meanwhile: the snapshot of the copy tells
        left -= copied;
    }
}

std::string countText(std::int64_t n) { return std::to_string(n); }

std::string describe(MeetingLibraryImportError::Case errorCase, std::int64_t first, std::int64_t second,
                     const std::string& detail) {
    using Case = MeetingLibraryImportError::Case;
    switch (errorCase) {
    case Case::noImportableMeetings: {
        const std::int64_t existing = first, issues = second;
        if (existing == 0 && issues == 0)
            return "The selected folder does not contain any Corvanel meetings.";
        if (existing == 0 && issues == 1)
            return "No meetings can be imported safely. 1 meeting folder has missing, unreadable, mismatched, or "
                   "unsupported contents.";
        if (existing == 0)
            return "No meetings can be imported safely. " + countText(issues) +
                   " meeting folders have missing, unreadable, mismatched, or unsupported contents.";
        if (issues >= 1)
            return "No new meetings can be imported. Already in this Library: " + countText(existing) +
                   ". Can’t be read safely: " + countText(issues) + ".";
        if (existing == 1)
            return "No new meetings can be imported. 1 already exists in this Library.";
        return "No new meetings can be imported. " + countText(existing) + " already exist in this Library.";
    }
    case Case::insufficientSpace:
        return "Import needs about " + fileByteCount(first) + ", but only " + fileByteCount(second) +
               " is available on this computer. Nothing was copied.";
    case Case::cancelled:
        if (first == 0)
            return "Import stopped. Nothing was copied, and all originals remain untouched.";
        if (first == 1)
            return "Import stopped after 1 complete meeting. That copy and all originals remain safe.";
        return "Import stopped after " + countText(first) +
               " complete meetings. Those copies and all originals remain safe.";
    case Case::importFailed:
        if (first == 0)
            return "Corvanel could not import the selected Library. Nothing was copied. " + detail;
        if (first == 1)
            return "Corvanel imported 1 meeting, then could not finish. The completed copy and all originals "
                   "remain safe. " +
                   detail;
        return "Corvanel imported " + countText(first) +
               " meetings, then could not finish. The completed copies and all originals remain safe. " + detail;
    case Case::sourceIsDestination:
        return "Choose a different Corvanel Library. The selected folder is already the active Library.";
    case Case::sourceChanged:
        return "The selected or active Library changed after review, so Corvanel stopped before copying that "
               "meeting. Choose the source again to continue.";
    }
    return {};
}

} // namespace

// --- ImportTreeSnapshot

ImportTreeSnapshot ImportTreeSnapshot::capture(const fs::path& folder, std::stop_token stop) {
    FileDescriptor fd(openFolder(AT_FDCWD, folder.c_str(), folder));
    ImportTreeSnapshot snapshot;
    captureFolder(fd.get(), folder, "", snapshot.entries, stop);
    std::stable_sort(snapshot.entries.begin(), snapshot.entries.end(),
                     [](const Entry& a, const Entry& b) { return a.relativePath < b.relativePath; });
    return snapshot;
}

bool ImportTreeSnapshot::matchesCopy(const ImportTreeSnapshot& other) const {
    return std::equal(entries.begin(), entries.end(), other.entries.begin(), other.entries.end(),
                      [](const Entry& a, const Entry& b) {
                          return a.relativePath == b.relativePath && a.kind == b.kind && a.fileSize == b.fileSize;
                      });
}

// --- MeetingLibraryImportError

MeetingLibraryImportError::MeetingLibraryImportError(Case errorCase, std::int64_t first, std::int64_t second,
                                                     std::string detail)
    : Error(describe(errorCase, first, second, detail)), case_(errorCase), first_(first), second_(second),
      detail_(std::move(detail)) {}

MeetingLibraryImportError MeetingLibraryImportError::noImportableMeetings(std::int64_t existingCount,
                                                                          std::int64_t issueCount) {
    return {Case::noImportableMeetings, existingCount, issueCount, {}};
}
MeetingLibraryImportError MeetingLibraryImportError::insufficientSpace(std::int64_t required, std::int64_t available) {
    return {Case::insufficientSpace, required, available, {}};
}
MeetingLibraryImportError MeetingLibraryImportError::cancelled(std::int64_t importedCount) {
    return {Case::cancelled, importedCount, 0, {}};
}
MeetingLibraryImportError MeetingLibraryImportError::importFailed(std::int64_t importedCount, std::string message) {
    return {Case::importFailed, importedCount, 0, std::move(message)};
}
MeetingLibraryImportError MeetingLibraryImportError::sourceIsDestination() {
    return {Case::sourceIsDestination, 0, 0, {}};
}
MeetingLibraryImportError MeetingLibraryImportError::sourceChanged() { return {Case::sourceChanged, 0, 0, {}}; }

// --- LibraryImport

LibraryImport::LibraryImport(fs::path rootDirectory, Seams seams)
    : rootDirectory_(std::move(rootDirectory)), seams_(std::move(seams)) {}

void LibraryImport::tidyStaging() const {
    AppPaths::createPrivateDirectories(rootDirectory_);
    std::error_code error;
    const fs::path staging = stagingDirectory();
    if (!itemExists(staging))
        return;
    // A leftover may hold folders a test or a crash left without write permission: open them up first.
    for (auto it = fs::recursive_directory_iterator(staging, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    error.clear();
    fs::remove_all(staging, error);
    if (error)
        throw FileError::fromErrno(error.value(), staging, "remove");
}

fs::path LibraryImport::findLibraryFolder(const fs::path& chosenURL) {
    const fs::path chosen = standardized(chosenURL);
    std::vector<fs::path> candidates;
    if (chosen.filename() == "Corvanel")
        candidates = {chosen, chosen / "Library", chosen / "Corvanel" / "Library"};
    else
        candidates = {chosen, chosen / "Corvanel" / "Library", chosen / "Library"};

    const std::string base = resolved(chosen).string();
    const std::string prefix = base == "/" ? "/" : base + "/";
    std::vector<fs::path> kept;
    for (const fs::path& candidate : candidates) {
        if (candidate == chosen || resolved(candidate).string().starts_with(prefix))
            kept.push_back(candidate);
    }
    for (const fs::path& candidate : kept) {
        if (!isFolderFollowingLinks(candidate))
            continue;
        auto names = entryNames(candidate);
        if (std::any_of(names.begin(), names.end(), hasMeetingExtension))
            return standardized(candidate);
    }
    for (std::size_t i = 1; i < kept.size(); ++i) {
        if (isFolderFollowingLinks(kept[i]))
            return standardized(kept[i]);
    }
    return chosen;
}

LibraryImport::SourceScan LibraryImport::scanSource(const fs::path& folder) {
    std::vector<std::string> names = entryNames(folder);
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !hasMeetingExtension(n); }),
                names.end());
    std::stable_sort(names.begin(), names.end());

    SourceScan scan;
    for (const std::string& name : names) {
        const fs::path meetingFolder = folder / name;
        ImportTreeSnapshot snapshot;
        try {
            snapshot = ImportTreeSnapshot::capture(meetingFolder);
        } catch (const std::exception&) {
            scan.issues.emplace_back(meetingFolder, MeetingLibraryIssue::Reason::unsupportedContents);
            continue;
        }
        try {
            Meeting meeting = LibraryScan::validateMeetingFolder(meetingFolder, std::nullopt, false);
            scan.snapshots[meeting.id] = std::move(snapshot);
            scan.meetings.push_back(std::move(meeting));
        } catch (const LibraryValidationError& error) {
            scan.issues.emplace_back(meetingFolder, error.reason());
        }
    }
    std::stable_sort(scan.meetings.begin(), scan.meetings.end(),
                     [](const Meeting& a, const Meeting& b) { return a.createdAt > b.createdAt; });
    return scan;
}

MeetingLibraryImportPreview LibraryImport::preview(const fs::path& chosen) const {
    const fs::path source = findLibraryFolder(chosen);
    if (resolved(source) == resolved(rootDirectory_))
        throw MeetingLibraryImportError::sourceIsDestination();
    SourceScan scan = scanSource(source);

    struct stat status;
    if (::lstat(rootDirectory_.c_str(), &status) == 0 || ::stat(rootDirectory_.c_str(), &status) == 0) {
        if (!isFolderFollowingLinks(rootDirectory_))
            throw FileError::unknownRead(rootDirectory_);
        entryNames(rootDirectory_);
    }

    MeetingLibraryImportPreview preview;
    preview.accessDirectory = standardized(chosen);
    preview.sourceDirectory = source;
    preview.issues = std::move(scan.issues);
    for (Meeting& meeting : scan.meetings) {
        // Whatever lies at the target, even an unreadable folder or a dangling link, is never replaced.
        if (itemExists(rootDirectory_ / (meeting.id.uuidString() + ".meeting"))) {
            ++preview.existingMeetingCount;
            preview.existingMeetings.push_back(std::move(meeting));
            continue;
        }
        const ImportTreeSnapshot& snapshot = scan.snapshots.at(meeting.id);
        for (const auto& entry : snapshot.entries) {
            if (entry.kind == ImportTreeSnapshot::Entry::Kind::file)
                preview.bytesToImport += entry.fileSize;
        }
        preview.expectedTreesByMeeting[meeting.id] = snapshot;
        preview.meetingsToImport.push_back(std::move(meeting));
    }
    return preview;
}

std::optional<std::int64_t> LibraryImport::availableCapacity(const fs::path& path) const {
    if (seams_.availableCapacity)
        return seams_.availableCapacity(path);
    struct statvfs volume;
    if (::statvfs(path.c_str(), &volume) != 0)
        throw FileError::fromErrno(errno, path, "measure free space");
    // What an unprivileged writer may use, as the import runs as the user.
    return static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
}

// Private modes whatever the source had: the folders hold voices and conversations. Times are kept. Nothing
// is synced here: the caller syncs the staged copies, a batch at a time, before it moves them into place.
void LibraryImport::copyTree(const fs::path& source, const fs::path& destination,
                             std::vector<fs::path>& written) const {
    FileDescriptor from(openFolder(AT_FDCWD, source.c_str(), source));
    struct stat folderStatus;
    if (::fstat(from.get(), &folderStatus) != 0)
        throw FileError::fromErrno(errno, source, "look at");
    if (::mkdir(destination.c_str(), 0700) != 0)
        throw FileError::fromErrno(errno, destination, "create folder");
    FileDescriptor to(openFolder(AT_FDCWD, destination.c_str(), destination));
    if (::fchmod(to.get(), 0700) != 0)
        throw FileError::fromErrno(errno, destination, "set permissions");

    for (const std::string& name : entryNames(from.get(), source)) {
        const fs::path sourceItem = source / name;
        const fs::path destinationItem = destination / name;
        struct stat status;
        if (::fstatat(from.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            throw FileError::fromErrno(errno, sourceItem, "look at");
        if (S_ISDIR(status.st_mode)) {
            copyTree(sourceItem, destinationItem, written);
            continue;
        }
        if (!S_ISREG(status.st_mode))
            throw FileError::unsupportedItem(sourceItem);
        if (seams_.beforeCopyingFile)
            seams_.beforeCopyingFile(sourceItem);
        FileDescriptor input(::openat(from.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (input.get() < 0)
            throw FileError::fromErrno(errno, sourceItem, "open");
        FileDescriptor output(
            ::openat(to.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (output.get() < 0)
            throw FileError::fromErrno(errno, destinationItem, "create");
        if (::fchmod(output.get(), 0600) != 0)
            throw FileError::fromErrno(errno, destinationItem, "set permissions");
        copyBytes(input.get(), output.get(), static_cast<std::int64_t>(status.st_size), destinationItem);
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        if (::futimens(output.get(), times) != 0)
            throw FileError::fromErrno(errno, destinationItem, "set times");
        written.push_back(destinationItem);
    }
    const struct timespec times[2] = {folderStatus.st_atim, folderStatus.st_mtim};
    if (::futimens(to.get(), times) != 0)
        throw FileError::fromErrno(errno, destination, "set times");
}

MeetingLibraryImportResult LibraryImport::copyMeetings(const MeetingLibraryImportPreview& preview,
                                                       const std::function<void(std::int64_t, std::int64_t)>& progress,
                                                       std::stop_token stop) const {
    if (preview.meetingsToImport.empty())
        throw MeetingLibraryImportError::noImportableMeetings(preview.existingMeetingCount,
                                                              static_cast<std::int64_t>(preview.issues.size()));
    tidyStaging();
    if (resolved(preview.sourceDirectory) == resolved(rootDirectory_))
        throw MeetingLibraryImportError::sourceChanged();
    if (auto capacity = availableCapacity(rootDirectory_); capacity && *capacity < preview.bytesToImport)
        throw MeetingLibraryImportError::insufficientSpace(preview.bytesToImport, *capacity);
    const fs::path staging = stagingDirectory();
    if (::mkdir(staging.c_str(), 0700) != 0)
        throw FileError::fromErrno(errno, staging, "create folder");

    const auto total = static_cast<std::int64_t>(preview.meetingsToImport.size());
    std::int64_t imported = 0;
    const std::int64_t batchLimit = seams_.batchBytes.value_or(batchBytes);
    auto removeStaging = [&] {
        try {
            tidyStaging();
        } catch (const std::exception&) {
            // A leftover is removed at the next launch or import.
        }
    };

    // Meetings copied and checked in the staging folder, waiting for their batch's sync and move.
    std::vector<std::string> staged;
    std::int64_t stagedBytes = 0;
    std::chrono::steady_clock::time_point batchStart;
    // The disk's side runs on a thread of its own, in order: each copy's write-out is started as soon as it
    // is made, and a batch is synced once staged, so that the disk writes while the next copies are made.
    // At most one batch is in flight; the folder stays open for the syncs to report every failure.
    std::optional<FileDescriptor> stagingFolder;
    std::optional<SerialQueue> disk;
    std::vector<std::string> syncing;
    std::future<void> synced;
    // Set once a sync or a move failed: nothing is moved in after that.
    bool halted = false;

    // By path rather than by open descriptor: a second of small copies would otherwise hold more files open
    // than a process may. Nothing moves a staged file before its batch's sync, which runs after this; any
    // failure here is reported by that sync.
    auto startWriteOut = [&](std::vector<fs::path> written) {
        disk->async([files = std::move(written)] {
            for (const fs::path& file : files) {
                FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                if (fd.get() >= 0)
                    ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
            }
        });
    };
    // The whole of every staged copy is on disk before the first of them is moved in, so a crash leaves each
    // meeting either complete in the library or in the staging folder that the next launch removes. Taken
    // out of `syncing` first: a batch that fails part way is not moved again by the failure's handling.
    auto finishSyncing = [&] {
        if (!synced.valid())
            return;
        std::vector<std::string> batch = std::exchange(syncing, {});
        try {
            synced.get();
            for (const std::string& name : batch) {
                const fs::path target = rootDirectory_ / name;
                if (seams_.beforeMove)
                    seams_.beforeMove(target);
                // Never onto something that appeared at the target meanwhile, not even an empty folder.
                if (::renameat2(AT_FDCWD, (staging / name).c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
                    throw FileError::fromErrno(errno, target, "move");
                ++imported;
                if (progress)
                    progress(imported, total);
            }
        } catch (...) {
            halted = true;
            throw;
        }
    };
    // A sync of the whole file system also commits the moves of the batch before, so the library folder
    // itself needs a sync of its own only after the last batch.
    auto startSyncing = [&] {
        finishSyncing();
        if (staged.empty())
            return;
        syncing = std::exchange(staged, {});
        stagedBytes = 0;
        auto sync = std::make_shared<std::packaged_task<void()>>([this, &staging, folder = stagingFolder->get()] {
            if (seams_.beforeSync)
                seams_.beforeSync(staging);
            syncFileSystem(folder, staging);
        });
        synced = sync->get_future();
        disk->async([sync] { (*sync)(); });
    };
    auto moveStaged = [&] {
        startSyncing();
        finishSyncing();
        syncFolder(rootDirectory_);
    };
    // Complete copies are kept whatever stops the import after them, as they would be had each been moved in
    // at once, unless a sync or a move has failed; when moving them fails as well, the first failure is the
    // one reported.
    auto keepStaged = [&] {
        try {
            if (!halted && disk)
                moveStaged();
        } catch (const std::exception&) {
        }
    };
    try {
        stagingFolder.emplace(openFolder(AT_FDCWD, staging.c_str(), staging));
        disk.emplace("library import disk");
        if (progress)
            progress(0, total);
        for (const Meeting& meeting : preview.meetingsToImport) {
            checkCancellation(stop);
            const std::string name = meeting.id.uuidString() + ".meeting";
            const fs::path source = preview.sourceDirectory / name;
            auto expected = preview.expectedTreesByMeeting.find(meeting.id);
            if (expected == preview.expectedTreesByMeeting.end())
                throw MeetingLibraryImportError::sourceChanged();
            auto sourceUnchanged = [&] {
                if (ImportTreeSnapshot::capture(source, stop) != expected->second)
                    throw MeetingLibraryImportError::sourceChanged();
            };
            sourceUnchanged();
            if (LibraryScan::validateMeetingFolder(source, std::nullopt, false) != meeting)
                throw MeetingLibraryImportError::sourceChanged();
            sourceUnchanged();
            if (itemExists(rootDirectory_ / name))
                throw MeetingLibraryImportError::sourceChanged();

            const fs::path copy = staging / name;
            std::vector<fs::path> written;
            copyTree(source, copy, written);
            startWriteOut(std::move(written));
            checkCancellation(stop);
            if (!ImportTreeSnapshot::capture(copy, stop).matchesCopy(expected->second))
                throw MeetingLibraryImportError::sourceChanged();
            if (LibraryScan::validateMeetingFolder(copy, name, false) != meeting)
                throw MeetingLibraryImportError::sourceChanged();
            sourceUnchanged();

            if (staged.empty())
                batchStart = std::chrono::steady_clock::now();
            staged.push_back(name);
            for (const auto& entry : expected->second.entries)
                stagedBytes += entry.fileSize;
            if (stagedBytes >= batchLimit || std::chrono::steady_clock::now() - batchStart >= batchWait)
                startSyncing();
            else if (synced.valid() && synced.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                finishSyncing(); // so that progress moves as soon as a batch is in
        }
        moveStaged();
    } catch (const CancellationError&) {
        keepStaged();
        removeStaging();
        throw MeetingLibraryImportError::cancelled(imported);
    } catch (const MeetingLibraryImportError& error) {
        keepStaged();
        removeStaging();
        if (imported == 0)
            throw;
        throw MeetingLibraryImportError::importFailed(imported, error.message());
    } catch (const std::exception& error) {
        keepStaged();
        removeStaging();
        throw MeetingLibraryImportError::importFailed(imported, error.what());
    }
    removeStaging();
    return {imported, preview.existingMeetingCount, static_cast<std::int64_t>(preview.issues.size())};
}

} // namespace corvanel
