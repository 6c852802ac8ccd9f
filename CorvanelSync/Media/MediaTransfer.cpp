/*
 * Uploads the playback files and audio tracks of meetings as encrypted parts, one record per part.
 * A pass lists the meetings that aren't deleted and sends playback first, then tracks, re-checking
 * before each meeting whether uploads may still go. Each file is copied into a work folder,
 * digested part by part and compared with what the transport already holds, so that just the
 * missing or different parts are sent. The new manifest is saved only after its whole file is up,
 * and the parts it replaces are retired after that. Passes may run on worker threads, and mutex_
 * guards the worker list and the flags that keep a single pass running at a time.
 */
#include "CorvanelSync/Media/MediaTransfer.h"

#include "CorvanelCore/Foundation/ByteCountText.h"
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/FileDescriptor.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelSync/Encryption/EncryptedFile.h"
#include "CorvanelSync/Encryption/SealedPayload.h"
#include "CorvanelSync/Records/RecordBody.h"
#include "CorvanelSync/Transport/MediaError.h"
#include "Platform/Crypto/Sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>

namespace corvanel {

namespace fs = std::filesystem;

namespace {

// The read size for digests and for the plain copy; copy_file_range is asked for 16 of these,
// 16777216 bytes, at a time.
constexpr std::size_t digestBlock = 1048576;

// The meeting's UUID as the log names it, cut to its first eight characters.
std::string shortID(const UUID& id) {
    return id.uuidString().substr(0, 8);
}

// Errors are dropped, so cleaning up inside a catch block doesn't replace the exception being
// rethrown.
void removeTreeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// A file that the upload copied, with the size its own metadata gives.
std::int64_t sizeOf(const fs::path& file) {
    // A size that can't be read gives -1, which equals no size that uploadFile stores.
    std::error_code error;
    auto size = fs::file_size(file, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

// Reads up to `want` bytes, fewer only at the end of the file.
std::size_t readSome(int fd, std::uint8_t* into, std::size_t want, const fs::path& file) {
    while (true) {
        ssize_t got = ::read(fd, into, want);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        // A read interrupted by a signal before it got anything is simply tried again.
        if (errno != EINTR)
            throw FileError::fromErrno(errno, file, "read");
    }
}

} // namespace

// Lets the kernel copy the data and falls back to read and write where it can't. Both ways use the
// descriptors' own file positions, so a fallback in the middle goes on where the kernel copy
// stopped.
void MediaTransfer::copyPrivately(const fs::path& from, const fs::path& to) {
    FileDescriptor input(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0)
        throw FileError::fromErrno(errno, from, "open");
    // O_NOFOLLOW refuses a symbolic link at the target path. The mode given here applies only to a
    // file that open creates, so the fchmod below sets it for one that already existed.
    FileDescriptor output(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (output.get() < 0)
        throw FileError::fromErrno(errno, to, "create");
    if (::fchmod(output.get(), 0600) != 0)
        throw FileError::fromErrno(errno, to, "protect");
    bool plain = false;
    std::vector<char> block;
    while (true) {
        ssize_t copied;
        if (!plain) {
            copied = ::copy_file_range(input.get(), nullptr, output.get(), nullptr, digestBlock * 16, 0);
            // These errors mean that this pair of files, or this kernel, can't do the copy, not
            // that the data is bad. The switch is made once and holds for the rest of the file.
            if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                plain = true;
                block.resize(digestBlock);
                continue;
            }
        } else {
            copied = ::read(input.get(), block.data(), block.size());
            // A write may take fewer bytes than offered, so it repeats until the block is out. An
            // interrupted write returns -1, which counts as 0 bytes done. After a failed read the
            // loop doesn't run, and errno is still the read's for the check below.
            for (ssize_t done = 0; done < copied;) {
                ssize_t written =
                    ::write(output.get(), block.data() + done, static_cast<std::size_t>(copied - done));
                if (written < 0 && errno != EINTR)
                    throw FileError::fromErrno(errno, to, "write");
                done += std::max<ssize_t>(written, 0);
            }
        }
        if (copied < 0) {
            if (errno == EINTR)
                continue;
            // A plain read fails on the source; a kernel copy can fail on either side and is
            // reported against the target.
            throw FileError::fromErrno(errno, plain ? from : to, "copy");
        }
        if (copied == 0)
            break;
    }
    // Closed by hand because close can report a write error that a destructor would have to
    // swallow. release() gives up the descriptor first, so it isn't closed twice.
    if (::close(output.release()) != 0)
        throw FileError::fromErrno(errno, to, "close");
}

// The returned function keeps a reference to the clock, which must outlive it.
MediaTransfer::Wait MediaTransfer::waitOn(ContinuousClock& clock) {
    return [&clock](double seconds, std::stop_token stop) {
        auto delay =
            std::chrono::duration_cast<ContinuousClock::Instant>(std::chrono::duration<double>(seconds));
        clock.sleepUntil(clock.now() + delay, std::move(stop));
    };
}

MediaTransfer::MediaTransfer(Engine& sync, MediaTransport& transport, fs::path cacheDirectory, Wait wait,
                             std::int64_t partSize)
    : sync_(sync), transport_(transport), partSize_(partSize), cacheDirectory_(std::move(cacheDirectory)),
      wait_(std::move(wait)) {
    // The part loops advance by this value; with 0 they would never get through a file that has
    // any bytes.
    if (partSize_ < 1)
        throw std::invalid_argument("MediaTransfer: the part size must be at least one byte");
}

MediaTransfer::~MediaTransfer() {
    // The list is taken out under the lock but joined outside it: a worker needs mutex_ to mark
    // itself finished, so joining a running one while holding it would deadlock. isStopping_ keeps
    // new workers from being added afterwards.
    std::list<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        isStopping_ = true;
        workers.splice(workers.end(), workers_);
    }
    // All are asked to stop before the first join, so they wind down side by side and not one
    // after another.
    for (Worker& worker : workers)
        worker.thread.request_stop();
    // Joined as the list goes; a worker that ends meanwhile finds itself no longer listed.
    workers.clear();
}

MediaTransfer::Digest MediaTransfer::fileDigest(const fs::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw FileError::fromErrno(errno, file, "open");
    platform::Sha256 digest;
    std::vector<std::uint8_t> block(digestBlock);
    while (std::size_t got = readSome(fd.get(), block.data(), block.size(), file))
        digest.update({block.data(), got});
    return digest.finish();
}

// Digests the whole file and its parts in a single read. The number of parts follows from `size`,
// not from what the file turns out to hold, so that uploadFile can index the result by part.
MediaTransfer::Digests MediaTransfer::partDigests(const fs::path& file, std::int64_t size,
                                                  std::int64_t partSize) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw FileError::fromErrno(errno, file, "open");
    platform::Sha256 whole;
    // One object serves all the parts in turn, which relies on finish() leaving it ready for a new
    // digest.
    platform::Sha256 part;
    std::vector<std::uint8_t> block(digestBlock);
    Digests digests;
    bool ended = false;
    for (std::int64_t start = 0;; start += partSize) {
        // A file that ends early gives the digest of the bytes it has.
        for (std::int64_t left = std::min(partSize, size - start); left > 0 && !ended;) {
            // Limited to what is left of the part, so a block never reaches into the next one.
            std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, digestBlock));
            std::size_t got = readSome(fd.get(), block.data(), want, file);
            ended = got == 0;
            whole.update({block.data(), got});
            part.update({block.data(), got});
            left -= static_cast<std::int64_t>(got);
        }
        digests.parts.push_back(part.finish());
        // Tested after the part is added: size 0 gives one part, the digest of no bytes. Size 8
        // with parts of 4 gives two and no empty third, since 4 + 4 >= 8 ends the loop.
        if (start + partSize >= size)
            break;
    }
    digests.whole = whole.finish();
    return digests;
}

// The caller must hold mutex_. Returns the worker's id, or 0 when no worker was started.
std::uint64_t MediaTransfer::startWorkerLocked(std::function<void(std::stop_token)> work) {
    if (isStopping_)
        return 0;
    // Workers that ended are let go here, so a long run does not gather them. Joining one under the lock is
    // safe: a worker takes the lock for the last time to mark itself finished.
    workers_.remove_if([](const Worker& worker) { return worker.finished; });
    std::uint64_t workerID = ++nextWorker_;
    Worker& worker = workers_.emplace_back();
    worker.id = workerID;
    // The thread marks itself finished under the lock the caller holds, so it finds its entry in place.
    try {
        // A pass that throws still marks its worker finished, so that the worker is let go.
        worker.thread = std::jthread([this, workerID, work = ThreadGuard::guarded("sync", std::move(work))](
                                         std::stop_token stop) mutable {
            work(stop);
            // The entry is searched for by id because the destructor may have taken the list
            // meanwhile; then nothing matches and nothing is marked.
            std::lock_guard done(mutex_);
            for (Worker& each : workers_)
                if (each.id == workerID)
                    each.finished = true;
        });
    } catch (const std::exception& error) {
        // The lock is still held, so the last entry is the one just added.
        workers_.pop_back();
        FileLog::write(std::string("sync: audio can't start its work: ") + error.what());
        return 0;
    }
    return workerID;
}

// Returns without waiting for the pass, whose stop token is the worker's own, so the destructor
// can end it.
void MediaTransfer::startUploadPending() {
    std::lock_guard lock(mutex_);
    startWorkerLocked([this](std::stop_token stop) { uploadPending(stop); });
}

// --- The pass.

void MediaTransfer::uploadPending(std::stop_token stop) {
    bool sweeps = false;
    {
        std::lock_guard lock(mutex_);
        if (isStopping_)
            return;
        // A second caller doesn't wait: it leaves a note that the running pass reads once it has
        // gone through its meetings.
        if (isUploading_) {
            wantsAnotherPass_ = true;
            return;
        }
        isUploading_ = true;
        // True for the first pass only. The sweep runs after isUploading_ is set because it
        // deletes every work folder, including one that a running upload would be using.
        sweeps = !std::exchange(hasSwept_, true);
    }
    if (sweeps)
        sweep();
    runPass(stop);
    std::lock_guard lock(mutex_);
    isUploading_ = false;
}

// A pause for full storage doesn't hold audio back by itself; the engine's separate flag for audio
// waiting for space does.
bool MediaTransfer::uploadsMayGo() {
    if (sync_.audioWaitsForSpace())
        return false;
    auto status = sync_.status();
    return status == LibrarySync::Status::on ||
           status == LibrarySync::paused(LibrarySync::PauseReason::storageFull);
}

void MediaTransfer::runPass(const std::stop_token& stop) {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            // Cleared before the meetings are read, so a request that arrives during the round
            // leads to another round with a fresh list.
            wantsAnotherPass_ = false;
        }
        if (!uploadsMayGo())
            return;
        std::vector<Meeting> meetings;
        for (Meeting& meeting : sync_.store().allMeetings())
            if (!meeting.deletedAt)
                meetings.push_back(std::move(meeting));

        // With meetings A and B the order is playback of A, playback of B, tracks of A, tracks of
        // B, so large track uploads don't hold up another meeting's playback.
        for (bool playback : {true, false}) {
            for (const Meeting& meeting : meetings) {
                if (stop.stop_requested() || !uploadsMayGo())
                    return;
                try {
                    if (playback)
                        uploadPlayback(meeting, stop);
                    else
                        uploadTracks(meeting, stop);
                } catch (...) {
                    // True from handleFailure moves on to the next meeting; false ends the pass
                    // without resetting the retry state below.
                    if (!handleFailure(std::current_exception(), meeting.id))
                        return;
                }
            }
        }

        std::lock_guard lock(mutex_);
        // Leaving this scope releases the lock before the next round takes it again.
        if (wantsAnotherPass_)
            continue;
        retries_ = 0;
        ++retryGeneration_;
        scheduledRetry_.reset();
        return;
    }
}

// Deletes work folders left by runs that ended in the middle of an upload; uploadFile removes its
// own on return and on failure.
void MediaTransfer::sweep() {
    std::error_code error;
    fs::directory_iterator entries(cacheDirectory_, error);
    if (error)
        return;
    std::vector<fs::path> workFolders;
    // A listing that fails half-way sweeps what it listed.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error))
        if (entries->path().filename().string().starts_with("uploading-"))
            workFolders.push_back(entries->path());
    // Deleted after the listing, since removing entries while a directory iterator walks them may
    // or may not affect what it returns.
    for (const fs::path& folder : workFolders)
        removeTreeQuietly(folder);
}

// --- One meeting.

MediaManifest MediaTransfer::storedManifest(const UUID& meeting) {
    // No stored state reads as an empty manifest, so a meeting never uploaded needs no case of its
    // own.
    return sync_.state().mediaState(meeting).value_or(MediaManifest{});
}

MediaManifest MediaTransfer::agreedManifest(const UUID& meeting) {
    auto facts = sync_.meetingFacts(meeting);
    return facts ? facts->media : MediaManifest{};
}

// Ends in one of three ways: the agreed manifest already has this generation and revision and is
// adopted, the stored one has it and nothing happens, or the file is uploaded and the previous
// parts are retired.
void MediaTransfer::uploadPlayback(const Meeting& meeting, const std::stop_token& stop) {
    // Only a made playback file of a named generation goes up; the manifests are read only for one.
    if (meeting.state != Meeting::State::enhanced || !meeting.playbackGeneration)
        return;
    MediaManifest stored = storedManifest(meeting.id);
    MediaManifest agreed = agreedManifest(meeting.id);
    const UUID generation = *meeting.playbackGeneration;
    const std::int64_t revision = meeting.playbackRevision.value_or(1);
    // A stored entry counts only with its revision written: one without was adopted or made before
    // revisions were kept, and goes again.
    auto storedIsCurrent = [&] {
        // Compares the optional itself, so an absent revision doesn't equal 1.
        return stored.playback && stored.playback->generation == generation &&
               stored.playback->revision == revision;
    };

    if (agreed.playback && agreed.playback->generation == generation &&
        agreed.playback->revisionNumber() == revision) {
        // An agreed entry without a revision never counts as current here; once adopted as it stands it
        // is not written again at every pass.
        if (storedIsCurrent() || stored.playback == agreed.playback)
            return;
        stored.playback = agreed.playback;
        sync_.state().saveMediaState(stored, meeting.id);
        return;
    }
    if (storedIsCurrent())
        return;
    const fs::path file = sync_.store().playbackURL(meeting);
    std::error_code error;
    if (!fs::exists(file, error))
        return;

    MediaFile uploaded = uploadFile(
        file, [&](std::int64_t index) { return RecordName::playback(generation, revision, index); }, stop);
    // Taken before the stored entry is overwritten, as the retirement below needs the old names.
    std::optional<MediaFile> old = stored.playback;
    uploaded.generation = generation;
    uploaded.revision = revision;
    stored.playback = uploaded;
    // Saved before anything is retired, so the stored manifest doesn't go on naming parts already
    // handed over for removal.
    sync_.state().saveMediaState(stored, meeting.id);

    std::vector<RecordName> retired;
    if (old) {
        // A playback adopted without a revision and sent again at revision 1 has the very names just
        // saved: those are the server's only copy and must not be retired.
        const UUID oldGeneration = old->generation.value_or(generation);
        const std::int64_t oldRevision = old->revision.value_or(1);
        const auto newCount = static_cast<std::int64_t>(uploaded.parts.size());
        // If the old entry had 5 parts under the same generation and revision and the new one has
        // 3, only indexes 3 and 4 are retired; otherwise all 5 are.
        for (std::int64_t index = 0; index < static_cast<std::int64_t>(old->parts.size()); ++index)
            if (oldGeneration != generation || oldRevision != revision || index >= newCount)
                retired.push_back(RecordName::playback(oldGeneration, oldRevision, index));
    }
    sync_.retireMediaParts(meeting.id, retired, replacedPlaybackDelay);
}

void MediaTransfer::uploadTracks(const Meeting& meeting, const std::stop_token& stop) {
    MediaManifest stored = storedManifest(meeting.id);
    MediaManifest agreed = agreedManifest(meeting.id);
    for (AudioSource source : allAudioSources) {
        const std::string kind(rawValue(source));
        // An agreed entry fills in only where nothing is stored, and it then serves as `old`
        // below, so a track that is already agreed on isn't sent as a first upload.
        if (!stored.tracks.contains(kind)) {
            if (auto it = agreed.tracks.find(kind); it != agreed.tracks.end()) {
                stored.tracks[kind] = it->second;
                sync_.state().saveMediaState(stored, meeting.id);
            }
        }
        auto file = sync_.store().compactedTrackURL(meeting, source);
        if (!file)
            continue;

        std::optional<MediaFile> old;
        if (auto it = stored.tracks.find(kind); it != stored.tracks.end())
            old = it->second;
        std::int64_t revision = 1;
        if (old) {
            // Size is the only sign of a change that is looked at here; the contents aren't
            // compared.
            if (sizeOf(*file) == old->size)
                continue;
            // Only the computer that recorded the meeting replaces its tracks; the others keep the server's.
            if (!sync_.ownsMeeting(meeting.id))
                continue;
            // A new revision gives the parts new names, so the old ones stay in place until they
            // are retired.
            revision = old->revisionNumber() + 1;
        }

        MediaFile uploaded = uploadFile(
            *file, [&](std::int64_t index) { return RecordName::track(meeting.id, kind, revision, index); },
            stop);
        // Revision 1 is stored as absent, so revisionNumber() has to read absent as 1 to match the
        // names these parts were sent under.
        uploaded.revision = revision == 1 ? std::nullopt : std::optional(revision);
        stored.tracks[kind] = uploaded;
        sync_.state().saveMediaState(stored, meeting.id);

        std::vector<RecordName> retired;
        // All old parts can go: the new revision is one higher, so no name is shared.
        if (old)
            for (std::int64_t index = 0; index < static_cast<std::int64_t>(old->parts.size()); ++index)
                retired.push_back(RecordName::track(meeting.id, kind, old->revisionNumber(), index));
        sync_.retireMediaParts(meeting.id, retired, replacedTrackDelay);
        if (old)
            FileLog::write("sync: replaced the " + kind + " track of " + shortID(meeting.id) +
                           " on your sync server, " + fileByteCount(old->size) + " → " +
                           fileByteCount(uploaded.size));
    }
}

// --- One file.

std::optional<MediaPart> MediaTransfer::storedPart(const RecordName& name, const LibraryKey& key,
                                                   const std::optional<std::vector<std::uint8_t>>& body) {
    // An empty result differs from every part, so the caller sends the part again.
    if (!body)
        return std::nullopt;
    try {
        auto plain = SealedPayload::open(*body, key, name.text());
        return MediaPart::fromJson(RecordBody::parse(plain), "body");
    } catch (const std::exception&) {
        // A body that does not open or decode is sent again, replacing the record.
        return std::nullopt;
    }
}

// Sends one file and returns its manifest entry. An upload that broke off is picked up part by
// part: those already stored with the same start, length and digest are skipped.
MediaFile MediaTransfer::uploadFile(const fs::path& file, const NameFor& nameFor,
                                    const std::stop_token& stop) {
    // Read once, so all parts of the file use the same key; without one it fails before any folder
    // is made.
    std::optional<LibraryKey> key = sync_.libraryKey();
    if (!key)
        throw LibrarySync::SyncError(LibrarySync::SyncError::Code::noLibraryKey);

    // sweep() finds folders by this prefix, and the random part keeps uploads apart.
    const fs::path work = cacheDirectory_ / ("uploading-" + UUID::random().uuidString());
    SyncStateStore::createDirectory(work);
    try {
        // Every later read uses the copy: a file that changes meanwhile goes up as it was.
        const fs::path source = work / "source";
        copyPrivately(file, source);
        MediaFile result;
        result.size = std::max<std::int64_t>(sizeOf(source), 0);
        Digests digests = partDigests(source, result.size, partSize_);
        result.sha256.assign(digests.whole.begin(), digests.whole.end());

        for (std::int64_t index = 0;; ++index) {
            // Cancelling throws into the handler below, which removes the work folder; parts
            // already saved stay and are recognised next time.
            checkCancellation(stop);
            const std::int64_t start = index * partSize_;
            // For 10 bytes in parts of 4 the ranges are 0 to 4, 4 to 8 and 8 to 10, so the last
            // part is 2 bytes long.
            const std::int64_t end = std::min(start + partSize_, result.size);
            const RecordName name = nameFor(index);
            const Digest& digest = digests.parts[static_cast<std::size_t>(index)];
            MediaPart part{start, end - start, {digest.begin(), digest.end()}};

            auto body = transport_.storedBody(name);
            if (storedPart(name, *key, body) != part) {
                const fs::path partFile = work / ("part" + std::to_string(index));
                EncryptedFile::encrypt(source, EncryptedFile::ByteRange{start, end}, partFile, *key,
                                       name.text(), EncryptedFile::defaultChunkSize);
                SyncRecord record{name,
                                  SealedPayload::seal(RecordBody::bytes(part.json()), *key, name.text()),
                                  partFile, std::nullopt};
                // The flag tells whether a body was found under this name, even one that didn't
                // open.
                auto failures = transport_.save({record}, body.has_value());
                // Failures are also returned by record name, so a normal return doesn't yet mean
                // that the part was saved.
                if (auto failed = failures.find(name); failed != failures.end())
                    throw MediaError::uploadFailed(failed->second);
                // Removed at once, so the folder holds the copy and at most one encrypted part.
                removeTreeQuietly(partFile);
            }
            result.parts.push_back(std::move(part));
            // The same end test as in partDigests, which keeps the index within its parts; an
            // empty file still sends one part of length 0.
            if (start + partSize_ >= result.size)
                break;
        }
        // Reached once every part is stored, including when none had to be sent.
        sync_.noteAudioFits();
        removeTreeQuietly(work);
        return result;
    } catch (...) {
        removeTreeQuietly(work);
        throw;
    }
}

} // namespace corvanel
