#include "CorvanelSync/Engine/LibrarySync.h"

#include "CorvanelSync/Records/RecordBody.h"

namespace corvanel {

// Losing the tie to the cloud: another account, a sign-out, a deleted or reset Library zone, or a reader
// dropping the synced library. What this computer knows of the cloud belongs to one account and one
// Library zone, so it is forgotten with them; the library itself stays (a reader keeps what it recorded).
// Nothing here fails outward: the next fetch brings back what a failed step left behind.

namespace {

void ignoringFailure(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

} // namespace

void LibrarySync::handleAccountChange(const SyncAccountChange& change) {
    bool hasIdentity = true;
    try {
        loadIdentity();
    } catch (const std::exception&) {
        std::lock_guard lock(mutex_);
        hasIdentity = identity_.has_value();
    }
    std::optional<std::string> user;
    switch (change.kind) {
    case SyncAccountChange::Kind::signedIn: {
        if (!hasIdentity)
            return;
        std::optional<std::string> recorded;
        {
            std::lock_guard lock(mutex_);
            recorded = identity_->user;
        }
        // The first account seen, or the same again, only records the user.
        if (recorded && *recorded != change.user)
            forgetAccount(paused(PauseReason::accountChanged));
        user = change.user;
        break;
    }
    case SyncAccountChange::Kind::signedOut:
        // A change the backend cannot name arrives as a sign-out too: forgetting is safe, the next fetch
        // brings everything back.
        forgetAccount(paused(PauseReason::signedOut));
        break;
    case SyncAccountChange::Kind::switched:
        forgetAccount(paused(PauseReason::accountChanged));
        user = change.user;
        break;
    }
    ignoringFailure([&] { saveIdentity([&](SyncStateStore::Identity& identity) { identity.user = user; }); });
}

void LibrarySync::forgetAccount(Status status) {
    ignoringFailure([&] { state_.wipe(); });
    bool namesAKey;
    {
        std::lock_guard lock(mutex_);
        hasCaughtUp_ = false;
        activityInStep_.clear();
        libraryKey_.reset();
        keyRecord_.reset();
        namesAKey = identity_.has_value();
    }
    if (namesAKey)
        ignoringFailure([&] { saveIdentity([](SyncStateStore::Identity& identity) { identity.keyID.reset(); }); });
    if (role_ == Role::reader)
        resetReaderLibrary();
    setStatus(isEnabled() ? status : Status::off);
}

void LibrarySync::handleZoneDeletions(SyncZone zone, SyncZoneDeletion reason) {
    // The Transcripts and Media zones are made again by the next send that needs them.
    if (zone != SyncZone::library)
        return;
    {
        std::lock_guard lock(mutex_);
        activityInStep_.clear();
    }

    if (reason == SyncZoneDeletion::encryptedDataReset) {
        ignoringFailure([&] { state_.wipe(); });
        if (role_ == Role::reader) {
            resetReaderLibrary();
            {
                std::lock_guard lock(mutex_);
                libraryKey_.reset();
            }
            if (isEnabled() && status() != Status::locked)
                setStatus(Status::locked);
            return;
        }
        // Nothing encrypted survived, but this computer still has the library and its key: it sends both
        // again, the key record first.
        transport_.queueZones({SyncZone::library, SyncZone::transcripts, SyncZone::media});
        std::optional<KeyRecord> record;
        bool hasKey;
        {
            std::lock_guard lock(mutex_);
            record = keyRecord_;
            hasKey = libraryKey_.has_value();
        }
        if (record && hasKey) {
            ignoringFailure([&] { state_.saveCachedRecord(RecordBody::encode(*record), RecordName::key()); });
            transport_.queueSaves({RecordName::key()});
        }
        queueLocalChanges();
        return;
    }

    // Deleted or purged: the cloud library is gone, and with it the key's record.
    ignoringFailure([&] { state_.wipe(); });
    bool hasIdentity;
    {
        std::lock_guard lock(mutex_);
        hasCaughtUp_ = false;
        hasIdentity = identity_.has_value();
    }
    if (role_ == Role::reader)
        resetReaderLibrary();
    {
        std::lock_guard lock(mutex_);
        libraryKey_.reset();
        keyRecord_.reset();
    }
    if (hasIdentity)
        ignoringFailure([&] { saveIdentity([](SyncStateStore::Identity& identity) { identity.keyID.reset(); }); });
    if (isEnabled())
        setStatus(Status::pausedDeletedFromICloud);
}

void LibrarySync::resetReaderLibrary() {
    if (role_ != Role::reader)
        return;
    std::vector<Meeting> meetings;
    ignoringFailure([&] { meetings = store_.allMeetings(); });
    bool keptAny = false;
    for (const Meeting& meeting : meetings) {
        if (store_.hasOriginalAudio(meeting)) {
            keptAny = true;
            continue;
        }
        // One that cannot be removed stays; the rest go all the same.
        ignoringFailure([&] { store_.deleteMeeting(meeting); });
    }
    // Removing the meetings took their samples out of the remembered voices; with no recording of this
    // computer's own left, no voice of it is left either.
    if (!keptAny)
        ignoringFailure([&] { store_.replaceRememberedVoices(std::vector<RememberedVoice>{}); });
    notifyChange({});
}

void LibrarySync::turnOffAndForget() {
    if (role_ != Role::reader)
        throw SyncError(SyncError::Code::notEnabled);
    transport_.stop();
    std::lock_guard busy(busy_);
    loadIdentity();
    saveIdentity([](SyncStateStore::Identity& identity) { identity.isEnabled = false; });
    state_.wipe();
    resetSessionState();
    generations_.clear();
    resetReaderLibrary();
    setStatus(Status::off);
}

} // namespace corvanel
