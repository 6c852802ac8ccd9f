#pragma once

#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelSync/Encryption/LibraryKey.h"
#include "CorvanelSync/Engine/LibrarySync.h"
#include "CorvanelSync/Records/MediaManifest.h"
#include "CorvanelSync/Records/MeetingFacts.h"
#include "CorvanelSync/Records/RecordName.h"
#include "CorvanelSync/State/SyncStateStore.h"
#include "CorvanelSync/Transport/MediaTransport.h"

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvanel {

// Moves a meeting's audio between this computer and the user's sync server. Each audio file (the playback
// file and the two recorded tracks) goes up as a series of part records: a part of at most `partSize` bytes
// encrypted into a file that travels as the record's asset, and the part's sealed description as its body.
// The media state of a meeting (its MediaManifest in the sync folder) says what went up; the engine then
// sends the meeting record, which carries that manifest. Another computer downloads a file on demand,
// following the manifest of the meeting record it last agreed on with the server, and checks every part's
// size and digest and the whole file's before the file takes its place in the library.
//
// Threads. Every public operation may be called from any thread and blocks on files and the network, so
// never on the main thread. The fields are guarded by one mutex, never held across a call into the engine,
// the stores or the transport: uploads and downloads run beside each other. At most one upload pass runs at
// a time, and calls made during a pass are folded into one more walk of the library. Downloads of one file
// (or of one meeting's playback into memory) are joined: a second request waits for the first and shares
// its outcome. Scheduled retries and passes started with `startUploadPending` run on threads the transfer
// keeps; destroying it stops them (a pass ends before its next meeting or part) and waits for them.
class MediaTransfer {
public:
    // What the transfer needs of the sync engine; LibrarySyncMediaEngine binds it to LibrarySync. Every
    // call may come from any thread and may block.
    class Engine {
    public:
        virtual ~Engine() = default;
        virtual MeetingStore& store() = 0;
        virtual SyncStateStore& state() = 0;
        virtual LibrarySync::Status status() = 0;
        // Audio uploads wait until the user's cloud storage has room again.
        virtual bool audioWaitsForSpace() = 0;
        virtual std::optional<LibraryKey> libraryKey() = 0;
        // A constant of the engine: a `mac` lets downloaded parts go once used, a `reader` keeps them.
        virtual LibrarySync::Role role() = 0;
        // The facts of the meeting's record as last agreed with the server; none without one.
        virtual std::optional<MeetingFacts> meetingFacts(const UUID& meeting) = 0;
        // Whether this computer recorded the meeting, as its agreed record says.
        virtual bool ownsMeeting(const UUID& meeting) = 0;
        // Lists the replaced parts for deletion after `delay` seconds and queues the meeting record, which
        // then carries the meeting's new media state; also with no names.
        virtual void retireMediaParts(const UUID& meeting, const std::vector<RecordName>& names,
                                      double delay) = 0;
        virtual void noteAudioWaitsForSpace() = 0;
        virtual void noteAudioFits() = 0;
    };

    // The pause before a scheduled retry, in seconds; it returns early, without error, once `stop` is
    // requested.
    using Wait = std::function<void(double seconds, std::stop_token stop)>;
    // A fraction from 0 to 1; may be called on any thread.
    using Progress = std::function<void(double fraction)>;
    using Digest = std::array<std::uint8_t, 32>;

    static constexpr std::int64_t defaultPartSize = MediaFile::partSize;
    static constexpr std::array<double, 3> retryDelays{30, 120, 600};
    // Grace periods before the server copy of a replaced file's parts is deleted.
    static constexpr double replacedPlaybackDelay = 2'592'000;
    static constexpr double replacedTrackDelay = 86'400;

    // Sleeps on `clock` and wakes early when stopped.
    static Wait waitOn(ContinuousClock& clock);

    // Touches no file. `cacheDirectory` is the folder "downloads" of the sync folder. The engine and the
    // transport must outlive the transfer.
    MediaTransfer(Engine& sync, MediaTransport& transport, std::filesystem::path cacheDirectory, Wait wait,
                  std::int64_t partSize = defaultPartSize);
    ~MediaTransfer();
    MediaTransfer(const MediaTransfer&) = delete;
    MediaTransfer& operator=(const MediaTransfer&) = delete;

    // --- Uploads (MediaTransfer.cpp, MediaTransferRetries.cpp).
    // One upload pass over the library on the calling thread, or, while a pass runs, one more walk of it
    // asked of that pass. Never throws: failures are retried, logged or wait for space. A stop ends the pass
    // before its next meeting or part.
    void uploadPending(std::stop_token stop = {});
    // The same on a thread of the transfer's own, and returns at once.
    void startUploadPending();

    // --- Downloads (MediaTransferDownloads.cpp). They follow the meeting's agreed record, never the local
    // media state, and change neither.
    // Whether the agreed record's playback is the meeting's current playback. Never throws.
    bool hasPlayback(const UUID& meeting);
    // The meeting's playback file in the library, downloaded unless it is there with the agreed digest.
    // Throws the meeting store's error, MediaError (`notInCloud`, `damaged`, the transport's `retryLater`),
    // LibrarySync::SyncError `noLibraryKey`, the transport's and the file system's errors.
    std::filesystem::path ensurePlaybackFile(const UUID& meeting, const Progress& progress = nullptr);
    // Every track the agreed record lists and that is not compacted here, one after the other; progress runs
    // from 0 to 1 for each. Throws as ensurePlaybackFile does.
    void ensureTracks(const UUID& meeting, const Progress& progress = nullptr);
    // The meeting's playback file in memory, checked.
    std::vector<std::uint8_t> playbackData(const UUID& meeting, const Progress& progress = nullptr);
    // Whether every part of the agreed playback is in the cache. Never throws.
    bool hasDownloadedPlayback(const UUID& meeting);
    // Removes the agreed playback's cached parts. Never throws.
    void removeDownloads(const UUID& meeting);

    const std::filesystem::path& cacheDirectory() const noexcept { return cacheDirectory_; }
    std::int64_t partSize() const noexcept { return partSize_; }

    // SHA-256 of a whole file, read in blocks of 1 MiB. Throws the file's error.
    static Digest fileDigest(const std::filesystem::path& file);
    // The SHA-256 of the first `size` bytes of a file and of each part of them, in one reading.
    struct Digests {
        Digest whole{};
        std::vector<Digest> parts;
    };
    static Digests partDigests(const std::filesystem::path& file, std::int64_t size, std::int64_t partSize);

private:
    friend class MediaTransferProbe;

    using NameFor = std::function<RecordName(std::int64_t index)>;
    using Consumer = std::function<void(std::span<const std::uint8_t> bytes)>;

    // A thread of the transfer: a scheduled retry or a started pass.
    struct Worker {
        std::uint64_t id = 0;
        std::jthread thread;
        bool finished = false; // under mutex_
    };
    // A download under way and what it ended with, for the calls that join it.
    template <typename Result> struct Download {
        std::promise<Result> promise;
        std::shared_future<Result> outcome = promise.get_future().share();
        int joined = 0; // under mutex_: calls waiting on it besides the one that runs it
    };

    // Uploads.
    void runPass(const std::stop_token& stop);
    bool uploadsMayGo();
    // Whether the pass goes on after `error` of `meeting`.
    bool handleFailure(const std::exception_ptr& error, const UUID& meeting);
    void sweep();
    void uploadPlayback(const Meeting& meeting, const std::stop_token& stop);
    void uploadTracks(const Meeting& meeting, const std::stop_token& stop);
    MediaFile uploadFile(const std::filesystem::path& file, const NameFor& nameFor,
                         const std::stop_token& stop);
    std::optional<MediaPart> storedPart(const RecordName& name, const LibraryKey& key,
                                        const std::optional<std::vector<std::uint8_t>>& body);
    MediaManifest storedManifest(const UUID& meeting);
    MediaManifest agreedManifest(const UUID& meeting);
    // Both for holders of the field lock. A worker is not started once the transfer is stopping (id 0).
    void scheduleRetry(const std::exception_ptr& error);
    std::uint64_t startWorkerLocked(std::function<void(std::stop_token)> work);

    // Downloads.
    std::pair<MediaFile, std::vector<RecordName>> playbackParts(const UUID& meeting);
    void downloadFile(const std::vector<RecordName>& names, const MediaFile& file,
                      const std::filesystem::path& destination, const Progress& progress);
    void assembleFile(const std::vector<RecordName>& names, const MediaFile& file,
                      const std::filesystem::path& destination, const Progress& progress);
    void fetchParts(const std::vector<RecordName>& names, const MediaFile& file, const Progress& progress,
                    const Consumer& consumer);
    std::vector<std::uint8_t> loadPlayback(const UUID& meeting, const Progress& progress);
    std::filesystem::path cacheFile(const RecordName& name) const;
    // The part's plain bytes when the cache file decrypts to exactly its size and digest.
    std::optional<std::vector<std::uint8_t>> checkedPart(const std::filesystem::path& cached,
                                                         const RecordName& name, const MediaPart& part,
                                                         const LibraryKey& key);
    void fetchIntoCache(const RecordName& name, const std::filesystem::path& cached,
                        const Progress& progress);
    // Copies a file into the transfer's own files, private to the user (0600), emptying what is there. Not
    // flushed: these files are work, and what a crash leaves of them is swept or checked before use.
    static void copyPrivately(const std::filesystem::path& from, const std::filesystem::path& to);

    Engine& sync_;
    MediaTransport& transport_;
    const std::int64_t partSize_;
    const std::filesystem::path cacheDirectory_;
    const Wait wait_;

    mutable std::mutex mutex_; // the fields below
    bool isUploading_ = false;
    bool wantsAnotherPass_ = false;
    bool hasSwept_ = false;
    int retries_ = 0;
    std::uint64_t retryGeneration_ = 0;
    std::optional<std::uint64_t> scheduledRetry_; // the worker of the newest scheduled retry
    std::map<std::filesystem::path, std::shared_ptr<Download<void>>> fileDownloads_;
    std::unordered_map<UUID, std::shared_ptr<Download<std::vector<std::uint8_t>>>> playbackDownloads_;
    bool isStopping_ = false;
    std::uint64_t nextWorker_ = 0;
    std::list<Worker> workers_;
};

} // namespace corvanel
