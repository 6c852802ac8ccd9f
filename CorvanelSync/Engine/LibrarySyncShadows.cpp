#include "CorvanelSync/Engine/LibrarySync.h"

#include "CorvanelSync/Records/ActivityRecord.h"
#include "CorvanelSync/Records/RecordBody.h"
#include "CorvanelSync/Records/VoiceRecord.h"
#include "CorvanelSync/Records/WordRecord.h"

namespace corvanel {

// A shadow is what this computer and the cloud last agreed on for one record (`agreed`), what this
// computer still wants to send (`pending`) and the cloud's bookkeeping (`systemFields`). Change detection
// compares with the agreed body only; the builders take the pending body before it. A missing or damaged
// shadow is no shadow, and the next write replaces it whole.

namespace {

std::optional<MeetingRecord> meetingRecordIn(const std::optional<std::vector<std::uint8_t>>& body) {
    if (!body)
        return std::nullopt;
    try {
        return RecordBody::decode<MeetingRecord>(*body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<MeetingRecord> LibrarySync::agreedMeetingRecord(const UUID& meeting) {
    std::optional<SyncStateStore::Shadow> shadow = state_.shadow(RecordName::meeting(meeting));
    return shadow ? meetingRecordIn(shadow->agreed) : std::nullopt;
}

std::optional<MeetingRecord> LibrarySync::pendingTombstone(const UUID& meeting) {
    std::optional<SyncStateStore::Shadow> shadow = state_.shadow(RecordName::meeting(meeting));
    std::optional<MeetingRecord> pending = shadow ? meetingRecordIn(shadow->pending) : std::nullopt;
    if (pending && pending->isTombstone)
        return pending;
    return std::nullopt;
}

void LibrarySync::saveMeetingShadow(const MeetingRecord& record, const RecordName& name) {
    SyncStateStore::Shadow shadow = state_.shadow(name).value_or(SyncStateStore::Shadow{});
    shadow.pending = RecordBody::encode(record);
    state_.saveShadow(shadow, name);
}

namespace {

// `agreed`, when given, is the shadow's agreed body as the caller decoded it (none when it did not).
template <typename Payload>
bool stageAgainst(SyncStateStore& state, const Payload& record, const RecordName& name,
                  std::optional<SyncStateStore::Shadow> shadow, const std::optional<Payload>* agreed) {
    if (shadow && shadow->agreed) {
        bool inStep = false;
        if (agreed) {
            inStep = *agreed && **agreed == record;
        } else {
            try {
                inStep = RecordBody::decode<Payload>(*shadow->agreed) == record;
            } catch (const std::exception&) {
                // An agreed body this build cannot read: the record goes out until a send is acknowledged.
            }
        }
        if (inStep) {
            if (shadow->pending) {
                shadow->pending.reset();
                try {
                    state.saveShadow(*shadow, name);
                } catch (const std::exception&) {
                }
            }
            return false;
        }
    }
    SyncStateStore::Shadow staged = shadow.value_or(SyncStateStore::Shadow{});
    try {
        staged.pending = RecordBody::encode(record);
    } catch (const std::exception&) {
        // Preparing it for the transport fails again, and says so there.
        return true;
    }
    // Staged already, byte for byte, as every scan finds it until a send is agreed: written again it
    // would only flush the same file once more.
    if (shadow && shadow->pending == staged.pending)
        return true;
    try {
        state.saveShadow(staged, name);
    } catch (const std::exception&) {
    }
    return true;
}

} // namespace

template <typename Payload> bool LibrarySync::stagePending(const Payload& record, const RecordName& name) {
    return stageAgainst<Payload>(state_, record, name, state_.shadow(name), nullptr);
}

bool LibrarySync::stagePending(const MeetingRecord& record, const RecordName& name,
                               std::optional<SyncStateStore::Shadow> shadow, const std::optional<MeetingRecord>* agreed) {
    return stageAgainst(state_, record, name, std::move(shadow), agreed);
}

template bool LibrarySync::stagePending<MeetingRecord>(const MeetingRecord&, const RecordName&);
template bool LibrarySync::stagePending<ActivityRecord>(const ActivityRecord&, const RecordName&);
template bool LibrarySync::stagePending<VoiceRecord>(const VoiceRecord&, const RecordName&);
template bool LibrarySync::stagePending<WordRecord>(const WordRecord&, const RecordName&);

bool LibrarySync::isKnownRecord(const RecordName& name) {
    {
        std::lock_guard lock(mutex_);
        if (inFlight_.contains(name))
            return true;
    }
    return state_.shadow(name).has_value();
}

void LibrarySync::refreshSystemFields(const SyncRecord& record) {
    std::optional<SyncStateStore::Shadow> shadow = state_.shadow(record.name);
    if (!shadow || shadow->systemFields == record.systemFields)
        return;
    shadow->systemFields = record.systemFields;
    try {
        state_.saveShadow(*shadow, record.name);
    } catch (const std::exception&) {
    }
}

} // namespace corvanel
