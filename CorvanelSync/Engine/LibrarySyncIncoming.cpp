#include "CorvanelSync/Engine/LibrarySync.h"

#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelSync/Encryption/EncryptedFile.h"
#include "CorvanelSync/Encryption/SyncCryptoError.h"
#include "CorvanelSync/Records/ActivityRecord.h"
#include "CorvanelSync/Records/RecordBody.h"
#include "CorvanelSync/Records/TranscriptRecord.h"
#include "CorvanelSync/Records/VoiceRecord.h"
#include "CorvanelSync/Records/VoiceprintsRecord.h"
#include "CorvanelSync/Records/WordRecord.h"
#include "CorvanelSync/Engine/EarlyTranscripts.h"
#include "CorvanelSync/Engine/WorkAhead.h"

#include <algorithm>
#include <set>
#include <thread>
#include <unordered_map>

namespace corvanel {

// The incoming road: what the transport hands over. Fetched records are opened, applied in the order of
// their kinds and written through the meeting store; what cannot be applied yet waits in the sync folder
// and is tried again, never dropped. Server answers are outside input: nothing they hold escapes as an
// error to the transport.

namespace {

bool isUnknownKey(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SyncCryptoError& crypto) {
        return crypto.code() == SyncCryptoError::Code::unknownKey;
    } catch (...) {
        return false;
    }
}

// The kinds whose records are written into a meeting's folder.
bool isMeetingFile(RecordName::Kind kind) {
    return kind == RecordName::Kind::meeting || kind == RecordName::Kind::activity ||
           kind == RecordName::Kind::transcript || kind == RecordName::Kind::voiceprints;
}

template <typename Read> auto readIfItCan(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

bool LibrarySync::isEnabled() const {
    std::lock_guard lock(mutex_);
    return identity_ && identity_->isEnabled;
}

bool LibrarySync::appliesHere(RecordName::Kind kind) {
    // A key record is applied by the key road as it comes, and at start when an earlier run kept it
    // waiting; never here.
    return kind != RecordName::Kind::key;
}

void LibrarySync::keepWaiting(const SyncRecord& record) {
    try {
        state_.savePending(record);
    } catch (const std::exception&) {
        // The record comes again with a later fetch.
    }
}

void LibrarySync::handleEvent(const SyncEvent& event) {
    // What a batch refused or brought (a key record, a good copy) is told once the event is handled.
    struct TellProblems {
        LibrarySync& engine;
        ~TellProblems() { engine.tellProblems(); }
    } tell{*this};
    // The transport's state is kept without the busy lock: it changes while locked work waits on the
    // transport.
    if (const auto* changed = event.as<SyncEvent::StateChanged>()) {
        try {
            state_.saveTransportState(changed->data);
        } catch (const std::exception&) {
        }
        return;
    }
    if (event.as<SyncEvent::CaughtUp>()) {
        handleCaughtUp();
        return;
    }
    std::lock_guard busy(busy_);
    // Whether sync is on or off: the account and the zones are the cloud's, not this computer's choice.
    if (const auto* account = event.as<SyncEvent::AccountChanged>()) {
        handleAccountChange(account->change);
        return;
    }
    if (const auto* zones = event.as<SyncEvent::ZonesDeleted>()) {
        for (const SyncEvent::ZoneDeleted& deleted : zones->zones)
            handleZoneDeletions(deleted.zone, deleted.reason);
        return;
    }
    if (!isEnabled()) {
        handleEventWhenOff(event);
        return;
    }
    const auto* fetched = event.as<SyncEvent::Fetched>();
    {
        // The shadows of a whole fetched or sent batch reach the disk together, before the transport's next
        // state (its token) is kept.
        SyncStateStore::Batch batch(state_);
        if (fetched)
            handleFetched(*fetched);
        if (const auto* sent = event.as<SyncEvent::Sent>())
            handleSent(*sent);
    }
    // Its meeting records are agreed now: transcripts told ahead of them can be written early.
    if (fetched)
        early_->applied(fetched->modified);
}

void LibrarySync::handleEventWhenOff(const SyncEvent& event) {
    if (const auto* fetched = event.as<SyncEvent::Fetched>()) {
        for (const SyncRecord& record : fetched->modified) {
            if (record.name.kind() == RecordName::Kind::key)
                applyKeyRecord(record);
            else
                keepWaiting(record);
        }
        for (const RecordName& name : fetched->deleted)
            applyRemoteDeletion(name);
    }
    // Sent results of an earlier run mean nothing once sync is off.
}

void LibrarySync::handleFetched(const SyncEvent::Fetched& fetched) {
    std::vector<SyncRecord> records = fetched.modified;
    RecordOrder::sortForApplying(records);

    // Opening and decoding a transcript costs far more than writing it: a few helpers do that for the
    // records coming up while this thread applies them one by one, in their order, as before.
    std::vector<std::size_t> transcripts;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].name.kind() == RecordName::Kind::transcript && records[i].asset)
            transcripts.push_back(i);
    const std::optional<LibraryKey> key = currentKey();
    // Applied transcripts, their documents and bytes are freed by the helpers too: freeing hundreds of
    // thousands of small blocks made on other threads costs this one almost as much as decoding them.
    FreedAside<OpenedTranscript> spent;
    std::optional<WorkAhead<OpenedTranscript>> opening;
    if (key && transcripts.size() > 1) {
        // A staged transcript's flush is mostly a wait on the device, longer than its opening: threads
        // of their own flush while the helpers open the next ones, and flushes in flight together share
        // the device's commits.
        const std::size_t helpers = workAheadHelpers();
        constexpr std::size_t flushers = 8;
        auto flushStaged = [this](OpenedTranscript& opened) {
            if (opened.encoded)
                flushStagedAhead(*opened.encoded, opened.record.meetingID);
        };
        opening.emplace(transcripts.size(), helpers, 2 * helpers + flushers, [&](std::size_t index) {
            spent.freeSome();
            const SyncRecord& record = records[transcripts[index]];
            OpenedTranscript opened{record.name, key->id(), {}, {}, nullptr};
            // Written early for the names its meeting record still gives: nothing to open unless its turn
            // finds otherwise.
            if (std::optional<EarlyTranscript> early = takeEarly(record, key->id());
                early && namesAhead(early->meetingID, early->generation) == early->names) {
                opened.early = std::move(early);
                return opened;
            }
            try {
                opened.plain = EncryptedFile::decryptedData(*record.asset, *key, record.name.text());
                opened.record = TranscriptRecord::decoded(opened.plain);
            } catch (...) {
                opened.error = std::current_exception();
            }
            if (!opened.error) {
                try {
                    opened.encoded = encodedAhead(opened.record);
                } catch (const std::exception&) {
                    // Its turn encodes it, as it would without helpers.
                }
            }
            return opened;
        }, flushers, flushStaged);
    }

    // A meeting record's opening and decoding, and the encoding of the body its shadow keeps, are a
    // quarter of its apply: the helpers make those too, the merge and every write staying at its turn.
    // A first fetch brings the library's key in its first batch, before its meeting records: then the
    // helpers start once the key is applied, for the records after it.
    std::optional<LibraryKey> meetingKey = key;
    std::vector<std::size_t> meetings;
    FreedAside<OpenedMeeting> spentMeetings;
    std::optional<WorkAhead<OpenedMeeting>> openingMeetings;
    auto openMeetingsFrom = [&](std::size_t first) {
        for (std::size_t i = first; i < records.size(); ++i)
            if (records[i].name.kind() == RecordName::Kind::meeting)
                meetings.push_back(i);
        if (!meetingKey || meetings.size() < 2)
            return;
        const std::size_t helpers = workAheadHelpers();
        openingMeetings.emplace(meetings.size(), helpers, 4 * helpers, [&](std::size_t index) {
            spentMeetings.freeSome();
            const SyncRecord& record = records[meetings[index]];
            OpenedMeeting opened{record.name, meetingKey->id(), std::nullopt, std::nullopt, nullptr};
            try {
                opened.record = RecordBody::decode<MeetingRecord>(openWith(record, meetingKey));
            } catch (...) {
                opened.error = std::current_exception();
            }
            if (opened.record) {
                try {
                    opened.body = RecordBody::encode(*opened.record);
                } catch (const std::exception&) {
                    // Its turn encodes it, and fails there as it would without helpers.
                }
            }
            return opened;
        });
    };
    openMeetingsFrom(0);

    std::set<UUID> changed;
    bool voicesOrWords = false;
    std::size_t nextTranscript = 0;
    std::size_t nextMeeting = 0;
    // The library files of the whole batch reach the device together when it lands, before its shadows
    // (handleEvent) and then the transport's token are kept: a crash before that leaves only staged
    // folders, which no reader sees, and the batch is fetched again. The shadows as they were before are
    // kept for a landing that leaves meetings out (below); on a first fetch there are none to read.
    std::unordered_map<RecordName, std::optional<SyncStateStore::Shadow>> before;
    for (const SyncRecord& record : records) {
        if (!isMeetingFile(record.name.kind()))
            continue;
        if (!state_.hasShadow(record.name))
            before.emplace(record.name, std::nullopt);
        else if (std::optional<SyncStateStore::Shadow> shadow = state_.shadow(record.name))
            before.emplace(record.name, std::move(shadow));
    }
    MeetingStore::WriteBatch writes(store_);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SyncRecord& record = records[i];
        if (opening && nextTranscript < transcripts.size() && transcripts[nextTranscript] == i)
            openedTranscript_ = opening->take(nextTranscript++);
        if (openingMeetings && nextMeeting < meetings.size() && meetings[nextMeeting] == i)
            openedMeeting_ = openingMeetings->take(nextMeeting++);
        std::optional<UUID> meeting = applyFetched(record);
        if (openedTranscript_ && opening)
            spent.add(std::move(*openedTranscript_));
        openedTranscript_.reset();
        if (openedMeeting_ && openingMeetings)
            spentMeetings.add(std::move(*openedMeeting_));
        openedMeeting_.reset();
        if (meeting)
            changed.insert(*meeting);
        const RecordName::Kind kind = record.name.kind();
        if (kind == RecordName::Kind::key && !meetingKey && (meetingKey = currentKey())) {
            meetings.clear();
            openMeetingsFrom(i + 1);
        }
        voicesOrWords = voicesOrWords || kind == RecordName::Kind::voice || kind == RecordName::Kind::word;
    }
    for (const RecordName& name : fetched.deleted)
        applyRemoteDeletion(name);
    // The shadows are written and flushed while the library's files land: only naming them must wait until
    // those are on the device.
    state_.prepareBatch();
    try {
        writes.land();
    } catch (const std::exception&) {
        // A meeting left out is in no folder, while the shadows of its records say it is agreed: the next
        // scan would send it as deleted here. Its records get their shadows back as they were, and wait
        // to be applied again once the fetch has caught up, as if they had not yet come.
        FileLog::write("sync: couldn't write the fetched records into the library, kept to apply again: " +
                       describeError(std::current_exception(), "Unknown error."));
        const std::set<UUID> leftOut(writes.leftOut().begin(), writes.leftOut().end());
        for (const SyncRecord& record : records) {
            const RecordName::Kind kind = record.name.kind();
            if (!isMeetingFile(kind))
                continue;
            // A pass's records name their meeting by the generation it was applied under.
            std::optional<UUID> meeting = record.name.id();
            if (kind == RecordName::Kind::transcript || kind == RecordName::Kind::voiceprints) {
                auto applied = generations_.find(record.name.id());
                meeting = applied != generations_.end() ? std::optional<UUID>(applied->second) : std::nullopt;
            }
            if (!meeting || !leftOut.contains(*meeting))
                continue;
            if (auto prior = before.find(record.name); prior != before.end()) {
                try {
                    if (prior->second)
                        state_.saveShadow(*prior->second, record.name);
                    else
                        state_.removeShadow(record.name);
                } catch (const std::exception&) {
                    // Applied again all the same: what the shadow says then is merged as it would be.
                }
            }
            keepWaiting(record);
        }
    }
    // Remembered voices and vocabulary are no meeting's files: their change is told as an empty set.
    if (voicesOrWords || !changed.empty())
        notifyChange(changed);
}

void LibrarySync::handleCaughtUp() {
    // Whatever was told and did not come is not coming in this fetch.
    early_->drop();
    std::unique_lock busy(busy_);
    if (!isEnabled())
        return;
    {
        std::lock_guard lock(mutex_);
        hasCaughtUp_ = true;
    }
    applyWaiting();
    if (std::set<UUID> changed = fetchLostRecords(); !changed.empty())
        notifyChange(changed);
    if (const Date now = now_(); housekeepingIsDue(now))
        housekeeping(now);
    // A complete fetch found no key record anywhere: this computer makes the library's key, once.
    bool makesKey = false;
    {
        std::lock_guard lock(mutex_);
        if (status_ == Status::locked && !keyRecord_ && !libraryKey_ && !isMakingKey_)
            makesKey = isMakingKey_ = true;
    }
    if (makesKey) {
        busy.unlock();
        makeLibraryKey();
    }
}

std::optional<UUID> LibrarySync::applyFetched(const SyncRecord& record) {
    if (record.name.kind() == RecordName::Kind::key) {
        applyKeyRecord(record);
        return std::nullopt;
    }
    // Without a key nothing opens, and that is no failure worth a line.
    if (!currentKey() || !appliesHere(record.name.kind())) {
        keepWaiting(record);
        return std::nullopt;
    }
    try {
        std::optional<UUID> changed = applyRecord(record);
        state_.removePending(record.name);
        noteApplied(record.name, nullptr);
        return changed;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        noteApplied(record.name, error);
        if (!isUnknownKey(error))
            FileLog::write("sync: couldn't apply " + record.name.text() +
                           ", kept to try again: " + describeError(error, "Unknown error."));
        keepWaiting(record);
        return std::nullopt;
    }
}

void LibrarySync::applyWaiting() {
    if (!isEnabled() || !currentKey())
        return;
    std::vector<SyncRecord> entries = state_.pendingEntries();
    RecordOrder::sortForApplying(entries);
    std::set<UUID> changed;
    bool voicesOrWords = false;
    for (const SyncRecord& entry : entries) {
        if (!appliesHere(entry.name.kind()))
            continue;
        try {
            if (std::optional<UUID> meeting = applyRecord(entry))
                changed.insert(*meeting);
            state_.removePending(entry.name);
            noteApplied(entry.name, nullptr);
            const RecordName::Kind kind = entry.name.kind();
            voicesOrWords =
                voicesOrWords || kind == RecordName::Kind::voice || kind == RecordName::Kind::word;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            noteApplied(entry.name, error);
            // One sealed under a key this computer does not hold waits for that key, as a fetched one does.
            if (!isUnknownKey(error))
                FileLog::write("sync: couldn't apply waiting " + entry.name.text() + ": " +
                               describeError(error, "Unknown error."));
        }
    }
    // A remembered voice or word that waited (its file kept changing) is told as a fetched one is.
    if (voicesOrWords || !changed.empty())
        notifyChange(changed);
}

std::optional<UUID> LibrarySync::applyRecord(const SyncRecord& record) {
    const RecordName& name = record.name;
    switch (name.kind()) {
    case RecordName::Kind::transcript:
        return applyTranscriptRecord(record);
    case RecordName::Kind::voiceprints:
        return applyVoiceprintsRecord(record);
    case RecordName::Kind::activity: {
        {
            std::lock_guard lock(mutex_);
            activityInStep_.erase(name.id());
        }
        const std::vector<std::uint8_t> plain = open(record);
        const ActivityRecord fetched = RecordBody::decode<ActivityRecord>(plain);
        state_.saveShadow(SyncStateStore::Shadow{record.systemFields, plain, std::nullopt}, name);
        std::optional<Meeting> meeting = readIfItCan([&]() -> std::optional<Meeting> { return store_.meeting(name.id()); });
        if (!meeting) {
            // Waits for its meeting.
            state_.saveCachedRecord(plain, name);
            return std::nullopt;
        }
        std::optional<SpeakerActivity> current = readIfItCan([&] { return store_.speakerActivity(*meeting); });
        if (current == fetched.activity)
            return std::nullopt;
        store_.saveSpeakerActivity(fetched.activity, *meeting);
        return name.id();
    }
    case RecordName::Kind::device: {
        const std::vector<std::uint8_t> plain = open(record);
        state_.saveShadow(SyncStateStore::Shadow{record.systemFields, plain, std::nullopt}, name);
        return std::nullopt;
    }
    case RecordName::Kind::meeting: {
        // What a helper opened stays where it is, for handleFetched to let go of off this thread.
        const std::optional<LibraryKey> key = currentKey();
        if (openedMeeting_ && key && openedMeeting_->name == name && openedMeeting_->keyID == key->id()) {
            if (openedMeeting_->error)
                std::rethrow_exception(openedMeeting_->error);
            applyMeetingRecord(*openedMeeting_->record, record.systemFields, name.id(), std::move(openedMeeting_->body));
        } else {
            openedMeeting_.reset();
            const MeetingRecord fetched = RecordBody::decode<MeetingRecord>(open(record));
            applyMeetingRecord(fetched, record.systemFields, name.id());
        }
        // Reported also when the merge changed nothing.
        return name.id();
    }
    case RecordName::Kind::voice:
        applyVoiceRecord(RecordBody::decode<VoiceRecord>(open(record)), record.systemFields, name.id());
        return std::nullopt;
    case RecordName::Kind::word:
        applyWordRecord(RecordBody::decode<WordRecord>(open(record)), record.systemFields, name.id());
        return std::nullopt;
    case RecordName::Kind::playback:
    case RecordName::Kind::track:
    case RecordName::Kind::key:
        // Audio parts are the media transfer's; key records go to the key road before they get here.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<UUID> LibrarySync::applyTranscriptRecord(const SyncRecord& record) {
    const RecordName& name = record.name;
    const UUID generation = name.id();
    bool lost;
    {
        std::lock_guard lock(mutex_);
        lost = lostPasses_.contains(generation);
    }
    if (isKnownRecord(name) && !lost) {
        refreshSystemFields(record);
        return std::nullopt;
    }
    if (!record.asset)
        throw FileError::corruptFile(name.text());
    std::optional<LibraryKey> key = currentKey();
    if (!key)
        throw SyncError(SyncError::Code::noLibraryKey);
    // What a helper opened stays where it is, for handleFetched to let go of off this thread.
    if (openedTranscript_ && openedTranscript_->early && openedTranscript_->name == name &&
        openedTranscript_->keyID == key->id()) {
        if (std::optional<std::optional<UUID>> applied = applyEarly(record, *openedTranscript_->early))
            return *applied;
        openedTranscript_.reset();
    }
    std::optional<OpenedTranscript> openedHere;
    if (!openedTranscript_ || openedTranscript_->name != name || openedTranscript_->keyID != key->id()) {
        openedTranscript_.reset();
        openedHere.emplace(OpenedTranscript{name, key->id(), {}, {}, nullptr});
        openedHere->plain = EncryptedFile::decryptedData(*record.asset, *key, name.text());
        openedHere->record = TranscriptRecord::decoded(openedHere->plain);
    } else if (openedTranscript_->error) {
        std::rethrow_exception(openedTranscript_->error);
    }
    const OpenedTranscript& opened = openedHere ? *openedHere : *openedTranscript_;
    const std::vector<std::uint8_t>& plain = opened.plain;
    const TranscriptRecord& fetched = opened.record;
    const SyncStateStore::Shadow metadataOnly{record.systemFields, std::nullopt, std::nullopt};

    std::optional<Meeting> meeting =
        readIfItCan([&]() -> std::optional<Meeting> { return store_.meeting(fetched.meetingID); });
    std::optional<TranscriptHeader> header =
        meeting ? readIfItCan([&] { return store_.transcriptHeader(fetched.meetingID); }) : std::nullopt;
    if (header && header->generation == generation) {
        generations_[generation] = fetched.meetingID;
        state_.saveShadow(metadataOnly, name);
        return std::nullopt;
    }
    // Waits in the cache until a meeting record names its generation, unless the agreed one already does:
    // then it is applied from memory and never written to the cache, nor read and decoded from it again.
    std::optional<UUID> changed;
    {
        std::lock_guard lock(mutex_);
        arrivingTranscript_ = &fetched;
        arrivingEncoded_ = opened.encoded ? &*opened.encoded : nullptr;
        arrivingApplied_ = false;
    }
    auto applied = [&] {
        std::lock_guard lock(mutex_);
        arrivingTranscript_ = nullptr;
        arrivingEncoded_ = nullptr;
        return arrivingApplied_;
    };
    try {
        // The meeting read above: nothing since wrote it.
        changed = reapplyMeetingRecords(fetched.meetingID, generation, meeting);
    } catch (...) {
        if (!applied())
            state_.saveCachedRecord(plain, name);
        throw;
    }
    if (!applied())
        state_.saveCachedRecord(plain, name);
    state_.saveShadow(metadataOnly, name);
    return changed;
}

std::optional<UUID> LibrarySync::applyVoiceprintsRecord(const SyncRecord& record) {
    const RecordName& name = record.name;
    const UUID generation = name.id();
    bool lost;
    {
        std::lock_guard lock(mutex_);
        lost = lostPasses_.contains(generation);
    }
    if (isKnownRecord(name) && !lost) {
        refreshSystemFields(record);
        return std::nullopt;
    }
    const std::vector<std::uint8_t> plain = open(record);
    const VoiceprintsRecord fetched = RecordBody::decode<VoiceprintsRecord>(plain);
    const SyncStateStore::Shadow metadataOnly{record.systemFields, std::nullopt, std::nullopt};

    std::optional<Meeting> meeting =
        readIfItCan([&]() -> std::optional<Meeting> { return store_.meeting(fetched.meetingID); });
    std::optional<TranscriptHeader> header =
        meeting ? readIfItCan([&] { return store_.transcriptHeader(fetched.meetingID); }) : std::nullopt;
    if (header && header->generation == generation) {
        VoiceprintMap current;
        try {
            current = store_.voiceprints(*meeting);
        } catch (const std::exception&) {
        }
        // A computer that records keeps the voiceprints it made of its own audio.
        if (role_ == Role::reader || current.empty()) {
            VoiceprintMap voiceprints;
            for (const auto& [speaker, voiceprint] : fetched.voiceprints)
                voiceprints.emplace(SpeakerID{speaker}, voiceprint);
            store_.saveVoiceprints(voiceprints, *meeting);
        }
        state_.saveShadow(metadataOnly, name);
        return std::nullopt;
    }
    state_.saveCachedRecord(plain, name);
    reapplyMeetingRecords(fetched.meetingID, generation);
    state_.saveShadow(metadataOnly, name);
    return std::nullopt;
}

void LibrarySync::applyRemoteDeletion(const RecordName& name) {
    switch (name.kind()) {
    case RecordName::Kind::activity: {
        {
            std::lock_guard lock(mutex_);
            activityInStep_.erase(name.id());
        }
        state_.removeShadow(name);
        break;
    }
    case RecordName::Kind::transcript:
    case RecordName::Kind::voiceprints: {
        // The current transcript here goes out again: its shadow stays, without the server's fields.
        std::optional<SyncStateStore::Shadow> shadow =
            isCurrentTranscriptGeneration(name.id()) ? state_.shadow(name) : std::nullopt;
        if (shadow) {
            shadow->systemFields.reset();
            try {
                state_.saveShadow(*shadow, name);
            } catch (const std::exception&) {
            }
        } else {
            state_.removeShadow(name);
        }
        break;
    }
    default:
        state_.removeShadow(name);
        break;
    }
    state_.removeCachedRecord(name);
    state_.removePending(name);
    noteApplied(name, nullptr);
}

bool LibrarySync::isCurrentTranscriptGeneration(const UUID& generation) {
    auto known = generations_.find(generation);
    if (known == generations_.end())
        return true;
    const UUID meeting = known->second;
    try {
        store_.meeting(meeting);
    } catch (const std::exception&) {
        return true;
    }
    std::optional<TranscriptHeader> header = readIfItCan([&] { return store_.transcriptHeader(meeting); });
    return header && header->generation == generation;
}

} // namespace corvanel
