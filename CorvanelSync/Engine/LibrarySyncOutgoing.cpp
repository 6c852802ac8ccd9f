#include "CorvanelSync/Engine/LibrarySync.h"

#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelSync/Encryption/EncryptedFile.h"
#include "CorvanelSync/Engine/WorkAhead.h"
#include "CorvanelSync/Records/ActivityRecord.h"
#include "CorvanelSync/Records/DeviceRecord.h"
#include "CorvanelSync/Records/RecordBody.h"
#include "CorvanelSync/Records/TranscriptRecord.h"
#include "CorvanelSync/Records/VoiceprintsRecord.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <unordered_set>

namespace corvanel {

// The outgoing road. A scan compares each library item with its shadow and queues the names of the records
// that differ; it builds no bodies. When the transport sends a queued name it asks for the record, which is
// built then from the library, the shadow or the engine's state, and sealed.

namespace {

template <typename Read> auto readOrNone(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A transcript's record, sealed into `encrypted`, the file it travels in beside its record.
void sealTranscript(const RecordName& name, const UUID& meetingID, TranscriptDocument document, const LibraryKey& key,
                    const std::filesystem::path& encrypted) {
    const std::vector<std::uint8_t> plain =
        TranscriptRecord(meetingID, name.id(), std::move(document.utterances), std::move(document.speakers))
            .encoded();
    // Encrypted from memory: no conversation is ever written out in the clear.
    EncryptedFile::encryptScratch(plain, encrypted, key, name.text(), EncryptedFile::defaultChunkSize);
}

bool hasCurrentVoiceprints(const VoiceprintMap& voiceprints) {
    // Those of an older model go nowhere (the record leaves them out), so they queue nothing.
    return std::any_of(voiceprints.begin(), voiceprints.end(),
                       [](const auto& entry) { return entry.second.model == Voiceprint::currentModel; });
}

} // namespace

LocalRecords::DeviceSetup LibrarySync::deviceSetup() const {
    return LocalRecords::DeviceSetup{deviceName_, appVersion_, canProcess_};
}

std::optional<std::pair<UUID, TranscriptDocument>> LibrarySync::localTranscript(const UUID& generation) {
    return LocalRecords::localTranscript(store_, generation, generations_);
}

LocalRecords::MeetingSources LibrarySync::meetingSources(const Meeting& meeting,
                                                         const std::optional<TranscriptHeader>& header) {
    SourceReads reads = readSources(meeting, header);
    return meetingSources(meeting, header, reads);
}

LibrarySync::SourceReads LibrarySync::readSources(const Meeting& meeting, const std::optional<TranscriptHeader>& header) {
    SourceReads reads;
    // The latest state this computer knows: a staged change before the agreed copy, so that an unchanged
    // field keeps the stamp it was staged with.
    reads.shadow = state_.shadow(RecordName::meeting(meeting.id));
    if (const std::optional<SyncStateStore::Shadow>& shadow = reads.shadow) {
        for (const auto* body : {&shadow->pending, &shadow->agreed}) {
            if (!*body)
                continue;
            reads.previousIsAgreed = body == &shadow->agreed;
            reads.previous = readOrNone([&]() -> std::optional<MeetingRecord> {
                return RecordBody::decode<MeetingRecord>(**body);
            });
            // A tombstone staged for a meeting restored since stands for nothing any more: the builder
            // would carry it on.
            if (reads.previous && reads.previous->isTombstone && !meeting.deletedAt && body == &shadow->pending)
                reads.previous.reset();
            if (reads.previous)
                break;
        }
    }
    reads.mediaState = state_.mediaState(meeting.id);
    reads.hasTranscriptShadow =
        header && header->generation && state_.hasShadow(RecordName::transcript(*header->generation));
    reads.hasRecordedAudio = readOrNone([&]() -> std::optional<bool> { return store_.hasOriginalAudio(meeting); })
                                 .value_or(false);
    return reads;
}

LocalRecords::MeetingSources LibrarySync::meetingSources(const Meeting& meeting,
                                                         const std::optional<TranscriptHeader>& header,
                                                         SourceReads& reads) {
    LocalRecords::MeetingSources sources{.meeting = meeting, .header = header};
    sources.previous = std::move(reads.previous);
    sources.mediaState = std::move(reads.mediaState);
    {
        std::lock_guard lock(mutex_);
        if (identity_)
            sources.device = identity_->device;
    }
    sources.role = role_;
    sources.hasTranscriptShadow = reads.hasTranscriptShadow;
    sources.hasRecordedAudio = reads.hasRecordedAudio;
    return sources;
}

LibrarySync::ScanReads LibrarySync::scanReads(const UUID& id, bool ahead) {
    ScanReads reads;
    if (ahead) {
        // The turn's assignGenerationIfMissing writes nothing while the header holds a generation (it answers
        // from the same cached header); anything else may be written, so the turn does it all itself.
        reads.header = readOrNone([&] { return store_.transcriptHeader(id); });
        if (!reads.header || !reads.header->generation) {
            reads.atTurn = true;
            return reads;
        }
    }
    reads.meeting = readOrNone([&]() -> std::optional<Meeting> { return store_.meeting(id); });
    if (!reads.meeting)
        return reads;
    if (!ahead)
        reads.header = readOrNone([&] { return store_.transcriptHeader(id); });
    reads.activity = readOrNone([&] { return store_.speakerActivity(*reads.meeting); });
    // A read of the sync state that throws is met where the turn looks at it.
    const auto deferred = [](const auto& read) {
        Deferred<bool> answer;
        try {
            answer.value = read();
        } catch (...) {
            answer.error = std::current_exception();
        }
        return answer;
    };
    if (!reads.activity)
        reads.activityLost = deferred([&] { return activityWasLost(id); });
    const auto missingShadow = [&](const RecordName& name) { return deferred([&] { return !state_.shadow(name); }); };
    if (const std::optional<UUID> generation = reads.header ? reads.header->generation : std::nullopt) {
        reads.claims = role_ == Role::mac ||
                       readOrNone([&]() -> std::optional<bool> { return store_.hasOriginalAudio(*reads.meeting); })
                           .value_or(false);
        if (reads.claims) {
            reads.transcriptShadowMissing = missingShadow(RecordName::transcript(*generation));
            reads.voiceprintsShadowMissing = missingShadow(RecordName::voiceprints(*generation));
            if (!reads.voiceprintsShadowMissing.error && reads.voiceprintsShadowMissing.value) {
                VoiceprintMap voiceprints;
                try {
                    voiceprints = store_.voiceprints(*reads.meeting);
                } catch (const std::exception&) {
                }
                reads.hasCurrentVoiceprints = hasCurrentVoiceprints(voiceprints);
            }
        }
    }
    try {
        reads.sources.value = readSources(*reads.meeting, reads.header);
    } catch (...) {
        reads.sources.error = std::current_exception();
    }
    return reads;
}

// --- Scanning.

void LibrarySync::scan() {
    std::lock_guard busy(busy_);
    queueLocalChanges();
    if (std::set<UUID> changed = fetchLostRecords(); !changed.empty())
        notifyChange(changed);
}

void LibrarySync::queueLocalChanges() {
    const Status status = this->status();
    if (status != Status::on && status != Status::pausedStorageFull)
        return;

    // Until the server holds the key record, nothing else goes: other computers need it to read the rest.
    std::optional<SyncStateStore::Shadow> keyShadow = state_.shadow(RecordName::key());
    if (!keyShadow || !keyShadow->systemFields) {
        bool keyGoes;
        {
            std::lock_guard lock(mutex_);
            keyGoes = libraryKey_ && keyRecord_ && keyRecord_->keyID == libraryKey_->id();
        }
        if (keyGoes)
            transport_.queueSaves({RecordName::key()});
        return;
    }

    std::vector<RecordName> saves;
    // The pass stages a shadow a meeting: they reach the disk together, before the names go out.
    std::optional<SyncStateStore::Batch> batch;
    batch.emplace(state_);
    // One stamp source for the pass, so that its stamps cost one save of device.json, made before the batch
    // writes the shadows that hold them.
    std::optional<LocalRecords::StampSource> stamps;
    stamps.emplace(stampSource());
    std::optional<MeetingStore::MeetingsOnDisk> library;
    try {
        library = store_.meetingsOnDisk();
    } catch (const std::exception&) {
        // Nothing of the library goes this time, and nothing is taken for deleted.
    }
    std::map<UUID, std::vector<RecordName>> purging;
    try {
        purging = state_.purging();
    } catch (const std::exception&) {
    }

    if (library) {
        // A meeting costs little but reads: a few helpers make the reads of the meetings coming up
        // (scanReads) while this thread reconciles and queues each meeting at its turn, in order, as it
        // would have with reads of its own. What a helper read is what the turn would read:
        // - the sync state's shadows and media states are written only by the engine under the busy lock,
        //   which this pass holds, and within the pass only at a meeting's own turn (its activity and
        //   meeting shadows); the helpers read through the state store's lock, which answers the batch's
        //   held-back writes. So each meeting is read ahead at most once (its first listing), and meetings
        //   being purged not at all, since their turn may restore them and rewrite their shadow first;
        // - the library may change at any moment, and then triggers another scan: a meeting read a few
        //   turns early is one scanned a little earlier, as long as its turn takes every read of that one
        //   reading, never a shadow read ahead beside a meeting read again (so the build and the comparison
        //   still share one read of the shadow);
        // - assigning a missing generation writes the transcript, so a meeting whose header shows none
        //   goes to its turn unread;
        // - the helpers touch no engine field: generations_, the lost sets and activityInStep_ stay with
        //   this thread, as does every write.
        std::vector<UUID> ahead;
        {
            std::unordered_set<UUID> listedOnce;
            for (const Meeting& listed : library->meetings)
                if (!purging.contains(listed.id) && listedOnce.insert(listed.id).second)
                    ahead.push_back(listed.id);
        }
        std::optional<WorkAhead<ScanReads>> reading;
        if (ahead.size() > 1) {
            const std::size_t helpers = workAheadHelpers();
            reading.emplace(ahead.size(), helpers, 8 * helpers,
                            [&](std::size_t k) { return scanReads(ahead[k], true); });
        }
        std::size_t nextAhead = 0;
        for (const Meeting& listed : library->meetings) {
            const UUID id = listed.id;
            std::optional<ScanReads> readAhead;
            if (reading && nextAhead < ahead.size() && ahead[nextAhead] == id)
                readAhead = reading->take(nextAhead++);
            const RecordName meetingName = RecordName::meeting(id);
            if (purging.contains(id)) {
                // Restored from Recently Deleted while its tombstone waited: it leaves the purge and goes as
                // an ordinary meeting again, or the tombstone would delete it everywhere.
                std::optional<MeetingRecord> agreed = agreedMeetingRecord(id);
                const bool restored = !listed.deletedAt && !(agreed && agreed->isTombstone);
                if (!restored) {
                    saves.push_back(meetingName);
                    continue;
                }
                try {
                    state_.removePurging(id);
                    if (auto shadow = state_.shadow(meetingName); shadow && pendingTombstone(id)) {
                        shadow->pending.reset();
                        state_.saveShadow(*shadow, meetingName);
                    }
                } catch (const std::exception&) {
                    // Left for the next pass, which finds it restored again.
                    saves.push_back(meetingName);
                    continue;
                }
            }

            ScanReads reads;
            if (readAhead && !readAhead->atTurn) {
                reads = std::move(*readAhead);
            } else {
                try {
                    store_.assignGenerationIfMissing(id);
                } catch (const std::exception&) {
                }
                reads = scanReads(id, false);
            }
            if (!reads.meeting)
                continue;
            const Meeting& meeting = *reads.meeting;
            const std::optional<TranscriptHeader>& header = reads.header;
            const std::optional<UUID> generation = header ? header->generation : std::nullopt;
            if (generation)
                generations_[*generation] = id;
            if (!header) {
                std::optional<MeetingRecord> agreed = agreedMeetingRecord(id);
                if (const std::optional<UUID> named = agreed ? agreed->facts.value.generation : std::nullopt;
                    named && transcriptWasLost(*named, id)) {
                    std::lock_guard lock(mutex_);
                    lostPasses_.insert(*named);
                }
            }
            const std::optional<SpeakerActivity>& activity = reads.activity;
            if (!activity && reads.activityLost.get()) {
                std::lock_guard lock(mutex_);
                lostActivity_.insert(id);
            }

            if (generation) {
                if (reads.claims && reads.transcriptShadowMissing.get())
                    saves.push_back(RecordName::transcript(*generation));
                if (reads.claims && reads.voiceprintsShadowMissing.get() && reads.hasCurrentVoiceprints)
                    saves.push_back(RecordName::voiceprints(*generation));
                if (activity) {
                    bool inStep;
                    {
                        std::lock_guard lock(mutex_);
                        auto known = activityInStep_.find(id);
                        inStep = known != activityInStep_.end() && known->second == *activity;
                    }
                    if (!inStep) {
                        const RecordName activityName = RecordName::activity(id);
                        const bool changed = stagePending(ActivityRecord(id, *activity), activityName);
                        std::lock_guard lock(mutex_);
                        if (changed) {
                            activityInStep_.erase(id);
                            saves.push_back(activityName);
                        } else {
                            activityInStep_[id] = *activity;
                        }
                    }
                }
            }

            // The build and the comparison share one read of the shadow, and of its agreed body when the
            // build decoded it: nothing between them writes it.
            std::optional<LocalRecords::MeetingSources> sources;
            std::optional<SyncStateStore::Shadow> shadow;
            bool previousIsAgreed = false;
            std::optional<MeetingRecord> record;
            try {
                SourceReads& read = reads.sources.get();
                shadow = std::move(read.shadow);
                previousIsAgreed = read.previousIsAgreed;
                sources = meetingSources(meeting, header, read);
                record = LocalRecords::meetingRecord(*sources, *stamps);
            } catch (const std::exception&) {
            }
            if (record && stagePending(*record, meetingName, std::move(shadow),
                                       previousIsAgreed ? &sources->previous : nullptr))
                saves.push_back(meetingName);
        }
        reading.reset();

        // Meetings whose folders are gone here go out as deleted, until the server agrees; a folder that is
        // there but does not read counts as there.
        if (role_ == Role::mac) {
            for (const RecordName& name : state_.shadowNames()) {
                if (name.kind() != RecordName::Kind::meeting || library->folders.contains(name.id()))
                    continue;
                if (purging.contains(name.id())) {
                    saves.push_back(name);
                    continue;
                }
                std::optional<MeetingRecord> agreed = agreedMeetingRecord(name.id());
                if (!agreed || agreed->deleted.value || agreed->isTombstone)
                    continue;
                const Date deletedAt = Date::fromTimeIntervalSince1970(std::floor(now_().timeIntervalSince1970()));
                agreed->deleted = Clocked<std::optional<Date>>{deletedAt, tick()};
                try {
                    saveMeetingShadow(*agreed, name);
                } catch (const std::exception&) {
                }
                saves.push_back(name);
            }
        }
    }

    for (const RecordName& name : queueVoiceChanges())
        saves.push_back(name);
    for (const RecordName& name : queueVocabularyChanges())
        saves.push_back(name);

    std::optional<UUID> device;
    {
        std::lock_guard lock(mutex_);
        if (identity_)
            device = identity_->device;
    }
    if (device) {
        std::optional<SyncStateStore::Shadow> shadow = state_.shadow(RecordName::device(*device));
        if (LocalRecords::deviceRecordIsDue(shadow ? shadow->agreed : std::nullopt, deviceSetup(), now_()))
            saves.push_back(RecordName::device(*device));
    }

    stamps.reset();
    batch.reset();
    if (std::any_of(saves.begin(), saves.end(),
                    [](const RecordName& name) { return name.kind() == RecordName::Kind::transcript; }))
        transport_.queueZones({SyncZone::transcripts});
    if (!saves.empty())
        transport_.queueSaves(saves);
}

// --- Outgoing records.

std::optional<SyncRecord> LibrarySync::outgoingRecord(const RecordName& name) {
    std::lock_guard busy(busy_);
    return buildOutgoingRecord(name);
}

std::optional<SyncRecord> LibrarySync::buildOutgoingRecord(const RecordName& name) {
    {
        std::lock_guard lock(mutex_);
        if (!identity_ || !identity_->isEnabled)
            return std::nullopt;
    }
    try {
        std::optional<OutgoingBody> body = outgoingBody(name);
        if (!body)
            return std::nullopt;
        const bool isKey = name.kind() == RecordName::Kind::key;
        std::vector<std::uint8_t> sealed = isKey ? body->plain : seal(body->plain, name);
        const bool keepsNoBody =
            name.kind() == RecordName::Kind::transcript || name.kind() == RecordName::Kind::voiceprints;
        {
            std::lock_guard lock(mutex_);
            inFlight_[name] = keepsNoBody ? std::vector<std::uint8_t>{} : body->plain;
        }
        std::optional<SyncStateStore::Shadow> shadow = state_.shadow(name);
        return SyncRecord{name, std::move(sealed), body->asset,
                          shadow ? shadow->systemFields : std::nullopt};
    } catch (const std::exception&) {
        FileLog::write("sync: couldn't prepare " + name.text() + ": " +
                       describeError(std::current_exception(), "Unknown error."));
        return std::nullopt;
    }
}

void LibrarySync::records(const std::vector<RecordName>& names, const TakeRecord& take) {
    // The transcripts whose meetings the index knows: those are read, encoded and encrypted by a few
    // helpers while this thread builds the records in order. One that is no longer where the index says,
    // or fails, is built again at its turn as `record` builds it, which logs what failed.
    std::vector<std::size_t> ahead;
    std::vector<UUID> meetings;
    {
        std::lock_guard busy(busy_);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i].kind() != RecordName::Kind::transcript)
                continue;
            if (auto known = generations_.find(names[i].id()); known != generations_.end()) {
                ahead.push_back(i);
                meetings.push_back(known->second);
            }
        }
    }
    const std::optional<LibraryKey> key = currentKey();
    // Files made ahead and not taken by a build are removed once the helpers are done.
    std::mutex madeMutex;
    std::set<std::filesystem::path> made;
    struct RemoveUntaken {
        std::mutex& mutex;
        std::set<std::filesystem::path>& files;
        ~RemoveUntaken() {
            std::lock_guard lock(mutex);
            for (const std::filesystem::path& file : files) {
                std::error_code ignored;
                std::filesystem::remove(file, ignored);
            }
        }
    } removeUntaken{madeMutex, made};
    std::optional<WorkAhead<std::optional<PreparedTranscript>>> preparing;
    if (key && ahead.size() > 1) {
        const std::size_t helpers = workAheadHelpers();
        preparing.emplace(ahead.size(), helpers, 2 * helpers, [&](std::size_t k) -> std::optional<PreparedTranscript> {
            const RecordName& name = names[ahead[k]];
            try {
                std::optional<TranscriptDocument> document = store_.transcript(meetings[k]);
                if (!document || document->generation != name.id())
                    return std::nullopt;
                const std::filesystem::path encrypted = outgoingTranscriptFile(name);
                {
                    std::lock_guard lock(madeMutex);
                    made.insert(encrypted);
                }
                sealTranscript(name, meetings[k], std::move(*document), *key, encrypted);
                return PreparedTranscript{name, key->id(), meetings[k], encrypted};
            } catch (const std::exception&) {
                return std::nullopt;
            }
        });
    }
    std::size_t next = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::optional<PreparedTranscript> prepared;
        if (preparing && next < ahead.size() && ahead[next] == i)
            prepared = preparing->take(next++);
        std::optional<SyncRecord> built;
        {
            std::lock_guard busy(busy_);
            preparedTranscript_ = std::move(prepared);
            built = buildOutgoingRecord(names[i]);
            preparedTranscript_.reset();
        }
        if (built && built->asset) {
            std::lock_guard lock(madeMutex);
            made.erase(*built->asset);
        }
        if (!take(i, std::move(built)))
            return;
    }
}

std::optional<LibrarySync::OutgoingBody> LibrarySync::outgoingBody(const RecordName& name) {
    switch (name.kind()) {
    case RecordName::Kind::meeting:
        return outgoingMeeting(name.id());
    case RecordName::Kind::transcript:
        return outgoingTranscript(name);
    case RecordName::Kind::voiceprints: {
        std::optional<VoiceprintsRecord> record = LocalRecords::voiceprintsRecord(store_, name.id(), generations_);
        if (!record)
            return std::nullopt;
        return OutgoingBody{RecordBody::encode(*record), std::nullopt};
    }
    case RecordName::Kind::activity: {
        std::optional<ActivityRecord> record = LocalRecords::activityRecord(store_, name.id());
        if (!record)
            return std::nullopt;
        return OutgoingBody{RecordBody::encode(*record), std::nullopt};
    }
    case RecordName::Kind::device: {
        {
            std::lock_guard lock(mutex_);
            // Other computers' records are theirs to send.
            if (!identity_ || identity_->device != name.id())
                return std::nullopt;
        }
        DeviceRecord record(deviceName_, platform_, appVersion_, canProcess_, now_());
        return OutgoingBody{RecordBody::encode(record), std::nullopt};
    }
    case RecordName::Kind::key: {
        std::optional<KeyRecord> record;
        {
            std::lock_guard lock(mutex_);
            record = keyRecord_;
        }
        if (!record)
            return std::nullopt;
        return OutgoingBody{RecordBody::encode(*record), std::nullopt};
    }
    case RecordName::Kind::voice: {
        std::optional<VoiceRecord> record = voiceRecord(name.id());
        if (!record)
            return std::nullopt;
        return OutgoingBody{RecordBody::encode(*record), std::nullopt};
    }
    case RecordName::Kind::word: {
        std::optional<WordRecord> record = wordRecord(name.id());
        if (!record)
            return std::nullopt;
        return OutgoingBody{RecordBody::encode(*record), std::nullopt};
    }
    case RecordName::Kind::playback:
    case RecordName::Kind::track:
        // Audio travels through the media transfer.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<LibrarySync::OutgoingBody> LibrarySync::outgoingMeeting(const UUID& id) {
    const RecordName name = RecordName::meeting(id);
    std::optional<Meeting> meeting = readOrNone([&]() -> std::optional<Meeting> { return store_.meeting(id); });

    // A pending tombstone goes while the meeting is gone or still deleted; a meeting restored since is sent
    // as it now is.
    if (std::optional<MeetingRecord> tombstone = pendingTombstone(id); tombstone && (!meeting || meeting->deletedAt))
        return OutgoingBody{RecordBody::encode(*tombstone), std::nullopt};

    std::optional<MeetingRecord> agreed = agreedMeetingRecord(id);
    if (meeting && !(agreed && agreed->isTombstone)) {
        std::optional<TranscriptHeader> header = readOrNone([&] { return store_.transcriptHeader(id); });
        MeetingRecord record = LocalRecords::meetingRecord(meetingSources(*meeting, header), stampSource());
        if (const std::optional<UUID>& generation = record.facts.value.generation) {
            std::optional<SyncStateStore::Shadow> transcript = state_.shadow(RecordName::transcript(*generation));
            if (!transcript || !transcript->systemFields) {
                // The facts of a new generation wait until the cloud holds its transcript, so that no other
                // computer follows a generation it cannot fetch yet.
                if (!agreed)
                    return std::nullopt;
                record.facts = agreed->facts;
            }
        }
        return OutgoingBody{RecordBody::encode(record), std::nullopt};
    }

    // Gone here, or agreed as a tombstone: what was staged, as it was staged.
    std::optional<SyncStateStore::Shadow> shadow = state_.shadow(name);
    if (!shadow || !shadow->pending)
        return std::nullopt;
    return OutgoingBody{*shadow->pending, std::nullopt};
}

std::optional<LibrarySync::OutgoingBody> LibrarySync::outgoingTranscript(const RecordName& name) {
    std::optional<PreparedTranscript> prepared = std::exchange(preparedTranscript_, std::nullopt);
    std::optional<LibraryKey> key = currentKey();
    UUID meetingID;
    std::filesystem::path encrypted;
    if (prepared && prepared->name == name && key && prepared->keyID == key->id()) {
        meetingID = prepared->meeting;
        encrypted = prepared->encrypted;
    } else {
        std::optional<std::pair<UUID, TranscriptDocument>> found = localTranscript(name.id());
        if (!found)
            return std::nullopt;
        if (!key)
            throw SyncError(SyncError::Code::noLibraryKey);
        meetingID = found->first;
        encrypted = outgoingTranscriptFile(name);
        sealTranscript(name, meetingID, std::move(found->second), *key, encrypted);
    }
    {
        std::lock_guard lock(mutex_);
        sendingAssets_[name] = encrypted;
    }
    JsonValue body = JsonValue::object();
    body["meeting"] = meetingID.uuidString();
    return OutgoingBody{RecordBody::bytes(body), encrypted};
}

std::filesystem::path LibrarySync::outgoingTranscriptFile(const RecordName& name) {
    return outgoingFileURL(name).string() + ".cvf";
}

} // namespace corvanel
