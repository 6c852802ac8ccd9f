/*
 * Runs the sync engine's start and stop and reports its status and problems to the owner. Starting
 * loads the identity, then the cached key record, then the key, and only with a key in use does it
 * apply the records that waited. Status and problem reports follow one pattern: a call lock is
 * held from the comparison to the end of the callback, while the field mutex is released before
 * the callback runs. Reports therefore arrive in order, and a callback may read the status or
 * problems, but one that sets the status or its own callback again would block on the call lock.
 */
#include "CorvanelSync/Engine/LibrarySync.h"

#include "CorvanelSync/Engine/EarlyTranscripts.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelSync/Encryption/SyncCryptoError.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <new>
#include <system_error>

#include <mutex>
#include <utility>

namespace corvanel {

namespace {

std::string syncErrorMessage(LibrarySync::SyncError::Code code) {
    switch (code) {
    case LibrarySync::SyncError::Code::noLibraryKey:
        return "sync: there is no library key";
    case LibrarySync::SyncError::Code::notEnabled:
        return "sync: only a reader forgets the synced library";
    case LibrarySync::SyncError::Code::keptChanging:
        return "sync: the library kept changing while a record was applied";
    }
    return "sync: error";
}

// Whether a record that failed to apply is itself at fault: not a key this computer lacks, nor the
// library or the disk here, which a later try may find well.
bool isDamage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SyncCryptoError& crypto) {
        // A record sealed under another key may open once that key is here, so it is not damaged.
        // The other codes count as damage, including an oversized body, which is reported as
        // malformed.
        return crypto.code() != SyncCryptoError::Code::unknownKey;
    } catch (const LibrarySync::SyncError&) {
        return false;
    } catch (const FileError& file) {
        // A record's file that is not what it claims is the record's fault; any other is this computer's.
        return file.code() == FileError::Code::corruptFile;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (...) {
        return true;
    }
}

} // namespace

LibrarySync::SyncError::SyncError(Code code) : Error(syncErrorMessage(code)), code_(code) {}

// Without an explicit choice, the role decides whether this device processes meetings. The early
// transcripts take a reference to the engine, so they are made last, when the other fields exist.
LibrarySync::LibrarySync(MeetingStore& store, SyncStateStore& state, LibraryKeyStore& keys,
                         SyncTransport& transport, MediaTransport* media, Role role,
                         std::optional<std::string> hardware, std::optional<bool> canProcess,
                         std::string deviceName, std::string platform, std::string appVersion, WallClock now)
    : store_(store), state_(state), keys_(keys), transport_(transport), media_(media), role_(role),
      hardware_(std::move(hardware)),
      canProcess_(canProcess.value_or(LocalRecords::DeviceSetup::canProcessByDefault(role))),
      deviceName_(std::move(deviceName)), platform_(std::move(platform)), appVersion_(std::move(appVersion)),
      now_(std::move(now)), early_(std::make_unique<EarlyTranscripts>(*this)) {}

// Defaulted here rather than in the header, because destroying the unique_ptr needs the full
// EarlyTranscripts type.
LibrarySync::~LibrarySync() = default;

// --- Status and callbacks.

LibrarySync::Status LibrarySync::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void LibrarySync::setStatus(Status status) {
    std::lock_guard calls(statusCalls_);
    StatusCallback onStatus;
    {
        std::lock_guard lock(mutex_);
        if (status_ == status)
            return;
        status_ = status;
        onStatus = onStatus_;
    }
    if (onStatus)
        onStatus(status);
}

LibrarySync::Problems LibrarySync::problems() const {
    std::lock_guard lock(mutex_);
    Problems problems;
    problems.damagedRecords = damaged_.size();
    // True only while sync is enabled, so turning sync off also clears this problem.
    problems.keyMissing = keyRecord_.has_value() && !libraryKey_ && identity_ && identity_->isEnabled;
    return problems;
}

void LibrarySync::setOnProblems(ProblemsCallback onProblems) {
    std::lock_guard calls(problemCalls_);
    std::lock_guard lock(mutex_);
    onProblems_ = std::move(onProblems);
    // Forgets what was last told, so the next tellProblems reports to the new callback even if
    // nothing changed. Nothing is reported at this moment.
    toldProblems_.reset();
}

void LibrarySync::tellProblems() {
    std::lock_guard calls(problemCalls_);
    // Read before the block below, because problems() takes the field mutex itself.
    const Problems now = problems();
    ProblemsCallback onProblems;
    {
        std::lock_guard lock(mutex_);
        // An empty toldProblems_ equals no value, so the first report goes out even when there are
        // no problems.
        if (toldProblems_ == now)
            return;
        toldProblems_ = now;
        onProblems = onProblems_;
    }
    if (onProblems)
        onProblems(now);
}

void LibrarySync::noteApplied(const RecordName& name, const std::exception_ptr& error) {
    std::lock_guard lock(mutex_);
    // An error that is not damage changes nothing here: a record already marked stays marked until
    // it applies.
    if (error && isDamage(error))
        damaged_.insert(name);
    else if (!error)
        damaged_.erase(name);
}

void LibrarySync::setOnStatus(StatusCallback onStatus) {
    // Held until the first call is done, so no status change can slip in between storing the
    // callback and telling it the current status.
    std::lock_guard calls(statusCalls_);
    Status current;
    {
        std::lock_guard lock(mutex_);
        onStatus_ = onStatus;
        current = status_;
    }
    if (onStatus)
        onStatus(current);
}

void LibrarySync::setOnChange(ChangeCallback onChange) {
    std::lock_guard lock(mutex_);
    onChange_ = std::move(onChange);
}

void LibrarySync::notifyChange(const std::set<UUID>& meetings) {
    ChangeCallback onChange;
    {
        std::lock_guard lock(mutex_);
        onChange = onChange_;
    }
    if (onChange)
        onChange(meetings);
}

bool LibrarySync::hasKeyRecord() const {
    std::lock_guard lock(mutex_);
    return keyRecord_.has_value();
}

std::optional<RecoveryKey> LibrarySync::takeRecoveryToShow() {
    std::lock_guard lock(mutex_);
    return std::exchange(recoveryToShow_, std::nullopt);
}

std::optional<LibraryKey> LibrarySync::currentKey() const {
    std::lock_guard lock(mutex_);
    return libraryKey_;
}

// --- Lifecycle.

void LibrarySync::start() {
    // May throw; nothing has been changed by then and the status is still off.
    SyncStateStore::Identity identity = state_.identity(hardware_);
    {
        std::lock_guard lock(mutex_);
        identity_ = identity;
    }

    // A cached record that reads but does not decode counts as none; one that cannot be read changes
    // nothing.
    if (auto bytes = state_.cachedRecord(RecordName::key())) {
        std::optional<KeyRecord> cached;
        // If decoding throws, `cached` stays empty and replaces the record in memory below.
        try {
            cached = RecordBody::decode<KeyRecord>(*bytes);
        } catch (const std::exception&) {
        }
        std::lock_guard lock(mutex_);
        keyRecord_ = std::move(cached);
    }

    if (identity.keyID) {
        std::optional<LibraryKey> key = keys_.key(*identity.keyID);
        std::lock_guard lock(mutex_);
        // A stored key whose identifier differs from the cached record's is left unused, and the
        // status below becomes locked.
        if (key && (!keyRecord_ || keyRecord_->keyID == key->id()))
            libraryKey_ = std::move(key);
    }

    state_.removeFile(state_.directory() / "outgoing");

    if (!identity.isEnabled) {
        setStatus(Status::off);
        // Key records are taken in even with sync off.
        takeWaitingKeyRecord();
        return;
    }
    setStatus(currentKey() ? Status::on : Status::locked);
    takeWaitingKeyRecord();
    // Checked again, since the waiting key record may just have changed which key is in use. The
    // busy lock is taken only now because takeWaitingKeyRecord takes it itself and it is not
    // re-entrant.
    if (currentKey()) {
        std::lock_guard busy(busy_);
        applyWaiting();
    }
    adoptLibraryKey();
    tellProblems();
}

void LibrarySync::takeWaitingKeyRecord() {
    // Runs before key records were applied as they came kept them among the waiting records.
    std::lock_guard busy(busy_);
    if (std::optional<SyncRecord> waiting = state_.pendingEntry(RecordName::key())) {
        applyKeyRecord(*waiting);
        // Removed only after it was applied, so a run that ends in between finds it again at the
        // next start.
        state_.removePending(RecordName::key());
    }
}

void LibrarySync::turnOff() {
    transport_.stop();
    std::lock_guard busy(busy_);
    // Makes sure an identity is in memory for the change that follows. If loading or saving
    // throws, the session state and status below stay as they were.
    loadIdentity();
    saveIdentity([](SyncStateStore::Identity& identity) { identity.isEnabled = false; });
    resetSessionState();
    setStatus(Status::off);
    tellProblems();
}

void LibrarySync::resetSessionState() {
    std::unordered_map<RecordName, std::filesystem::path> assets;
    {
        std::lock_guard lock(mutex_);
        activityInStep_.clear();
        inFlight_.clear();
        // The paths are moved out under the mutex and the files deleted after it is released,
        // since the mutex is not held across calls into the state store.
        assets = std::exchange(sendingAssets_, {});
        waitingForSpace_.clear();
        audioWaitsForSpace_ = false;
        hasCaughtUp_ = false;
        lostPasses_.clear();
        lostActivity_.clear();
        damaged_.clear();
    }
    for (const auto& [name, file] : assets)
        state_.removeFile(file);
}

} // namespace corvanel
