#pragma once

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"
#include "CorvanelCore/Speakers/Voiceprint.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelSync/Encryption/InMemoryLibraryKeyStore.h"
#include "CorvanelSync/Encryption/KeychainError.h"
#include "CorvanelSync/Engine/LibrarySync.h"
#include "CorvanelSync/FakeCloud/FakeCloudServer.h"
#include "CorvanelSync/FakeCloud/FakeMediaTransport.h"
#include "CorvanelSync/FakeCloud/FakeSyncTransport.h"
#include "CorvanelSync/Records/RecordBody.h"
#include "CorvanelSync/Tests/Printers.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvanel {

// The engine's run state, which only its roads change.
class LibrarySyncProbe {
public:
    static void setStatus(LibrarySync& engine, LibrarySync::Status status) { engine.setStatus(status); }
    static std::unordered_map<RecordName, std::vector<std::uint8_t>> inFlight(LibrarySync& engine) {
        std::lock_guard lock(engine.mutex_);
        return engine.inFlight_;
    }
    static std::unordered_map<RecordName, std::filesystem::path> sendingAssets(LibrarySync& engine) {
        std::lock_guard lock(engine.mutex_);
        return engine.sendingAssets_;
    }

    // Send results, storage space and housekeeping.
    static void setInFlight(LibrarySync& engine, const RecordName& name, std::vector<std::uint8_t> body) {
        std::lock_guard lock(engine.mutex_);
        engine.inFlight_[name] = std::move(body);
    }
    static std::unordered_set<RecordName> waitingForSpace(LibrarySync& engine) {
        std::lock_guard lock(engine.mutex_);
        return engine.waitingForSpace_;
    }
    static bool purgeWaitsForFetch(LibrarySync& engine) {
        std::lock_guard lock(engine.mutex_);
        return engine.purgeWaitsForFetch_;
    }
    static std::optional<Date> lastHousekeeping(LibrarySync& engine) {
        std::lock_guard lock(engine.mutex_);
        return engine.lastHousekeeping_;
    }

    // A meeting record's apply while `arriving` is being applied, with `document` encoded ahead for it as
    // if made with the speaker names of `encodedWith`.
    static bool applyWithEncodedAhead(LibrarySync& engine, const MeetingRecord& record, const Meeting& meeting,
                                      const TranscriptRecord& arriving, const TranscriptDocument& document,
                                      const MeetingRecord& encodedWith) {
        const LibrarySync::EncodedTranscript encoded{LibrarySync::generationNames(encodedWith, arriving.generation),
                                                     document, document.encoded()};
        {
            std::lock_guard lock(engine.mutex_);
            engine.arrivingTranscript_ = &arriving;
            engine.arrivingEncoded_ = &encoded;
        }
        const bool applied = engine.applyMeetingTranscript(record, meeting, std::nullopt);
        std::lock_guard lock(engine.mutex_);
        engine.arrivingTranscript_ = nullptr;
        engine.arrivingEncoded_ = nullptr;
        return applied;
    }
};

} // namespace corvanel

namespace corvanel::test {

inline constexpr const char* testHardware = "hardware-1";

// A key store whose keyring cannot be reached.
class UnreachableKeyStore : public LibraryKeyStore {
public:
    std::optional<LibraryKey> key(const UUID&) const override { throw unreachable(); }
    void save(const LibraryKey&, bool) override { throw unreachable(); }
    void deleteKey(const UUID&) override { throw unreachable(); }

private:
    static KeychainError unreachable() { return KeychainError(2, "g-dbus-error-quark", "The name is not activatable"); }
};

// One computer's engine over a real library and sync folder, a record transport on an in-memory cloud and
// an in-memory key store, on a wall clock the test sets.
struct EngineHarness {
    TemporaryFolder folder;
    MeetingStore store{folder.path()};
    SyncStateStore state{folder.path()};
    InMemoryLibraryKeyStore keys;
    std::shared_ptr<FakeCloudServer> server = std::make_shared<FakeCloudServer>();
    std::shared_ptr<FakeSyncTransport> transport =
        std::make_shared<FakeSyncTransport>(server, "user", std::nullopt, false);
    FakeMediaTransport media{server};
    // Seconds since 2001; 2024-02-13 and a bit.
    std::atomic<double> seconds{729'000'000.25};
    // Runs each time the engine reads the wall clock, as when it stamps a change: a test's way to change
    // the library at that very moment.
    std::function<void()> whenTheClockIsRead;
    std::shared_ptr<LibrarySync> engine;

    explicit EngineHarness(LibrarySync::Role role = LibrarySync::Role::mac, LibraryKeyStore* keyStore = nullptr,
                           std::optional<std::string> hardware = testHardware) {
        engine = makeEngine(role, keyStore ? *keyStore : keys, std::move(hardware));
        transport->start(engine, std::nullopt);
    }
    ~EngineHarness() { transport->stop(); }

    std::shared_ptr<LibrarySync> makeEngine(LibrarySync::Role role, LibraryKeyStore& keyStore,
                                            std::optional<std::string> hardware) {
        return std::make_shared<LibrarySync>(store, state, keyStore, *transport, &media, role, std::move(hardware),
                                             std::nullopt, "Test computer", "Linux", "1.0", [this] {
                                                 if (whenTheClockIsRead)
                                                     whenTheClockIsRead();
                                                 return now();
                                             });
    }

    Date now() const { return Date{seconds.load()}; }
    void advance(double by) { seconds = seconds.load() + by; }

    // device.json as a start will find it.
    void seedIdentity(bool isEnabled, std::optional<UUID> keyID) {
        SyncStateStore::Identity identity = state.identity(testHardware);
        identity.isEnabled = isEnabled;
        identity.keyID = keyID;
        state.saveIdentity(identity);
    }
    void cacheKeyRecord(const LibraryKey& key) {
        auto verifier = key.verifier();
        KeyRecord record(key.id(), {verifier.begin(), verifier.end()}, std::vector<std::uint8_t>(40, 7), now());
        state.saveCachedRecord(RecordBody::encode(record), RecordName::key());
    }
    // Sync on with the key held, its record cached and agreed with the cloud: every kind may go.
    LibraryKey startSyncing(std::optional<LibraryKey> shared = std::nullopt) {
        LibraryKey key = shared ? *shared : LibraryKey::generate();
        keys.save(key, true);
        seedIdentity(true, key.id());
        cacheKeyRecord(key);
        state.saveShadow(SyncStateStore::Shadow{std::vector<std::uint8_t>{1}, state.cachedRecord(RecordName::key()),
                                                std::nullopt},
                         RecordName::key());
        engine->start();
        return key;
    }
    // What the transport holds queued, in order, and forgets it.
    std::vector<RecordName> takeQueued() {
        std::vector<RecordName> queued = transport->state().pendingSaves;
        transport->resetState();
        return queued;
    }

    // Sync on with `key` held and in use.
    LibraryKey startWithKey() {
        LibraryKey key = LibraryKey::generate();
        keys.save(key, true);
        seedIdentity(true, key.id());
        engine->start();
        return key;
    }

    std::filesystem::path shadowFile(const RecordName& name) const {
        return state.directory() / "shadows" / (name.text() + ".json");
    }
};

// What a test meeting holds besides meeting.json.
struct MeetingParts {
    bool transcript = true;   // with a generation
    bool voiceprints = false; // of the current model
    bool activity = false;
};

inline SpeakerActivity smallActivity(const std::string& name = "Ada") {
    SpeakerActivity activity;
    activity.app = "zoom";
    activity.participants = {SpeakerActivity::Participant{"p1", name, false, std::nullopt}};
    activity.speaking = {SpeakerActivity::Interval{"p1", 0, 2, std::nullopt, std::nullopt}};
    return activity;
}

// Adds a meeting to the library; answers it with its transcript generation, if any.
inline std::pair<Meeting, std::optional<UUID>> addMeeting(MeetingStore& store, const std::string& title,
                                                          MeetingParts parts = {}) {
    Meeting meeting{.id = UUID::random(),
                    .title = title,
                    .createdAt = Date{728'000'000},
                    .duration = 60,
                    .localeIdentifier = "en_US",
                    .state = Meeting::State::transcribed};
    store.create(meeting);
    std::optional<UUID> generation;
    if (parts.transcript) {
        generation = UUID::random();
        TranscriptDocument document(
            {Utterance{UUID::random(), AudioSource::system, SpeakerID{"spk-1"}, "Hello from " + title, 0, 2, true}},
            {}, generation);
        store.save(document, meeting.id);
    }
    if (parts.voiceprints)
        store.saveVoiceprints({{SpeakerID{"spk-1"}, Voiceprint{std::string(Voiceprint::currentModel), {0.5f, 0.25f}, 2}}},
                              meeting);
    if (parts.activity)
        store.saveSpeakerActivity(smallActivity(), meeting);
    return {meeting, generation};
}

// Changes whenever a file is written anew (every write of the sync folder replaces the file).
inline std::uint64_t inodeOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return 0;
    return info.st_ino;
}

} // namespace corvanel::test
