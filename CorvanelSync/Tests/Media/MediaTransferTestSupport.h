/*
 * Gives the media transfer tests one whole computer to run against: a temporary library and sync
 * state, a scripted engine and a media transport on an in-memory cloud, all wired into a real
 * MediaTransfer by TransferHarness. A test writes meetings and files through the harness, runs a
 * pass, then compares the stored manifest, the server's records and the engine's counters.
 * HeldWait and Gate hold threads still at a known point, and MediaTransferProbe reads the
 * transfer's locked state, so tests need not guess at timing. The transfer works through the
 * engine, transport and pause it was given, so it has to end before them.
 */
#pragma once

#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelSync/FakeCloud/FakeCloudServer.h"
#include "CorvanelSync/FakeCloud/FakeMediaTransport.h"
#include "CorvanelSync/Media/MediaTransfer.h"
#include "CorvanelSync/Tests/Printers.h"
#include "Platform/Crypto/Sha256.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvanel {

// The transfer's own state, which only its passes change.
class MediaTransferProbe {
public:
    static int retries(MediaTransfer& transfer) {
        std::lock_guard lock(transfer.mutex_);
        return transfer.retries_;
    }
    static std::uint64_t retryGeneration(MediaTransfer& transfer) {
        std::lock_guard lock(transfer.mutex_);
        return transfer.retryGeneration_;
    }
    static bool hasScheduledRetry(MediaTransfer& transfer) {
        std::lock_guard lock(transfer.mutex_);
        return transfer.scheduledRetry_.has_value();
    }
    // Threads of the transfer that have not ended yet.
    static std::size_t runningWorkers(MediaTransfer& transfer) {
        std::lock_guard lock(transfer.mutex_);
        std::size_t running = 0;
        for (const auto& worker : transfer.workers_)
            running += worker.finished ? 0 : 1;
        return running;
    }
    // Polls until at most `count` workers run, so 0 waits for them all. The mutex is free during
    // each sleep, which lets a worker that needs it go on and finish.
    static void waitForRunningWorkers(MediaTransfer& transfer, std::size_t count) {
        while (runningWorkers(transfer) > count)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Calls waiting on the running download of `destination`, none when there is no such download.
    static int joinedDownloads(MediaTransfer& transfer, const std::filesystem::path& destination) {
        std::lock_guard lock(transfer.mutex_);
        auto it = transfer.fileDownloads_.find(destination);
        // -1 rather than 0 tells a missing download from one that runs with nobody joined, so
        // waitForJoined with a count of 0 waits until the download has started.
        return it == transfer.fileDownloads_.end() ? -1 : it->second->joined;
    }
    static void waitForJoined(MediaTransfer& transfer, const std::filesystem::path& destination, int count) {
        while (joinedDownloads(transfer, destination) < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

} // namespace corvanel

namespace corvanel::test {

// Blocks the caller until released, and tells when one is blocked.
class Gate {
public:
    // Counts the caller as waiting before it sleeps, under the same lock, so waitUntilBlocked
    // cannot miss it. Once open, the gate stays open and later callers go straight through.
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    // Call this before open(): a caller let through lowers waiting_ again, and with nobody left to
    // block this would wait forever.
    void waitUntilBlocked() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ > 0; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// The engine as the transfer sees it, with every answer set by the test and every call counted.
class FakeMediaEngine : public MediaTransfer::Engine {
public:
    struct Retired {
        UUID meeting;
        std::vector<RecordName> names;
        double delay;
    };

    FakeMediaEngine(MeetingStore& store, SyncStateStore& state) : store_(store), state_(state) {}

    MeetingStore& store() override { return store_; }
    SyncStateStore& state() override { return state_; }
    LibrarySync::Status status() override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            ++statusReads;
            // Taking the hook out as it is read makes it run for one call only. It runs without
            // the mutex, so it may block on a Gate while other engine calls go on, and a status it
            // sets is the one returned below.
            hook = std::exchange(onNextStatus, nullptr);
        }
        if (hook)
            hook();
        std::lock_guard lock(mutex_);
        return currentStatus;
    }
    bool audioWaitsForSpace() override {
        std::lock_guard lock(mutex_);
        return waitsForSpace;
    }
    std::optional<LibraryKey> libraryKey() override {
        std::lock_guard lock(mutex_);
        return key;
    }
    LibrarySync::Role role() override { return engineRole; }
    std::optional<MeetingFacts> meetingFacts(const UUID& meeting) override {
        std::lock_guard lock(mutex_);
        auto it = facts.find(meeting);
        return it == facts.end() ? std::nullopt : std::optional(it->second);
    }
    bool ownsMeeting(const UUID&) override {
        std::lock_guard lock(mutex_);
        ++ownsAsked;
        return owns;
    }
    void retireMediaParts(const UUID& meeting, const std::vector<RecordName>& names, double delay) override {
        std::lock_guard lock(mutex_);
        retired.push_back({meeting, names, delay});
    }
    void noteAudioWaitsForSpace() override {
        std::lock_guard lock(mutex_);
        waitsForSpace = true;
        // Only an engine that is on turns to paused; a locked or off engine keeps its status.
        if (currentStatus == LibrarySync::Status::on)
            currentStatus = LibrarySync::paused(LibrarySync::PauseReason::storageFull);
        ++waitsForSpaceNotes;
    }
    // Clears the flag alone: a status that was paused for space stays paused until a test sets it.
    void noteAudioFits() override {
        std::lock_guard lock(mutex_);
        waitsForSpace = false;
        ++fitsNotes;
    }

    // Makes `manifest` the agreed media of the meeting, with the playback generation the meeting names.
    void agree(const UUID& meeting, const MediaManifest& manifest, std::optional<UUID> playbackGeneration) {
        MeetingFacts agreed;
        agreed.state = "enhanced";
        agreed.media = manifest;
        agreed.playbackGeneration = playbackGeneration;
        std::lock_guard lock(mutex_);
        facts[meeting] = agreed;
    }

    // Tests read and set the fields below directly, without this mutex, so they have to do it
    // before a pass starts or after it has ended.
    std::mutex mutex_;
    LibrarySync::Status currentStatus = LibrarySync::Status::on;
    bool waitsForSpace = false;
    // Each engine makes its own key, so two harnesses on one cloud need one key copied to both to
    // read each other's parts.
    std::optional<LibraryKey> key = LibraryKey::generate();
    LibrarySync::Role engineRole = LibrarySync::Role::mac;
    std::map<UUID, MeetingFacts> facts;
    bool owns = true;
    int ownsAsked = 0;
    int statusReads = 0;
    std::function<void()> onNextStatus;
    std::vector<Retired> retired;
    int waitsForSpaceNotes = 0;
    int fitsNotes = 0;

private:
    MeetingStore& store_;
    SyncStateStore& state_;
};

// A retry pause that lasts until the test lets it end (or the transfer stops), recording every delay.
class HeldWait {
public:
    // The returned function keeps a pointer to this HeldWait, which therefore has to outlive the
    // transfer that calls it.
    MediaTransfer::Wait function() {
        return [this](double seconds, std::stop_token stop) {
            std::unique_lock lock(mutex_);
            // The call's index is its place in delays_, taken under the lock, so release(0) ends
            // the pause recorded as delays()[0] even when several run at once.
            std::size_t mine = delays_.size();
            delays_.push_back(seconds);
            changed_.notify_all();
            // A stop request ends the wait as well, even if the index was never released.
            changed_.wait(lock, stop, [&] { return released_.contains(mine); });
        };
    }
    std::vector<double> delays() {
        std::lock_guard lock(mutex_);
        return delays_;
    }
    void waitForCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return delays_.size() >= count; });
    }
    // Ends the pause of the `index`-th call, counting from 0.
    void release(std::size_t index) {
        std::lock_guard lock(mutex_);
        released_.insert(index);
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<double> delays_;
    std::set<std::size_t> released_;
};

// The same size and seed give the same bytes, so a test can build the expected content again. A
// shorter result is the beginning of a longer one with the same seed. `size` must not be negative,
// as the cast would make it a huge length.
inline std::vector<std::uint8_t> patternBytes(std::int64_t size, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// Makes missing parent folders and replaces a file that is there, so a second call with fewer
// bytes leaves no old tail.
inline void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty, the same as a file of no bytes.
inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> digestBytes(const std::vector<std::uint8_t>& bytes) {
    auto digest = platform::Sha256::of(bytes);
    return {digest.begin(), digest.end()};
}

// One computer: a library, its sync folder, a fake engine and a transfer with a small part size, over a
// media transport on a cloud it may share with other computers.
struct TransferHarness {
    static constexpr std::int64_t smallPart = 1000;

    // The order of these members matters: store and state open inside the folder, the engine
    // refers to both, and the transfer, declared last, is built over the members above it.
    TemporaryFolder folder;
    MeetingStore store{folder.path()};
    SyncStateStore state{folder.path()};
    FakeMediaEngine engine{store, state};
    std::shared_ptr<FakeCloudServer> server;
    FakeMediaTransport media;
    HeldWait wait;
    std::unique_ptr<MediaTransfer> transfer;

    explicit TransferHarness(std::shared_ptr<FakeCloudServer> cloud = std::make_shared<FakeCloudServer>(),
                             std::int64_t partSize = smallPart)
        : server(cloud), media(cloud) {
        transfer = std::make_unique<MediaTransfer>(engine, media, state.directory() / "downloads",
                                                   wait.function(), partSize);
    }
    // Ends the transfer first, while the engine, the transport and the pause it uses still exist.
    ~TransferHarness() { transfer.reset(); }

    std::filesystem::path cache() const { return state.directory() / "downloads"; }

    // A meeting whose playback file has been made, with `bytes` as its playback.m4a.
    Meeting addEnhancedMeeting(const std::vector<std::uint8_t>& playback,
                               std::optional<std::int64_t> revision = {}) {
        Meeting meeting{.id = UUID::random(),
                        .title = "Standup",
                        .createdAt = Date{728'000'000},
                        .duration = 60,
                        .localeIdentifier = "en_US",
                        .state = Meeting::State::enhanced};
        meeting.playbackGeneration = UUID::random();
        meeting.playbackRevision = revision;
        store.create(meeting);
        writeBytes(store.playbackURL(meeting), playback);
        return meeting;
    }
    // A meeting with no playback, whose tracks come later.
    Meeting addRecordedMeeting() {
        Meeting meeting{.id = UUID::random(),
                        .title = "Call",
                        .createdAt = Date{728'000'000},
                        .duration = 60,
                        .localeIdentifier = "en_US",
                        .state = Meeting::State::transcribed};
        store.create(meeting);
        return meeting;
    }
    std::filesystem::path trackFile(const Meeting& meeting, AudioSource source) {
        return store.audioDirectory(meeting) / std::string(rawValue(source)) / "track.caf";
    }
    // A compacted track: the track folder holds "track.caf" alone.
    void writeTrack(const Meeting& meeting, AudioSource source, const std::vector<std::uint8_t>& bytes) {
        // Other files in the track folder stay, so a test that wrote segments has to remove them
        // first.
        writeBytes(trackFile(meeting, source), bytes);
    }
    MediaManifest storedManifest(const Meeting& meeting) {
        return state.mediaState(meeting.id).value_or(MediaManifest{});
    }
    std::vector<std::string> storedNames() {
        std::vector<std::string> names;
        for (const auto& [name, record] : server->records())
            names.push_back(name.text());
        // Text order puts part 10 before part 2, which matters when a test lists the expected
        // names.
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace corvanel::test
