#include "CorvanelSync/Engine/LibrarySync.h"

#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelSync/Encryption/SyncCryptoError.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <algorithm>
#include <utility>

namespace corvanel {

// The library key. One key seals a library; its record in the cloud (unsealed, since a computer needs it
// before it holds the key) names it, proves it by a verifier and carries it wrapped under the recovery
// key. A computer uses a key only when it holds it and it verifies against the record: a record from the
// server can lock this computer, never hand it a key.

namespace {

bool keyVerifies(const LibraryKey& key, const KeyRecord& record) {
    const auto verifier = key.verifier();
    return std::equal(verifier.begin(), verifier.end(), record.verifier.begin(), record.verifier.end());
}

std::optional<LibraryKey> heldKey(const LibraryKeyStore& keys, const UUID& id) {
    try {
        return keys.key(id);
    } catch (const std::exception&) {
        // A keyring that cannot be reached holds no key for now; the next refresh asks again.
        return std::nullopt;
    }
}

} // namespace

std::optional<RecoveryKey> LibrarySync::turnOn() {
    loadIdentity();
    saveIdentity([](SyncStateStore::Identity& identity) { identity.isEnabled = true; });
    setStatus(currentKey() ? Status::on : Status::locked);
    transport_.queueZones({SyncZone::library, SyncZone::transcripts, SyncZone::media});
    // The fetch hands over its events before it returns: a key record found is applied, and catching up
    // without one makes the key here.
    transport_.fetchChanges();
    if (currentKey())
        scan();
    return takeRecoveryToShow();
}

void LibrarySync::adoptLibraryKey() {
    std::lock_guard busy(busy_);
    std::optional<KeyRecord> record;
    {
        std::lock_guard lock(mutex_);
        if (libraryKey_ || !keyRecord_)
            return;
        record = keyRecord_;
    }
    std::optional<LibraryKey> key = heldKey(keys_, record->keyID);
    // A key that does not verify is not the library's: it stays unused, quietly, as a missing one does.
    if (!key || !keyVerifies(*key, *record))
        return;
    try {
        useLibraryKey(*key, *record);
    } catch (const std::exception&) {
        FileLog::write("sync: couldn't adopt the library key: " +
                       describeError(std::current_exception(), "Unknown error."));
        return;
    }
    applyWaiting();
    queueLocalChanges();
}

void LibrarySync::makeLibraryKey() {
    struct EndsMaking {
        LibrarySync& engine;
        ~EndsMaking() {
            std::lock_guard lock(engine.mutex_);
            engine.isMakingKey_ = false;
        }
    } ends{*this};

    const LibraryKey key = LibraryKey::generate();
    const RecoveryKey recovery = RecoveryKey::generate();
    {
        std::lock_guard busy(busy_);
        try {
            keys_.save(key, true);
            const auto verifier = key.verifier();
            const KeyRecord record(key.id(), {verifier.begin(), verifier.end()}, recovery.wrap(key), now_());
            useLibraryKey(key, record);
        } catch (const std::exception&) {
            FileLog::write("sync: couldn't make the library key: " +
                           describeError(std::current_exception(), "Unknown error."));
            return;
        }
        std::lock_guard lock(mutex_);
        recoveryToShow_ = recovery;
    }

    // Sent without the busy lock: the transport asks the engine for the record on the way.
    try {
        transport_.queueSaves({RecordName::key()});
        transport_.sendChanges();
    } catch (const std::exception&) {
        FileLog::write("sync: the library key's record goes later: " +
                       describeError(std::current_exception(), "Unknown error."));
        return;
    }
    // Another computer's key may have won while the record was on its way; its key record then replaced
    // this one, and this recovery key opens nothing.
    const std::optional<LibraryKey> inUse = currentKey();
    if (inUse && inUse->id() == key.id()) {
        scan();
        return;
    }
    std::lock_guard lock(mutex_);
    recoveryToShow_.reset();
}

void LibrarySync::unlockWithRecoveryKey(const RecoveryKey& recoveryKey) {
    std::lock_guard busy(busy_);
    std::optional<KeyRecord> record;
    {
        std::lock_guard lock(mutex_);
        record = keyRecord_;
    }
    if (!record)
        throw SyncError(SyncError::Code::noLibraryKey);
    std::optional<LibraryKey> key;
    try {
        key = recoveryKey.unwrap(record->recoveryWrapped, record->keyID);
    } catch (const SyncCryptoError&) {
        throw SyncCryptoError::wrongRecoveryKey();
    }
    if (!keyVerifies(*key, *record))
        throw SyncCryptoError::wrongRecoveryKey();
    keys_.save(*key, true);
    useLibraryKey(*key, *record);
    applyWaiting();
    queueLocalChanges();
}

void LibrarySync::applyKeyRecord(const SyncRecord& fetched) {
    KeyRecord record;
    try {
        record = RecordBody::decode<KeyRecord>(fetched.body);
    } catch (const std::exception&) {
        return;
    }
    try {
        state_.saveShadow(SyncStateStore::Shadow{fetched.systemFields, fetched.body, std::nullopt}, RecordName::key());
    } catch (const std::exception&) {
    }
    try {
        state_.saveCachedRecord(fetched.body, RecordName::key());
    } catch (const std::exception&) {
    }

    bool heldAKey;
    {
        std::lock_guard lock(mutex_);
        if (libraryKey_ && libraryKey_->id() == record.keyID) {
            keyRecord_ = record;
            return;
        }
        heldAKey = libraryKey_.has_value();
    }
    if (std::optional<LibraryKey> key = heldKey(keys_, record.keyID); key && keyVerifies(*key, record)) {
        try {
            useLibraryKey(*key, record);
        } catch (const std::exception&) {
            // In use all the same; the next start asks the key store again.
        }
        // What went out under the other key goes again under this one.
        if (heldAKey)
            resendAll();
        applyWaiting();
        return;
    }

    bool namesAKey;
    {
        std::lock_guard lock(mutex_);
        keyRecord_ = record;
        libraryKey_.reset();
        recoveryToShow_.reset();
        namesAKey = identity_ && identity_->keyID;
    }
    if (namesAKey) {
        try {
            saveIdentity([](SyncStateStore::Identity& identity) { identity.keyID.reset(); });
        } catch (const std::exception&) {
        }
    }
    if (isEnabled())
        setStatus(Status::locked);
}

void LibrarySync::useLibraryKey(const LibraryKey& key, const KeyRecord& record) {
    {
        std::lock_guard lock(mutex_);
        libraryKey_ = key;
        keyRecord_ = record;
    }
    state_.saveCachedRecord(RecordBody::encode(record), RecordName::key());
    loadIdentity();
    saveIdentity([&](SyncStateStore::Identity& identity) { identity.keyID = key.id(); });
    if (isEnabled())
        setStatus(Status::on);
    tellProblems();
}

void LibrarySync::resendAll() {
    {
        std::lock_guard lock(mutex_);
        activityInStep_.clear();
    }
    // Without their agreed copies every record differs and is queued again; the key record's shadow stays
    // whole, and every shadow keeps its system fields, so the cloud takes the new versions over the old.
    for (const RecordName& name : state_.shadowNames()) {
        if (name.kind() == RecordName::Kind::key)
            continue;
        std::optional<SyncStateStore::Shadow> shadow = state_.shadow(name);
        if (!shadow)
            continue;
        shadow->agreed.reset();
        try {
            state_.saveShadow(*shadow, name);
        } catch (const std::exception&) {
        }
    }
    queueLocalChanges();
    // Transcripts and voiceprints are sent once per generation and never compared: they are named here.
    if (std::vector<RecordName> names = sentTranscriptNames(); !names.empty())
        transport_.queueSaves(names);
}

std::vector<RecordName> LibrarySync::sentTranscriptNames() {
    std::vector<RecordName> names;
    std::vector<Meeting> meetings;
    try {
        meetings = store_.allMeetings();
    } catch (const std::exception&) {
        return names;
    }
    for (const Meeting& meeting : meetings) {
        std::optional<TranscriptHeader> header = store_.transcriptHeader(meeting.id);
        if (!header || !header->generation)
            continue;
        const RecordName transcript = RecordName::transcript(*header->generation);
        if (!state_.shadow(transcript))
            continue;
        // A reader sends only the transcripts of what it recorded itself.
        if (role_ == Role::reader && !store_.hasOriginalAudio(meeting))
            continue;
        names.push_back(transcript);
        if (const RecordName voiceprints = RecordName::voiceprints(*header->generation); state_.shadow(voiceprints))
            names.push_back(voiceprints);
    }
    return names;
}

} // namespace corvanel
