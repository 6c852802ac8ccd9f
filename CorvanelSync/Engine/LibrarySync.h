#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Foundation/FifoLock.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"
#include "CorvanelSync/Encryption/LibraryKey.h"
#include "CorvanelSync/Encryption/LibraryKeyStore.h"
#include "CorvanelSync/Encryption/RecoveryKey.h"
#include "CorvanelSync/Engine/RecordOrder.h"
#include "CorvanelSync/Records/Clocked.h"
#include "CorvanelSync/Records/HybridTimestamp.h"
#include "CorvanelSync/Records/KeyRecord.h"
#include "CorvanelSync/Records/LocalRecords.h"
#include "CorvanelSync/Records/MeetingRecord.h"
#include "CorvanelSync/Records/RecordName.h"
#include "CorvanelSync/Records/TranscriptRecord.h"
#include "CorvanelSync/State/SyncStateStore.h"
#include "CorvanelSync/Transport/MediaTransport.h"
#include "CorvanelSync/Transport/SyncEvent.h"
#include "CorvanelSync/Transport/SyncRecord.h"
#include "CorvanelSync/Transport/SyncTransport.h"
#include "CorvanelSync/Transport/SyncTransportDelegate.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvanel {

// The sync engine of one library: it keeps this computer's library in step with the user's cloud
// database. Local changes are found by comparing each library item with its shadow (the copy last agreed
// with the cloud), queued, built and sealed when the transport asks for them; fetched records are opened,
// merged and written through the meeting store. It reads and writes the library only through
// `MeetingStore`, its own state only through `SyncStateStore`, keys only through a `LibraryKeyStore` and
// the cloud only through its transports.
//
// This file declares the whole engine; each road lives in its own LibrarySync<Road>.cpp: the lifecycle
// and status here (LibrarySync.cpp), the clock and identity, shadows, sealing, and the outgoing and
// incoming roads beside it.
//
// Threads. Every public operation may be called from any thread. Two locks keep it sound:
// - the busy lock, handed out first come first served and not re-entrant, held for the whole of each long
//   operation (start's waiting entries, key operations, turning off, scans, outgoing records, transport
//   events, catching up, housekeeping), so those never interleave; what they call relies on it and never
//   takes it;
// - the field mutex, held only to read or change the fields, never across a call into the stores, the key
//   store, a transport or a callback.
// The two callbacks run on the thread of the operation that calls them, with neither lock of the fields
// held (the busy lock may be); their owners move to their own threads themselves.
class LibrarySync final : public SyncTransportDelegate {
public:
    using Role = LocalRecords::Role;

    enum class PauseReason : std::uint8_t { signedOut, accountChanged, deletedFromICloud, storageFull };

    // One byte: the four pauses by reason (codes 0 to 3), then off, locked, on (4 to 6).
    enum class Status : std::uint8_t {
        pausedSignedOut,
        pausedAccountChanged,
        pausedDeletedFromICloud,
        pausedStorageFull,
        off,
        locked,
        on,
    };
    static constexpr Status paused(PauseReason reason) { return static_cast<Status>(reason); }
    static constexpr std::optional<PauseReason> pauseReason(Status status) {
        if (status > Status::pausedStorageFull)
            return std::nullopt;
        return static_cast<PauseReason>(status);
    }
    static constexpr std::uint8_t code(Status status) { return static_cast<std::uint8_t>(status); }

    // The engine's own failures. They carry no sentence for the user: the sync controller words them.
    class SyncError : public Error {
    public:
        enum class Code {
            noLibraryKey, // the work needs the library key or its record and there is none
            notEnabled,   // forgetting the synced library on a computer that records its own
            keptChanging, // the library changed under every attempt to write a fetched record
        };
        explicit SyncError(Code code);
        static SyncError keptChanging(const RecordName& name);
        Code code() const noexcept { return code_; }

    private:
        SyncError(Code code, std::string message) : Error(std::move(message)), code_(code) {}
        Code code_;
    };

    using WallClock = std::function<Date()>;
    using ChangeCallback = std::function<void(const std::set<UUID>& meetings)>;
    using StatusCallback = std::function<void(Status status)>;

    // What the user should know of beside the status, as long as it holds.
    struct Problems {
        // Fetched records refused as damaged (they do not open, or do not decode), kept to try again until
        // a good copy arrives or the server deletes them.
        std::size_t damagedRecords = 0;
        // The server holds the library's key record, and this computer lacks its key: only the recovery
        // key opens the library here.
        bool keyMissing = false;
        bool operator==(const Problems&) const = default;
    };
    using ProblemsCallback = std::function<void(const Problems& problems)>;

    // What a meeting's `deletedAt` holds once the user deleted it for good while sync runs: it stays in the
    // library as a tombstone that the engine sends and later purges.
    static constexpr Date tombstoneDate = Date::distantPast();
    // Deleted, but not for good: the meetings listed as Recently Deleted.
    static bool isRecentlyDeleted(const Meeting& meeting) {
        return meeting.deletedAt && *meeting.deletedAt > tombstoneDate;
    }
    // How long a deleted meeting stays before housekeeping purges it, in seconds.
    static constexpr double recentlyDeletedPeriod = RecordOrder::settledDeletionAge;

    // Reads and writes nothing; the engine starts in `off`. `media` may be null. Without `canProcess` a
    // `mac` processes meetings and a `reader` does not. `now` is the wall clock of every stamp and date.
    // The stores, the key store and the transports must outlive the engine.
    LibrarySync(MeetingStore& store, SyncStateStore& state, LibraryKeyStore& keys, SyncTransport& transport,
                MediaTransport* media, Role role, std::optional<std::string> hardware,
                std::optional<bool> canProcess, std::string deviceName, std::string platform,
                std::string appVersion, WallClock now);
    ~LibrarySync() override;
    LibrarySync(const LibrarySync&) = delete;
    LibrarySync& operator=(const LibrarySync&) = delete;

    // --- State, status and lifecycle (LibrarySync.cpp).
    Status status() const;
    Role role() const noexcept { return role_; }
    SyncStateStore& state() const noexcept { return state_; }
    bool canProcess() const noexcept { return canProcess_; }

    void setOnChange(ChangeCallback onChange);
    // Calls the new callback at once with the current status; afterwards only with real changes. The
    // callback must not set itself again.
    void setOnStatus(StatusCallback onStatus);

    // Run once by the owner. Loads the identity and the cached key record, takes the identity's key when
    // the key store holds it and the record agrees, and removes what an earlier run left in "outgoing".
    // Throws the identity's or the key store's error; the status then stays `off`.
    void start();
    // Stops the transport first, then saves the identity with sync off and forgets the run's state.
    // Throws the identity's error, the status unchanged.
    void turnOff();
    // Forgets what only makes sense while sync runs; keeps the status, identity, key and generations.
    void resetSessionState();
    bool hasKeyRecord() const;
    Problems problems() const;
    // Called after the work that may change them (a transport event, catching up, waiting records applied,
    // the key's roads) when they differ from what it was last told; on the thread of that work.
    void setOnProblems(ProblemsCallback onProblems);
    // A newly made recovery key the user has not been shown, once.
    std::optional<RecoveryKey> takeRecoveryToShow();

    // The busy lock; every holder releases on every way out.
    void acquire() { busy_.lock(); }
    void release() { busy_.unlock(); }
    // Holders and waiters of the busy lock.
    std::uint64_t lockQueue() const { return busy_.queued(); }

    // --- Clock and identity (LibrarySyncClock.cpp).
    // The identity in memory, else loaded through the state store (which may make and save a new one).
    SyncStateStore::Identity loadIdentity();
    // The next stamp of this device; saves device.json (a failed save is ignored). The zero stamp, and no
    // write, while no identity is loaded.
    HybridTimestamp tick();
    // Moves the clock past the latest of the stamps, in memory only.
    void receiveTimestamp(std::span<const HybridTimestamp> stamps);
    void observeRecordClocks(const MeetingRecord& record);
    static std::optional<HybridTimestamp> latestTimestamp(std::span<const HybridTimestamp> stamps);
    // An unchanged value keeps its stamp; anything else, or no existing value, is stamped anew.
    Clocked<std::optional<Date>> stampDate(const std::optional<Clocked<std::optional<Date>>>& existing,
                                           const std::optional<Date>& current);
    Clocked<std::optional<RememberedVoice::Sample>>
    stampSample(const std::optional<Clocked<std::optional<RememberedVoice::Sample>>>& existing,
                const std::optional<RememberedVoice::Sample>& current);
    // `tick` as the record builders take it, for one build (a scan pass counts as one): its stamps are saved
    // in one write of device.json when the last copy of the source is gone, so it must not outlive the build.
    LocalRecords::StampSource stampSource();

    // --- Shadows (LibrarySyncShadows.cpp). Reading never fails: a missing or damaged shadow is none.
    // The meeting's agreed record, tombstone or not.
    std::optional<MeetingRecord> agreedMeetingRecord(const UUID& meeting);
    // The meeting's staged record when it is a tombstone.
    std::optional<MeetingRecord> pendingTombstone(const UUID& meeting);
    // Stages the record as pending without comparing; throws encoding and write errors.
    void saveMeetingShadow(const MeetingRecord& record, const RecordName& name);
    // Whether the record must be sent: it differs from the agreed body, which is then staged as pending.
    // Equal to the agreed body clears a pending one. Write and encoding failures are swallowed (an encoding
    // failure answers true). For MeetingRecord, ActivityRecord, VoiceRecord and WordRecord.
    template <typename Payload> bool stagePending(const Payload& record, const RecordName& name);
    // With the transport now, or shadowed here.
    bool isKnownRecord(const RecordName& name);
    // Takes a fetched record's system fields into an existing shadow when they differ; never fails.
    void refreshSystemFields(const SyncRecord& record);

    // --- Sealing (LibrarySyncSealing.cpp).
    // Throws SyncError::noLibraryKey without a key, else the sealing error.
    std::vector<std::uint8_t> seal(std::span<const std::uint8_t> body, const RecordName& name);
    // Throws SyncCryptoError only: malformed before any key is read, unknownKey with the body's key
    // identifier, authenticationFailed.
    std::vector<std::uint8_t> open(const SyncRecord& record);
    // The same under `key` rather than the one in use; safe on helper threads.
    static std::vector<std::uint8_t> openWith(const SyncRecord& record, const std::optional<LibraryKey>& key);
    // A new path in "outgoing" (made when missing), named by the record and a fresh UUID; no file is made.
    std::filesystem::path outgoingFileURL(const RecordName& name);

    // --- The transport's delegate.
    std::optional<SyncRecord> record(const RecordName& name) override { return outgoingRecord(name); }
    // Reads and encrypts the transcripts among them on a few helpers ahead of their turn; each record is
    // still built and handed over in order, as `record` builds it.
    void records(const std::vector<RecordName>& names, const TakeRecord& take) override;
    void handle(const SyncEvent& event) override { handleEvent(event); }
    // Transcript records of the fetch under way that come after the batch being applied: their files are
    // written early (LibrarySyncEarly.cpp).
    void comingUp(const std::vector<SyncRecord>& records) override;

    // --- Outgoing road (LibrarySyncOutgoing.cpp). Both read files: never on the main thread.
    // Queues every local change under the busy lock and tells `onChange` which meetings changed.
    void scan();
    // One queueing pass, for holders of the busy lock: the names of the records that differ from their
    // agreed copies go to the transport in one call. Never fails; failures narrow what is queued.
    void queueLocalChanges();
    // The record to send for a queued name, sealed; none when there is nothing to send. Never fails: a
    // failure to build or seal is logged ("sync: couldn't prepare ") and answered with none.
    std::optional<SyncRecord> outgoingRecord(const RecordName& name);
    // The same, for holders of the busy lock.
    std::optional<SyncRecord> buildOutgoingRecord(const RecordName& name);
    // The meeting that holds a transcript generation, with that transcript; for holders of the busy lock.
    std::optional<std::pair<UUID, TranscriptDocument>> localTranscript(const UUID& generation);
    // What a meeting record is built from: the meeting as read and the engine's view of its sync state.
    LocalRecords::MeetingSources meetingSources(const Meeting& meeting, const std::optional<TranscriptHeader>& header);

    // --- Incoming road (LibrarySyncIncoming.cpp). Never fails: a record that cannot be applied yet waits in
    // the sync folder and is tried again.
    void handleEvent(const SyncEvent& event);
    // The rest is for holders of the busy lock. While sync is off only key records and deletions apply.
    void handleEventWhenOff(const SyncEvent& event);
    // Takes the busy lock itself.
    void handleCaughtUp();
    // The meeting whose files changed, if any.
    std::optional<UUID> applyFetched(const SyncRecord& record);
    // Tries every waiting record again, in the order of their kinds.
    void applyWaiting();
    // Opens and applies one record by its kind; throws what opening, decoding or writing throws.
    std::optional<UUID> applyRecord(const SyncRecord& record);

    // --- Meetings of the incoming road (LibrarySyncMeetings.cpp), for holders of the busy lock.
    // Merges a fetched meeting record with the library and the agreed copy and writes it; throws
    // SyncError::keptChanging, writing no shadow, when the meeting changed under five attempts.
    // `fetchedBody`, when given, is `RecordBody::encode(fetched)`, made before.
    void applyMeetingRecord(const MeetingRecord& fetched, const std::optional<std::vector<std::uint8_t>>& systemFields,
                            const UUID& id, std::optional<std::vector<std::uint8_t>> fetchedBody = std::nullopt);
    // Writes a merged record into the library against the meeting and transcript read before the merge;
    // false, with nothing written, when they changed since.
    bool writeMeetingRecord(const MeetingRecord& record, const UUID& id, const std::optional<Meeting>& current,
                            const std::optional<TranscriptDocument>& transcript);
    // Brings the meeting's transcript in step with the record's generation, line moves and speaker names;
    // false, with nothing written, when transcript.json no longer holds `transcript`.
    bool applyMeetingTranscript(const MeetingRecord& record, const Meeting& meeting,
                                const std::optional<TranscriptDocument>& transcript);
    // --- Lost records and remote deletions (LibrarySyncLost.cpp, LibrarySyncIncoming.cpp), for holders of
    // the busy lock. Had and lost: agreed with the cloud, gone from the library, and not waiting in the cache.
    bool transcriptWasLost(const UUID& generation, const UUID& meeting);
    bool activityWasLost(const UUID& meeting);
    // Fetch the lost transcripts, voiceprints and activity again by name and apply them; the meetings they
    // changed. Never fail: what cannot be fetched is tried again later.
    std::set<UUID> fetchNamedRecords();
    std::set<UUID> fetchHadRecords();
    // Forgets the bookkeeping of a record deleted in the cloud; never deletes library data.
    void applyRemoteDeletion(const RecordName& name);
    bool isCurrentTranscriptGeneration(const UUID& generation);

    // Applies the meeting's agreed record to its transcript once a cached transcript of its generation
    // arrived; the meeting when it did. `meeting` is the meeting as the caller has just read it, if it
    // has. Throws SyncError::keptChanging after five refused writes.
    std::optional<UUID> reapplyMeetingRecords(const UUID& meetingID, const UUID& generation,
                                              std::optional<Meeting> meeting = std::nullopt);

    // --- Remembered voices and vocabulary (LibrarySyncVoices.cpp), for holders of the busy lock.
    // voices.json and vocabulary.json are the user's files too: the engine changes them only by compare
    // and replace, and never takes a file that does not read for an empty one.
    // The record this computer stands for, built against the shadow's pending body, else its agreed one.
    // Without a list the file is read, and a failed read gives none; none as well when neither the list
    // nor the shadow knows the id.
    std::optional<VoiceRecord>
    voiceRecord(const UUID& id, const std::optional<std::vector<RememberedVoice>>& voices = std::nullopt);
    std::optional<WordRecord>
    wordRecord(const UUID& id, const std::optional<std::vector<Vocabulary::Word>>& words = std::nullopt);
    // Merges a fetched record with the file and the agreed copy and writes it, then takes the fetched
    // copy as agreed and queues the merge when it differs. Throws the store's, encoding and shadow
    // errors, and SyncError::keptChanging, writing no shadow, when the file changed under five attempts.
    void applyVoiceRecord(const VoiceRecord& fetched,
                          const std::optional<std::vector<std::uint8_t>>& systemFields, const UUID& id);
    void applyWordRecord(const WordRecord& fetched,
                         const std::optional<std::vector<std::uint8_t>>& systemFields, const UUID& id);
    // The names whose records differ from their agreed copies, each staged; empty while the file does not
    // read. Never fail.
    std::vector<RecordName> queueVoiceChanges();
    std::vector<RecordName> queueVocabularyChanges();
    // The file's list for a scan; none while it cannot be read. A failure is logged once until the file
    // reads again; a file that does not decode is rebuilt from the shadows, the damaged one kept aside.
    std::optional<std::vector<RememberedVoice>> readVoices();
    std::optional<std::vector<Vocabulary::Word>> readVocabulary();
    // --- Send results, media and storage space, housekeeping (LibrarySyncSent.cpp, LibrarySyncHousekeeping.cpp).
    // For holders of the busy lock: what the cloud saved becomes agreed, failed saves are repaired, merged
    // or retried, deleted records forget their shadows, and the status follows the cloud's free space.
    void handleSent(const SyncEvent::Sent& sent);
    // Brings in the server's version of a refused save; the meeting it changed, if any. Never fails: what
    // cannot be applied waits in the sync folder.
    std::optional<UUID> mergeConflict(const RecordName& name, const SyncRecord& server);
    // The facts the cloud agreed for a meeting, manifest included; none while nothing is agreed.
    std::optional<MeetingFacts> meetingFacts(const UUID& meeting);
    // Whether the agreed record names this device as the meeting's owner.
    bool ownsMeeting(const UUID& meeting);
    // After the media transfer recorded a new manifest: the replaced parts may be deleted once the grace
    // period (seconds) is over, and the meeting's record goes out with the new manifest.
    void retireMediaParts(const UUID& meeting, const std::vector<RecordName>& parts, double gracePeriod);
    // An upload of audio parts found the cloud storage full, and a file went up since.
    void noteAudioWaitsForSpace();
    void noteAudioFits();
    bool audioWaitsForSpace() const;
    // Between `on` and the pause for full storage only: paused while records or audio wait for space.
    void updateSpaceStatus();
    // The user freed storage: what waited for space goes again.
    void retryWaitingForSpace();
    // Takes the busy lock around `housekeeping`.
    void runHousekeeping(Date now);
    // For holders of the busy lock. Purges meetings deleted 30 days or more (once the fetch caught up) and
    // deletes retired records that are due. Never fail.
    void housekeeping(Date now);
    void purge(Date now);
    // The meeting's tombstone is agreed: its other records are retired and deleted, its folder removed.
    void purgeMeetingMedia(const UUID& meeting, const std::optional<MeetingRecord>& record);
    // Only the names in `only`, when given.
    void deleteRetiredParts(Date now, const std::optional<std::unordered_set<RecordName>>& only);
    // A meeting's cloud records but its own: activity, transcript and voiceprints of the generation, and
    // every audio part the manifest lists.
    static std::vector<RecordName> meetingRecordNames(const std::optional<UUID>& generation,
                                                      const MediaManifest& media, const UUID& meeting);
    // --- Library key, key records, sending everything again, account and zone changes
    // (LibrarySyncKeys.cpp, LibrarySyncAccount.cpp).
    // Turns sync on for this computer: enables and saves the identity, asks for the zones and fetches,
    // which adopts a fetched key record or, when none exists, makes the key. The new recovery key, once.
    // Throws the identity's error or the fetch's; what was done before stays. Takes no lock.
    std::optional<RecoveryKey> turnOn();
    // Uses the key of the known key record when the key store holds it and it verifies; nothing while a
    // key is in use. Never fails: a key store that cannot be reached counts as no key.
    void adoptLibraryKey();
    // Makes the library key, its recovery key and its record and sends the record. For the caller that
    // claimed `isMakingKey_` with the busy lock and released it; never fails (failures go to the log).
    void makeLibraryKey();
    // Throws SyncError::noLibraryKey before any key record, SyncCryptoError::wrongRecoveryKey for a
    // recovery key that does not open the record's key, and the key store's or sync folder's errors.
    void unlockWithRecoveryKey(const RecoveryKey& recoveryKey);
    // For holders of the busy lock. A fetched key record; never fails. A key is used only when it is held
    // here and verifies, so a record can lock this computer but never give it a key.
    void applyKeyRecord(const SyncRecord& record);
    // For holders of the busy lock. Makes the key and its record the ones in use and remembers them for
    // the next start; throws encoding, sync folder and identity errors.
    void useLibraryKey(const LibraryKey& key, const KeyRecord& record);
    // For holders of the busy lock: everything goes out again, to be sealed under a new key.
    void resendAll();
    // The transcript and voiceprints records of the library's meetings that reached the cloud once.
    std::vector<RecordName> sentTranscriptNames();
    // For holders of the busy lock. A change of the cloud account: a new account forgets the old one's
    // state and pauses. Never fails.
    void handleAccountChange(const SyncAccountChange& change);
    // Wipes the sync state, drops the key and enters `status` (`off` while sync is off). Never fails.
    void forgetAccount(Status status);
    // For holders of the busy lock. Only the Library zone's loss matters. Never fails.
    void handleZoneDeletions(SyncZone zone, SyncZoneDeletion reason);
    // A reader keeps only the meetings it recorded itself; a mac keeps everything. Never fails.
    void resetReaderLibrary();
    // A reader's way to stop syncing and drop what sync brought. Throws SyncError::notEnabled on a mac,
    // changing nothing; else the identity's or the sync folder's error, the status unchanged.
    void turnOffAndForget();
    // --- What the media transfer reads (LibrarySyncMediaEngine.h).
    MeetingStore& store() const noexcept { return store_; }
    // The library key in use; none until one is adopted.
    std::optional<LibraryKey> libraryKey() const { return currentKey(); }

private:
    // Tests look at the run's state through it.
    friend class LibrarySyncProbe;

    // Stores a changed status and tells the callback; an equal one stores and calls nothing.
    void setStatus(Status status);
    void notifyChange(const std::set<UUID>& meetings);
    // Tells the problems callback when they changed since it was last told.
    void tellProblems();
    // A fetched or waiting record that failed to apply with `error`, or (null) that applied or went.
    void noteApplied(const RecordName& name, const std::exception_ptr& error);
    // Changes the identity in memory and saves it; saves are made in the order of the changes.
    void saveIdentity(const std::function<void(SyncStateStore::Identity&)>& change);
    // The next stamp, in memory only; none without an identity. With `identityWrites_` held.
    std::optional<HybridTimestamp> drawStamp();
    // Saves the identity as it is now, a failure ignored. With `identityWrites_` held.
    void saveClockLocked();
    std::optional<LibraryKey> currentKey() const;
    // The plain body of a queued record and its asset file, none when there is nothing to send.
    struct OutgoingBody {
        std::vector<std::uint8_t> plain;
        std::optional<std::filesystem::path> asset;
    };
    std::optional<OutgoingBody> outgoingBody(const RecordName& name);
    std::optional<OutgoingBody> outgoingMeeting(const UUID& id);
    std::optional<OutgoingBody> outgoingTranscript(const RecordName& name);
    // Where a transcript's sealed record waits for its send.
    std::filesystem::path outgoingTranscriptFile(const RecordName& name);
    LocalRecords::DeviceSetup deviceSetup() const;
    bool isEnabled() const;
    // The kinds whose records this build applies; the others wait for their roads.
    static bool appliesHere(RecordName::Kind kind);
    void keepWaiting(const SyncRecord& record);
    void handleFetched(const SyncEvent::Fetched& fetched);
    std::optional<UUID> applyTranscriptRecord(const SyncRecord& record);
    std::optional<UUID> applyVoiceprintsRecord(const SyncRecord& record);
    bool canFetchAgain() const;
    static void logFetchFailure(const RecordName& name);
    std::set<UUID> fetchLostRecords();

    MeetingStore& store_;
    SyncStateStore& state_;
    LibraryKeyStore& keys_;
    SyncTransport& transport_;
    MediaTransport* const media_;
    const Role role_;
    const std::optional<std::string> hardware_;
    const bool canProcess_;
    const std::string deviceName_;
    const std::string platform_;
    const std::string appVersion_;
    const WallClock now_;

    FifoLock busy_;
    std::mutex statusCalls_;     // one status change and its callback at a time, in order
    std::mutex identityWrites_;  // one identity change and its save at a time, in order
    mutable std::mutex mutex_;   // the fields below

    Status status_ = Status::off;
    std::optional<SyncStateStore::Identity> identity_;
    std::optional<LibraryKey> libraryKey_;
    std::optional<KeyRecord> keyRecord_;
    // The plain body of every record handed to the transport and not yet answered (empty for transcripts
    // and voiceprints), and the encrypted asset files of those being sent.
    std::unordered_map<RecordName, std::vector<std::uint8_t>> inFlight_;
    std::unordered_map<RecordName, std::filesystem::path> sendingAssets_;
    // Transcript generations and meetings whose agreed transcript or activity file is missing here.
    std::unordered_set<UUID> lostPasses_;
    std::unordered_set<UUID> lostActivity_;
    std::unordered_set<RecordName> waitingForSpace_;
    bool audioWaitsForSpace_ = false;
    // Guarded by the busy lock, not the field mutex: the library is read while it is filled.
    LocalRecords::GenerationIndex generations_;
    ChangeCallback onChange_;
    StatusCallback onStatus_;
    ProblemsCallback onProblems_;
    std::mutex problemCalls_; // one problems report at a time, in order
    std::optional<Problems> toldProblems_;
    // Fetched records that did not open or decode, until one applies or is deleted on the server.
    std::unordered_set<RecordName> damaged_;
    // Library files found unreadable, so that each is reported once until it reads again.
    std::set<std::string> unreadable_;
    // A meeting's speaking activity as last found equal to its agreed record.
    std::unordered_map<UUID, SpeakerActivity> activityInStep_;
    // A transcript record being applied, and whether a meeting record's apply took it from here rather
    // than from the cache.
    const TranscriptRecord* arrivingTranscript_ = nullptr;
    bool arrivingApplied_ = false;
    // --- Transcripts written ahead (LibrarySyncMeetings.cpp). Encoding a transcript.json costs as much
    // as decoding its record, so the helper that decodes a fetched transcript also builds the document
    // that the meeting record of its generation (pending, or else agreed, as the shadow holds it then)
    // makes of it, and encodes that. Its turn uses those bytes only for a meeting record with exactly the
    // speaker names the document was built with; any other writes its own document, as without them.
    using GenerationNames = std::vector<std::pair<std::string, SpeakerName>>;
    struct EncodedTranscript {
        GenerationNames names;
        TranscriptDocument document;
        std::string bytes; // document.encoded()
        // The bytes written ahead too, when the helper could, and flushed before its turn; the one write
        // that uses them renames the file into place, which is why a const EncodedTranscript may still
        // give it up.
        mutable MeetingStore::StagedTranscript staged;
    };
    // Safe on helper threads: reads the state store, and writes only the staged file, whose flush is left
    // to the caller (the store uses it only once flushed). Absent when no meeting record of the generation
    // is known, or the document does not encode (its turn then fails as it would).
    std::optional<EncodedTranscript> encodedAhead(const TranscriptRecord& fetched);
    // The same without the staged file.
    std::optional<EncodedTranscript> encodedDocument(const TranscriptRecord& fetched);
    // The names the meeting record of `generation` gives it, as the shadow holds the record now (pending,
    // or else agreed); none unless that record names the generation. Safe on helper threads.
    std::optional<GenerationNames> namesAhead(const UUID& meetingID, const UUID& generation);
    // The flush encodedAhead leaves to its caller, on a helper thread too; a staged file that does not flush
    // is given up, and the transcript written at its turn.
    void flushStagedAhead(EncodedTranscript& encoded, const UUID& meetingID);
    // The speaker names and line moves of `generation` in a meeting record, in the order of their keys,
    // and what they make of a document of that generation.
    static GenerationNames generationNames(const MeetingRecord& record, const UUID& generation);
    static void applyGenerationNames(TranscriptDocument& document, const GenerationNames& names,
                                     const UUID& generation);
    // The encoded document of the transcript record being applied (arrivingTranscript_), if one was made.
    const EncodedTranscript* arrivingEncoded_ = nullptr;

    // --- Transcripts written early (LibrarySyncEarly.cpp). A first fetch brings the Transcripts zone
    // after the Library zone; writing a transcript is mostly a wait for the device, which is idle while the
    // meeting records are applied. The transport tells of the Transcripts zone's batches ahead of their
    // delivery, from the Library zone's on (comingUp): a few threads open each record once its meeting
    // record is applied, write and flush the staged file its turn would write, and keep only that file and
    // what it was made from. Its turn places that file as the meeting's first transcript when the record's
    // meeting record still gives those names, without opening the record again; anything else is applied
    // the ordinary way.
    struct EarlyTranscript {
        UUID meetingID;
        UUID generation;
        // The document written is a function of the record and these alone.
        GenerationNames names;
        TranscriptHeader header; // of that document
        std::size_t size = 0;    // of its bytes
        MeetingStore::StagedTranscript staged; // flushed
    };
    class EarlyTranscripts;
    // Safe on helper threads: the file written early for `record` as delivered under `keyID`, once it is
    // written (waiting while it is); none when there is none.
    std::optional<EarlyTranscript> takeEarly(const SyncRecord& record, const UUID& keyID);
    // The turn of a transcript record written early, for holders of the busy lock: its file placed as the
    // first transcript of its meeting, with what applying it does besides. None, with nothing done, when
    // anything differs from what the file was written for; the record is then applied the ordinary way.
    std::optional<std::optional<UUID>> applyEarly(const SyncRecord& record, EarlyTranscript& early);
    // What applying a transcript of `generation` does once its file is written: the voiceprints that
    // waited for it, and its record no longer waiting in the cache.
    void transcriptWritten(const Meeting& meeting, const UUID& generation);
    // A fetched transcript record of the batch being handled, opened and decoded on a helper thread ahead
    // of its turn (or the error that gave), for the one apply of that record. Guarded by the busy lock.
    struct OpenedTranscript {
        RecordName name;
        UUID keyID;
        std::vector<std::uint8_t> plain;
        TranscriptRecord record;
        std::exception_ptr error;
        std::optional<EncodedTranscript> encoded;
        // Instead of all of the above: the file written early, for the names the record's meeting record
        // gave when the helper looked. The turn opens the record itself unless it places that file.
        std::optional<EarlyTranscript> early;
    };
    std::optional<OpenedTranscript> openedTranscript_;
    // The same for a fetched meeting record: decoded ahead, with the body its shadow will hold as agreed
    // (none when that did not encode: its turn then encodes it, failing as it would), or the error.
    struct OpenedMeeting {
        RecordName name;
        UUID keyID;
        std::optional<MeetingRecord> record;
        std::optional<std::vector<std::uint8_t>> body;
        std::exception_ptr error;
    };
    std::optional<OpenedMeeting> openedMeeting_;
    // An outgoing transcript read, encoded and encrypted on a helper thread ahead of its turn, for the one
    // build of that record. Guarded by the busy lock.
    struct PreparedTranscript {
        RecordName name;
        UUID keyID;
        UUID meeting;
        std::filesystem::path encrypted;
    };
    std::optional<PreparedTranscript> preparedTranscript_;
    bool hasCaughtUp_ = false;
    bool purgeWaitsForFetch_ = false;
    std::optional<RecoveryKey> recoveryToShow_;
    bool isMakingKey_ = false;
    std::optional<Date> lastHousekeeping_;

    // --- Send results, media and storage space, housekeeping.
    // Decides a status change with the field mutex held (it may change fields too) and tells the callback.
    void changeStatus(const std::function<std::optional<Status>()>& decide);
    // The target of the storage-space rule, none outside `on` and the pause for full storage; with the
    // field mutex held.
    std::optional<Status> spaceStatusLocked(bool countsAudio) const;
    bool housekeepingIsDue(Date now) const;
    void purgeListedMeetings(Date now);
    void purgeGoneMeetings(Date now);
    // Writes the purge list and the pending tombstone and queues it; false, logged, when a write fails.
    bool stageTombstone(const MeetingRecord& tombstone, const UUID& meeting, const std::vector<RecordName>& names);
    // --- Library key, account and zone changes (LibrarySyncKeys.cpp, LibrarySync.cpp).
    // A key record an earlier run kept waiting is applied at start.
    void takeWaitingKeyRecord();

    // --- A scan's meeting: its shadow is read and decoded once, for the build and for the comparison
    // (LibrarySyncOutgoing.cpp, LibrarySyncShadows.cpp).
    // A read made before the moment that uses it: its value, or what it threw, met there as the read itself
    // would have been.
    template <typename T> struct Deferred {
        T value{};
        std::exception_ptr error;
        T& get() {
            if (error)
                std::rethrow_exception(error);
            return value;
        }
    };
    // What `meetingSources` reads of the sync state and the library: the meeting's shadow, whether
    // `previous` is its agreed body (as it decoded, none when it did not), its media state and the rest.
    struct SourceReads {
        std::optional<SyncStateStore::Shadow> shadow;
        std::optional<MeetingRecord> previous;
        bool previousIsAgreed = false;
        std::optional<MediaManifest> mediaState;
        bool hasTranscriptShadow = false;
        bool hasRecordedAudio = false;
    };
    // Safe on helper threads: reads only the stores. Throws what the state store's reads throw.
    SourceReads readSources(const Meeting& meeting, const std::optional<TranscriptHeader>& header);
    // The sources made of those reads and of the engine's own fields; the reads' `previous` moves in.
    LocalRecords::MeetingSources meetingSources(const Meeting& meeting, const std::optional<TranscriptHeader>& header,
                                                SourceReads& reads);
    // Everything a scan reads of one meeting, made by a helper ahead of the meeting's turn or at the turn
    // itself. Absent `meeting`: none read, the meeting is passed over.
    struct ScanReads {
        // Made ahead of a transcript without a generation (or none read): the turn assigns one and reads
        // again itself, since assigning writes.
        bool atTurn = false;
        std::optional<Meeting> meeting;
        std::optional<TranscriptHeader> header;
        std::optional<SpeakerActivity> activity;
        // Without activity: whether its agreed file was had and lost here.
        Deferred<bool> activityLost;
        // The rest only with a generation: whether this computer claims its transcript and voiceprints,
        // whether their shadows are missing, and whether the voiceprints hold any of the current model.
        bool claims = false;
        Deferred<bool> transcriptShadowMissing;
        Deferred<bool> voiceprintsShadowMissing;
        bool hasCurrentVoiceprints = false;
        Deferred<SourceReads> sources;
    };
    // Safe on helper threads when `ahead`: reads only the stores, and writes nothing. At the turn, after
    // the generation is assigned.
    ScanReads scanReads(const UUID& id, bool ahead);
    // `stagePending` against that shadow, read at the meeting's turn or ahead of it, since nothing wrote it
    // in between; `agreed`, when given, is its agreed body as decoded (none when it did not).
    bool stagePending(const MeetingRecord& record, const RecordName& name,
                      std::optional<SyncStateStore::Shadow> shadow, const std::optional<MeetingRecord>* agreed);

    // Last: its threads, which use the stores and the engine, end before anything else goes.
    std::unique_ptr<EarlyTranscripts> early_;
};

} // namespace corvanel
