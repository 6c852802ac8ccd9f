#include "CorvanelSync/Engine/LibrarySync.h"

#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelSync/Encryption/SyncCryptoError.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <algorithm>
#include <utility>

namespace corvanel {

// What the cloud answered to a send, and the storage-full pause. A saved record becomes the agreed copy;
// a failed one is repaired (conflict, missing record or zone), kept for when there is space, or left for
// the transport's next try. Nothing here fails outward: the transport has nobody to tell.

namespace {

std::optional<MeetingRecord> sentOrAgreedRecord(const std::optional<std::vector<std::uint8_t>>& body) {
    if (!body)
        return std::nullopt;
    try {
        return RecordBody::decode<MeetingRecord>(*body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<SyncStateStore::Shadow> shadowIfItReads(SyncStateStore& state, const RecordName& name) {
    try {
        return state.shadow(name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isSealedWithAnotherKey(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SyncCryptoError& crypto) {
        return crypto.code() == SyncCryptoError::Code::unknownKey;
    } catch (...) {
        return false;
    }
}

} // namespace

void LibrarySync::handleSent(const SyncEvent::Sent& sent) {
    // Phase 1: what the cloud saved is what both sides now agree on.
    std::vector<RecordName> deletions;
    std::vector<std::pair<UUID, std::optional<MeetingRecord>>> tombstones;
    std::vector<UUID> savedGenerations;
    bool keySaved = false;
    std::optional<UUID> device;
    {
        std::lock_guard lock(mutex_);
        if (identity_)
            device = identity_->device;
    }
    for (const SyncRecord& record : sent.saved) {
        const RecordName& name = record.name;
        std::optional<std::vector<std::uint8_t>> body;
        std::optional<std::filesystem::path> asset;
        {
            std::lock_guard lock(mutex_);
            if (auto node = inFlight_.extract(name))
                body = std::move(node.mapped());
            if (auto node = sendingAssets_.extract(name))
                asset = std::move(node.mapped());
            waitingForSpace_.erase(name);
        }
        if (asset)
            state_.removeFile(*asset);

        const std::optional<SyncStateStore::Shadow> old = shadowIfItReads(state_, name);
        const bool keepsNoBody =
            name.kind() == RecordName::Kind::transcript || name.kind() == RecordName::Kind::voiceprints;
        SyncStateStore::Shadow agreed{record.systemFields, keepsNoBody ? std::nullopt : body, std::nullopt};
        // A pending body equal to what was just saved is done; a later one still goes.
        if (old && old->pending && (!body || *old->pending != *body))
            agreed.pending = old->pending;
        try {
            state_.saveShadow(agreed, name);
        } catch (const std::exception&) {
        }

        switch (name.kind()) {
        case RecordName::Kind::meeting: {
            const std::optional<MeetingRecord> sentRecord = sentOrAgreedRecord(body);
            const std::optional<MeetingRecord> previous = old ? sentOrAgreedRecord(old->agreed) : std::nullopt;
            if (sentRecord && sentRecord->isTombstone)
                tombstones.emplace_back(name.id(), previous);
            // A new transcription made by this device replaces the old generation's records in the cloud;
            // those of a generation another device owns are that device's to replace.
            if (sentRecord && previous) {
                const std::optional<UUID>& was = previous->facts.value.generation;
                const MeetingFacts& now = sentRecord->facts.value;
                if (was && now.generation != was && now.owner == device) {
                    deletions.push_back(RecordName::transcript(*was));
                    deletions.push_back(RecordName::voiceprints(*was));
                }
            }
            break;
        }
        case RecordName::Kind::transcript:
            savedGenerations.push_back(name.id());
            break;
        case RecordName::Kind::activity: {
            std::lock_guard lock(mutex_);
            activityInStep_.erase(name.id());
            break;
        }
        case RecordName::Kind::key:
            keySaved = true;
            break;
        default:
            break;
        }
    }

    // Phase 2: what the saves set off.
    if (!deletions.empty())
        transport_.queueDeletes(deletions);
    if (!tombstones.empty()) {
        std::set<UUID> purged;
        for (const auto& [meeting, previous] : tombstones) {
            purgeMeetingMedia(meeting, previous);
            purged.insert(meeting);
        }
        notifyChange(purged);
    }

    // Phase 3: failed saves.
    std::set<UUID> merged;
    for (const SyncEvent::Failed& failed : sent.failedSaves) {
        const RecordName& name = failed.name;
        std::optional<std::filesystem::path> asset;
        {
            std::lock_guard lock(mutex_);
            if (auto node = sendingAssets_.extract(name))
                asset = std::move(node.mapped());
            inFlight_.erase(name);
        }
        if (asset)
            state_.removeFile(*asset);

        switch (failed.failure.code()) {
        case SyncSendFailure::Code::conflict:
            if (const std::optional<SyncRecord>& server = failed.failure.server()) {
                if (std::optional<UUID> meeting = mergeConflict(name, *server))
                    merged.insert(*meeting);
            }
            break;
        case SyncSendFailure::Code::other:
            FileLog::write("sync: " + name.text() + " failed: " + failed.failure.text());
            break;
        case SyncSendFailure::Code::missing:
            // Gone from the server: the next save creates it anew, without the old system fields.
            if (std::optional<SyncStateStore::Shadow> shadow = shadowIfItReads(state_, name)) {
                shadow->systemFields.reset();
                try {
                    state_.saveShadow(*shadow, name);
                } catch (const std::exception&) {
                }
            }
            transport_.queueSaves({name});
            break;
        case SyncSendFailure::Code::zoneMissing:
            transport_.queueZones({name.zone()});
            transport_.queueSaves({name});
            break;
        case SyncSendFailure::Code::quotaExceeded:
            changeStatus([&]() -> std::optional<Status> {
                waitingForSpace_.insert(name);
                return spaceStatusLocked(true);
            });
            break;
        case SyncSendFailure::Code::retryLater:
            break;
        }
    }
    // The library's listing follows what the merges wrote.
    if (!merged.empty())
        notifyChange(merged);

    // Phase 4: deletions. A record whose zone is gone counts as deleted.
    std::vector<RecordName> gone = sent.deleted;
    for (const SyncEvent::Failed& failed : sent.failedDeletes)
        if (failed.failure.code() == SyncSendFailure::Code::zoneMissing)
            gone.push_back(failed.name);
    for (const RecordName& name : gone) {
        try {
            state_.removeShadow(name);
        } catch (const std::exception&) {
        }
    }
    if (!gone.empty()) {
        try {
            const std::unordered_map<RecordName, Date> retired = state_.retired();
            std::vector<RecordName> done;
            std::copy_if(gone.begin(), gone.end(), std::back_inserter(done),
                         [&](const RecordName& name) { return retired.contains(name); });
            if (!done.empty())
                state_.removeRetired(done);
        } catch (const std::exception&) {
        }
    }

    // Phase 5: a meeting held back until its transcript was in the cloud goes now, with its new facts.
    if (!savedGenerations.empty()) {
        std::vector<RecordName> meetings;
        for (const UUID& generation : savedGenerations) {
            try {
                // Only the meeting is wanted: the index and the header the store keeps name it without
                // decoding every line of the transcript again.
                std::optional<UUID> meeting;
                if (auto known = generations_.find(generation); known != generations_.end()) {
                    std::optional<TranscriptHeader> header = store_.transcriptHeader(known->second);
                    if (header && header->generation == generation)
                        meeting = known->second;
                }
                if (!meeting) {
                    if (auto found = localTranscript(generation))
                        meeting = found->first;
                }
                if (meeting)
                    meetings.push_back(RecordName::meeting(*meeting));
            } catch (const std::exception&) {
            }
        }
        if (!meetings.empty())
            transport_.queueSaves(meetings);
    }
    updateSpaceStatus();
    // The key record is in the cloud: the rest of the library may follow.
    if (keySaved)
        queueLocalChanges();
}

std::optional<UUID> LibrarySync::mergeConflict(const RecordName& name, const SyncRecord& server) {
    switch (name.kind()) {
    case RecordName::Kind::key:
        applyKeyRecord(server);
        return std::nullopt;
    case RecordName::Kind::playback:
    case RecordName::Kind::track:
        // Audio parts are the media transfer's.
        return std::nullopt;
    case RecordName::Kind::transcript:
    case RecordName::Kind::voiceprints: {
        // Never changed once made: only the server's bookkeeping is taken.
        try {
            state_.saveShadow(SyncStateStore::Shadow{server.systemFields, std::nullopt, std::nullopt}, name);
        } catch (const std::exception&) {
        }
        if (name.kind() == RecordName::Kind::transcript) {
            std::optional<std::pair<UUID, TranscriptDocument>> found;
            try {
                found = localTranscript(name.id());
            } catch (const std::exception&) {
            }
            if (found)
                transport_.queueSaves({RecordName::meeting(found->first)});
        }
        return std::nullopt;
    }
    case RecordName::Kind::meeting:
    case RecordName::Kind::activity:
    case RecordName::Kind::voice:
    case RecordName::Kind::word:
    case RecordName::Kind::device:
        break;
    }

    // Without the key the server's copy cannot be opened: it waits, as a fetched record does, and is
    // merged once a key is held.
    if (!currentKey() || !appliesHere(name.kind())) {
        keepWaiting(server);
        return std::nullopt;
    }
    try {
        std::optional<UUID> changed = applyRecord(server);
        try {
            state_.removePending(name);
        } catch (const std::exception&) {
        }
        // This device's activity and its own device record go out again over the server's version.
        if (name.kind() == RecordName::Kind::activity || name.kind() == RecordName::Kind::device)
            transport_.queueSaves({name});
        return changed;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!isSealedWithAnotherKey(error))
            FileLog::write("sync: couldn't merge " + name.text() + ", kept to try again: " +
                           describeError(error, "Unknown error."));
        keepWaiting(server);
        return std::nullopt;
    }
}

// --- Media manifests.

std::optional<MeetingFacts> LibrarySync::meetingFacts(const UUID& meeting) {
    std::optional<MeetingRecord> agreed = agreedMeetingRecord(meeting);
    if (!agreed)
        return std::nullopt;
    return agreed->facts.value;
}

bool LibrarySync::ownsMeeting(const UUID& meeting) {
    std::optional<UUID> device;
    {
        std::lock_guard lock(mutex_);
        if (!identity_)
            return false;
        device = identity_->device;
    }
    std::optional<MeetingRecord> agreed = agreedMeetingRecord(meeting);
    return agreed && agreed->facts.value.owner == device;
}

void LibrarySync::retireMediaParts(const UUID& meeting, const std::vector<RecordName>& parts, double gracePeriod) {
    if (!parts.empty()) {
        try {
            state_.addRetired(parts, now_().addingTimeInterval(gracePeriod));
        } catch (const std::exception&) {
            // The parts stay in the cloud; the new manifest goes all the same.
        }
    }
    transport_.queueSaves({RecordName::meeting(meeting)});
}

// --- Storage space.

void LibrarySync::changeStatus(const std::function<std::optional<Status>()>& decide) {
    std::lock_guard calls(statusCalls_);
    StatusCallback onStatus;
    Status changed;
    {
        std::lock_guard lock(mutex_);
        std::optional<Status> next = decide();
        if (!next || *next == status_)
            return;
        status_ = changed = *next;
        onStatus = onStatus_;
    }
    if (onStatus)
        onStatus(changed);
}

std::optional<LibrarySync::Status> LibrarySync::spaceStatusLocked(bool countsAudio) const {
    if (status_ != Status::on && status_ != Status::pausedStorageFull)
        return std::nullopt;
    const bool waits = !waitingForSpace_.empty() || (countsAudio && audioWaitsForSpace_);
    return waits ? Status::pausedStorageFull : Status::on;
}

void LibrarySync::noteAudioWaitsForSpace() {
    changeStatus([&]() -> std::optional<Status> {
        audioWaitsForSpace_ = true;
        if (status_ != Status::on)
            return std::nullopt;
        return Status::pausedStorageFull;
    });
}

void LibrarySync::noteAudioFits() {
    changeStatus([&] {
        audioWaitsForSpace_ = false;
        return spaceStatusLocked(false);
    });
}

bool LibrarySync::audioWaitsForSpace() const {
    std::lock_guard lock(mutex_);
    return audioWaitsForSpace_;
}

void LibrarySync::updateSpaceStatus() {
    changeStatus([&] { return spaceStatusLocked(true); });
}

void LibrarySync::retryWaitingForSpace() {
    std::vector<RecordName> waiting;
    {
        std::lock_guard lock(mutex_);
        audioWaitsForSpace_ = false;
        waiting.assign(waitingForSpace_.begin(), waitingForSpace_.end());
    }
    // They stay waiting until their saves succeed.
    if (!waiting.empty())
        transport_.queueSaves(waiting);
    updateSpaceStatus();
}

} // namespace corvanel
