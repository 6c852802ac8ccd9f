#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace corvanel {
namespace {

// Beside the meeting folders, on their file system, so that a staged meeting folder joins them in one
// rename; not a "*.meeting" name, so that the listing never takes it for a meeting.
constexpr const char* meetingsStagingFolderName = ".meetings-staging";

// Moves a staged meeting folder to its place, never over anything there: a folder that appeared there
// meanwhile is the library's own.
void moveFolderIn(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system that cannot promise it: the rename fails over a folder with anything in it, and
        // the look first keeps it from replacing an empty one.
        struct stat status;
        if (::lstat(to.c_str(), &status) == 0)
            error = EEXIST;
        else if (::rename(from.c_str(), to.c_str()) == 0)
            return;
        else
            error = errno;
    }
    throw FileError::fromErrno(error, to, "move");
}

} // namespace

// --- Helpers

std::filesystem::path MeetingStore::stagingDirectory() const {
    return rootDirectory_ / meetingsStagingFolderName;
}

bool MeetingStore::batchesWrites() const {
    return writeBatch_ && writeBatch_->thread == std::this_thread::get_id();
}

bool MeetingStore::isStaged(const UUID& id) const {
    std::lock_guard lock(stagedMutex_);
    return stagedMeetings_.contains(id);
}

bool MeetingStore::openWriteBatch() {
    if (writeBatch_) {
        if (!batchesWrites())
            return false;
        ++writeBatch_->depth;
        return true;
    }
    // Built whole and moved in: clang 14 takes the nested struct for one without a default constructor, since
    // the optional member is declared before the enclosing class (and so its initialisers) is complete.
    writeBatch_.emplace(OpenWriteBatch{std::this_thread::get_id()});
    // Whatever is staged now was left by a crash or by a landing that could not clean up after itself:
    // none of it ever joined the library, and what it held comes again (its batch was never taken as
    // applied).
    std::error_code ignored;
    std::filesystem::remove_all(stagingDirectory(), ignored);
    return true;
}

std::optional<std::filesystem::path> MeetingStore::stageMeetingFolder(const UUID& id) {
    if (!batchesWrites() || writeBatch_->stagingFails)
        return std::nullopt;
    const std::filesystem::path folder = stagingDirectory() / (id.uuidString() + ".meeting");
    try {
        // The staging folder is made only when missing: a batch stages hundreds of meetings in it.
        bool made = ::mkdir(folder.c_str(), 0700) == 0;
        if (!made && errno == ENOENT) {
            createPrivateDirectories(stagingDirectory());
            made = ::mkdir(folder.c_str(), 0700) == 0;
        }
        if (!made)
            throw FileError::fromErrno(errno, folder, "create folder");
    } catch (const FileError& error) {
        // Made in place, flushed as outside a batch, for the rest of this batch.
        logDropped("meetings could not be staged, so this batch's are made in place", error);
        writeBatch_->stagingFails = true;
        return std::nullopt;
    }
    writeBatch_->staged.emplace(folder.string(), StagedMeeting{id, {}});
    std::lock_guard lock(stagedMutex_);
    stagedMeetings_.insert(id);
    return folder;
}

void MeetingStore::unstage(const UUID& id, const std::filesystem::path& folder) {
    if (writeBatch_)
        writeBatch_->staged.erase(folder.string());
    std::lock_guard lock(stagedMutex_);
    stagedMeetings_.erase(id);
}

void MeetingStore::writeInBatch(const std::filesystem::path& destination, std::string_view bytes) {
    const std::filesystem::path folder = destination.parent_path();
    if (auto staged = writeBatch_->staged.find(folder.string()); staged != writeBatch_->staged.end()) {
        // No reader looks into the folder before the landing has flushed it all.
        writer_->writeLeavingFlush(destination, bytes, AtomicFile::Durability::started);
        staged->second.unflushed.insert(destination);
        return;
    }
    writer_->writeLeavingFlush(destination, bytes, AtomicFile::Durability::folderLeft);
    writeBatch_->folders.insert(folder);
}

void MeetingStore::landingStep(LandingStep step, const std::filesystem::path& path) {
    if (landingSeam_)
        landingSeam_(step, path);
}

void MeetingStore::landWriteBatch(std::vector<UUID>& leftOut) {
    if (!writeBatch_ || !batchesWrites() || --writeBatch_->depth > 0)
        return;
    OpenWriteBatch batch = std::move(*writeBatch_);
    writeBatch_.reset();
    // Meetings move and some may be removed: a read made meanwhile without the lock keeps nothing.
    ++writes_;

    // In order: every staged file, every staged folder, the moves, then the root and the other folders
    // written into. A staged meeting joins the library only once all of it is on the device, and the
    // root's flush makes the moves last. The first failure is the one reported; each meeting that
    // cannot be moved in is removed, and the moves and flushes that can still be made are.
    std::exception_ptr failure;
    bool stagedOnDevice = true;
    try {
        std::vector<std::filesystem::path> files;
        for (const auto& [folder, meeting] : batch.staged) {
            for (const std::filesystem::path& file : meeting.unflushed) {
                landingStep(LandingStep::flushingFile, file);
                files.push_back(file);
            }
        }
        // A file removed again since counts as flushed.
        AtomicFile::flushTogether(files, true);
        std::vector<std::filesystem::path> folders;
        for (const auto& [folder, meeting] : batch.staged) {
            landingStep(LandingStep::flushingFolder, folder);
            folders.emplace_back(folder);
        }
        AtomicFile::flushTogether(folders);
    } catch (...) {
        failure = std::current_exception();
        stagedOnDevice = false;
    }
    std::vector<UUID> landed;
    for (const auto& [folder, meeting] : batch.staged) {
        const std::filesystem::path staged(folder);
        const std::filesystem::path destination = rootDirectory_ / staged.filename();
        bool moved = false;
        if (stagedOnDevice) {
            try {
                landingStep(LandingStep::movingIn, destination);
                moveFolderIn(staged, destination);
                moved = true;
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        {
            std::lock_guard lock(stagedMutex_);
            stagedMeetings_.erase(meeting.id);
        }
        if (moved) {
            landed.push_back(meeting.id);
        } else {
            leftOut.push_back(meeting.id);
            std::error_code ignored;
            std::filesystem::remove_all(staged, ignored);
            transcriptHeaders_.erase(meeting.id);
            speakerActivities_.erase(meeting.id);
            voiceprintSets_.erase(meeting.id);
        }
    }
    if (!landed.empty())
        batch.folders.insert(rootDirectory_);
    std::vector<std::filesystem::path> writtenInto;
    for (const std::filesystem::path& folder : batch.folders) {
        try {
            landingStep(LandingStep::flushingFolder, folder);
            writtenInto.push_back(folder);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    try {
        // A folder deleted since, with its meeting, counts as flushed.
        AtomicFile::flushTogether(writtenInto, true);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // Searchable from now on, as the library lists them.
    for (const UUID& id : landed)
        markForIndexing(id);
    if (failure)
        std::rethrow_exception(failure);
}

// --- Write batches

MeetingStore::WriteBatch::WriteBatch(MeetingStore& store) : store_(&store) {
    std::lock_guard lock(store.mutex_);
    if (!store.openWriteBatch())
        store_ = nullptr;
}

MeetingStore::WriteBatch::~WriteBatch() {
    try {
        land();
    } catch (const std::exception& error) {
        logDropped("the writes of a batch could not all be made", error);
    }
}

void MeetingStore::WriteBatch::land() {
    MeetingStore* store = std::exchange(store_, nullptr);
    if (!store)
        return;
    std::lock_guard lock(store->mutex_);
    store->landWriteBatch(leftOut_);
}

void MeetingStore::setLandingSeam(std::function<void(LandingStep, const std::filesystem::path&)> seam) {
    std::lock_guard lock(mutex_);
    landingSeam_ = std::move(seam);
}

} // namespace corvanel
