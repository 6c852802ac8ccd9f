#include "CorvanelCore/Library/LibraryScan.h"

#include "CorvanelCore/Foundation/Channel.h"
#include "CorvanelCore/Foundation/FileDescriptor.h"
#include "CorvanelCore/Foundation/FileError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <variant>

namespace corvanel {
namespace {

using Reason = MeetingLibraryIssue::Reason;

constexpr std::string_view folderExtension = ".meeting";
constexpr std::size_t maximumWorkers = 8;
// Folders handed to a worker at a time: enough that taking work costs nothing beside reading it, few
// enough that the workers finish together.
constexpr std::size_t batchSize = 32;

struct ListedEntry {
    std::string name;
    unsigned char type; // as the listing gave it, without following links; DT_UNKNOWN when it could not tell
};

// Lists the root's meeting folders in the order the listing gives them, handing each batch of them on
// as soon as it is full, so that reading starts while the rest is still being listed.
template <typename Sink> void listMeetingFolders(DIR* directory, const std::filesystem::path& root, Sink sink) {
    std::vector<ListedEntry> batch;
    batch.reserve(batchSize);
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
        if (name.size() > folderExtension.size() && name.ends_with(folderExtension)) {
            batch.push_back({std::string(name), entry->d_type});
            if (batch.size() == batchSize) {
                sink(std::move(batch));
                batch = {};
                batch.reserve(batchSize);
            }
        }
    }
    if (!batch.empty())
        sink(std::move(batch));
}

constexpr int readFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Opens "<folder>/meeting.json" below the root's descriptor refusing a link anywhere on the way, so the
// folder read is the folder the listing saw even if the entry is swapped for a link meanwhile: one
// lookup, with no descriptor of the folder to open and close. A kernel without openat2 gets the plain
// open, which refuses a link only as the last component.
int openBelowRoot(int root, const char* path) {
#ifdef SYS_openat2
    static std::atomic<bool> refused{false}; // a kernel or sandbox without it answers every call the same
    if (!refused.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = readFlags;
        how.resolve = RESOLVE_NO_SYMLINKS;
        long fd = ::syscall(SYS_openat2, root, path, &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return static_cast<int>(fd);
        refused.store(true, std::memory_order_relaxed);
    }
#endif
    return ::openat(root, path, readFlags);
}

enum class Read { done, missing, link, refused };

// Reads the file only when it is a plain file. Opening first and asking the descriptor leaves no gap in
// which the file could be swapped; a FIFO or device opens without blocking or taking a terminal and is
// refused unread. Library files are replaced whole, never grown in place, so the size the descriptor
// gives is the file, and one read into the reused buffer takes it all.
Read readPlainFile(int fd, std::string& bytes) {
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return Read::missing;
        return error == ELOOP ? Read::link : Read::refused;
    }
    FileDescriptor file(fd);
    struct stat status;
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return Read::refused;
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Read::refused;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return Read::done;
}

// The checks of one folder, which `folder` names relative to the descriptor `base`: the root's during a
// scan, AT_FDCWD for a folder given by its own path. `buffer` holds the file's bytes and is reused from
// folder to folder. The listing already knows most entries' types, which saves a status call for each.
Meeting checkFolder(int base, const std::string& folder, const std::string& name, unsigned char listedType,
                    bool settlesRecording, std::string& buffer) {
    struct stat status;
    // A link is refused even when it points to a good folder: the library holds only its own folders.
    if (listedType == DT_UNKNOWN) {
        if (::fstatat(base, folder.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode))
            throw LibraryValidationError(Reason::unreadableMetadata);
    } else if (listedType != DT_DIR) {
        throw LibraryValidationError(Reason::unreadableMetadata);
    }

    const std::string metadata = folder + "/meeting.json";
    // A folder given by its own path may lie below links of the user's (a home folder elsewhere): only its
    // last component is refused as a link there.
    const int fd = base == AT_FDCWD ? ::openat(base, metadata.c_str(), readFlags) : openBelowRoot(base, metadata.c_str());
    switch (readPlainFile(fd, buffer)) {
    case Read::done:
        break;
    case Read::missing:
        throw LibraryValidationError(Reason::missingMetadata);
    case Read::link: {
        // A dangling link leaves no item at the path; one that resolves is refused as a link, and so is
        // a folder swapped for a link since it was listed.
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
        meeting = Meeting::decoded(buffer);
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

// What one listed folder gave: its meeting or the reason it failed. Kept in the folder's listed place,
// so the merge sees the same sequence however the folders were shared out.
using Outcome = std::variant<Meeting, Reason>;

// The outcomes of one batch's folders beside the folders, and the transcripts' stamps when asked for
// (absent for a folder that failed). Each worker builds the vectors of the batches it takes, so the
// memory the meetings fill is first touched on the threads that read them.
struct BatchOutcomes {
    std::vector<ListedEntry> entries;
    std::vector<Outcome> outcomes;
    std::vector<std::optional<FileStamp>> transcripts;
};

// The transcript's stamp as the search index takes it: following a link, and absent whatever the reason
// it cannot be seen.
std::optional<FileStamp> transcriptStamp(int base, const std::string& folder, std::string& path) {
    path.assign(folder);
    path += "/transcript.json";
    struct stat status;
    if (::fstatat(base, path.c_str(), &status, 0) != 0)
        return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(status.st_size), status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

BatchOutcomes checkBatch(int base, std::vector<ListedEntry> entries, bool settlesRecording,
                         LibraryScan::Transcripts transcripts, std::string& buffer) {
    BatchOutcomes batch{std::move(entries), {}, {}};
    const bool stamped = transcripts == LibraryScan::Transcripts::stamped;
    batch.outcomes.reserve(batch.entries.size());
    if (stamped)
        batch.transcripts.reserve(batch.entries.size());
    std::string path;
    for (const ListedEntry& entry : batch.entries) {
        try {
            batch.outcomes.emplace_back(checkFolder(base, entry.name, entry.name, entry.type, settlesRecording, buffer));
        } catch (const LibraryValidationError& error) {
            batch.outcomes.emplace_back(error.reason());
        } catch (...) {
            // Only running out of memory gets here; the folder is the one that could not be read.
            batch.outcomes.emplace_back(Reason::unreadableMetadata);
        }
        if (stamped)
            batch.transcripts.push_back(std::holds_alternative<Meeting>(batch.outcomes.back())
                                            ? transcriptStamp(base, entry.name, path)
                                            : std::nullopt);
    }
    return batch;
}

} // namespace

LibraryValidationError::LibraryValidationError(MeetingLibraryIssue::Reason reason)
    : Error(std::string(MeetingLibraryIssue::text(reason))), reason_(reason) {}

Meeting LibraryScan::validateMeetingFolder(const std::filesystem::path& folder,
                                           const std::optional<std::string>& expectedName,
                                           bool settlesRecording) {
    std::string name = expectedName ? *expectedName : folder.filename().string();
    std::string buffer;
    return checkFolder(AT_FDCWD, folder.string(), name, DT_UNKNOWN, settlesRecording, buffer);
}

std::size_t LibraryScan::scanWorkerCount() {
    cpu_set_t allowed;
    std::size_t processors = 1;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        processors = static_cast<std::size_t>(CPU_COUNT(&allowed));
    else
        processors = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(processors, 1, maximumWorkers);
}

LibraryScan LibraryScan::scanLibrary(const std::filesystem::path& root, bool settlesRecording,
                                     Transcripts transcripts) {
    return scanLibrary(root, settlesRecording, scanWorkerCount(), transcripts);
}

LibraryScan LibraryScan::scanLibrary(const std::filesystem::path& root, bool settlesRecording,
                                     std::size_t workers, Transcripts transcripts) {
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(root.c_str()), ::closedir);
    if (!directory)
        throw FileError::fromErrno(errno, root, "list");
    // Every folder is reached from the root's own descriptor: short lookups, and the same root throughout
    // even if its path is moved meanwhile.
    int base = ::dirfd(directory.get());

    // The batches read, the calling thread's first; in no particular order until the merge.
    std::vector<BatchOutcomes> read;
    if (workers <= 1) {
        std::string buffer;
        listMeetingFolders(directory.get(), root, [&](std::vector<ListedEntry> batch) {
            read.push_back(checkBatch(base, std::move(batch), settlesRecording, transcripts, buffer));
        });
    } else {
        Channel<std::vector<ListedEntry>> work;
        std::vector<std::vector<BatchOutcomes>> helpersRead(workers - 1); // each helper's own
        std::vector<std::exception_ptr> helpersFailed(workers - 1);
        auto drain = [&](std::vector<BatchOutcomes>& into) {
            std::string buffer; // each worker's own, grown to the largest file it met
            while (std::optional<std::vector<ListedEntry>> batch = work.receive())
                into.push_back(checkBatch(base, std::move(*batch), settlesRecording, transcripts, buffer));
        };
        // A helper's failure fails the scan on the calling thread, as the calling thread's own would: a
        // batch it dropped would read as meetings gone.
        auto help = [&](std::size_t helper) {
            std::string buffer;
            while (std::optional<std::vector<ListedEntry>> batch = work.receive()) {
                // A helper that failed still takes its share, so that the listing never waits on it.
                if (helpersFailed[helper])
                    continue;
                try {
                    helpersRead[helper].push_back(
                        checkBatch(base, std::move(*batch), settlesRecording, transcripts, buffer));
                } catch (...) {
                    helpersFailed[helper] = std::current_exception();
                }
            }
        };
        std::vector<std::jthread> helpers;
        helpers.reserve(workers - 1);
        // The helpers are joined on every way out, a listing that fails among them, once nothing more is
        // coming; before the merge reads what they read.
        struct Joined {
            Channel<std::vector<ListedEntry>>& work;
            std::vector<std::jthread>& helpers;
            ~Joined() {
                work.finish();
                helpers.clear();
            }
        };
        {
            Joined joined{work, helpers};
            bool threadsLeft = true;
            listMeetingFolders(directory.get(), root, [&](std::vector<ListedEntry> batch) {
                work.send(std::move(batch));
                // A helper starts with the batch it can take, so a small library starts few.
                if (threadsLeft && helpers.size() < workers - 1) {
                    try {
                        helpers.emplace_back(help, helpers.size());
                    } catch (const std::system_error&) {
                        threadsLeft = false; // the ones running share the rest
                    }
                }
            });
            work.finish();
            // Once listed, the calling thread reads with them.
            drain(read);
        }
        for (const std::exception_ptr& failure : helpersFailed)
            if (failure)
                std::rethrow_exception(failure);
        for (std::vector<BatchOutcomes>& batches : helpersRead)
            for (BatchOutcomes& batch : batches)
                read.push_back(std::move(batch));
    }

    // Issues in folder-name order; meetings newest first, meetings created at the same instant in
    // folder-name order. The places are sorted rather than the meetings, so each meeting is moved once.
    struct Place {
        BatchOutcomes* batch;
        std::size_t index;
        const std::string& name() const { return batch->entries[index].name; }
        Outcome& outcome() const { return batch->outcomes[index]; }
    };
    std::vector<Place> readable;
    std::vector<Place> failed;
    for (BatchOutcomes& batch : read)
        for (std::size_t i = 0; i < batch.outcomes.size(); ++i)
            (std::holds_alternative<Meeting>(batch.outcomes[i]) ? readable : failed).push_back({&batch, i});
    std::sort(failed.begin(), failed.end(), [](const Place& a, const Place& b) { return a.name() < b.name(); });
    auto createdAt = [](const Place& place) { return std::get<Meeting>(place.outcome()).createdAt; };
    std::sort(readable.begin(), readable.end(), [&](const Place& a, const Place& b) {
        const Date first = createdAt(a), second = createdAt(b);
        if (first > second || second > first)
            return first > second;
        return a.name() < b.name();
    });

    LibraryScan scan;
    scan.issues.reserve(failed.size());
    for (const Place& place : failed)
        scan.issues.emplace_back(root / place.name(), std::get<Reason>(place.outcome()));
    scan.meetings.reserve(readable.size());
    for (const Place& place : readable)
        scan.meetings.push_back(std::move(std::get<Meeting>(place.outcome())));
    if (transcripts == Transcripts::stamped) {
        scan.transcripts.reserve(readable.size());
        for (const Place& place : readable)
            scan.transcripts.push_back(place.batch->transcripts[place.index]);
    }
    return scan;
}

} // namespace corvanel
