#include "CorvanelSync/Engine/LibrarySync.h"

#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelSync/Records/ActivityRecord.h"
#include "CorvanelSync/Records/RecordBody.h"
#include "CorvanelSync/Records/SpeakerKey.h"
#include "CorvanelSync/Records/TranscriptRecord.h"
#include "CorvanelSync/Records/VoiceprintsRecord.h"

namespace corvanel {

// Fetched meeting records, merged three ways (agreed, local, fetched) and written into the library with
// the store's compare-and-set, and the transcripts they name. The application may change a meeting at any
// moment; a write that finds it changed is merged again, five times at most, and then the record waits:
// taking the fetched copy as agreed while the library kept its own would send the local facts back as new
// and undo the other computer's change everywhere.

namespace {

constexpr int attempts = 5;

template <typename Payload> std::optional<Payload> decodedOrNone(const std::optional<std::vector<std::uint8_t>>& body) {
    if (!body)
        return std::nullopt;
    try {
        return RecordBody::decode<Payload>(*body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A transcript that could not be written ahead is written at its turn, the ordinary way, which reports what
// it finds then.
void logWrittenAtTurn(const UUID& meetingID, const std::exception& error) {
    FileLog::write("sync: couldn't write the transcript of " + meetingID.uuidString() +
                   " ahead, written at its turn: " + error.what());
}

template <typename Read> auto readWhenItReads(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

LibrarySync::SyncError LibrarySync::SyncError::keptChanging(const RecordName& name) {
    return SyncError(Code::keptChanging, name.text() + " kept changing while it was applied");
}

void LibrarySync::applyMeetingRecord(const MeetingRecord& fetched,
                                     const std::optional<std::vector<std::uint8_t>>& systemFields, const UUID& id,
                                     std::optional<std::vector<std::uint8_t>> fetchedBody) {
    const RecordName name = RecordName::meeting(id);
    std::optional<SyncStateStore::Shadow> shadow = state_.shadow(name);
    const std::optional<MeetingRecord> agreed =
        shadow ? decodedOrNone<MeetingRecord>(shadow->agreed) : std::nullopt;
    observeRecordClocks(fetched);
    // Taken once: only one of the two shadows below is written.
    auto agreedBody = [&] { return fetchedBody ? std::move(*fetchedBody) : RecordBody::encode(fetched); };

    std::optional<std::vector<std::uint8_t>> pendingBody = shadow ? shadow->pending : std::nullopt;
    if (std::optional<MeetingRecord> pending = decodedOrNone<MeetingRecord>(pendingBody);
        pending && pending->isTombstone && !fetched.isTombstone) {
        if (RecordOrder::deletionIsSettled(fetched, agreed, now_())) {
            // Deleted for good here, and only moved to Recently Deleted there: the tombstone goes again.
            state_.saveShadow(SyncStateStore::Shadow{systemFields, agreedBody(), pendingBody}, name);
            transport_.queueSaves({name});
            return;
        }
        FileLog::write("sync: " + name.text() + " changed elsewhere before its tombstone went up; it stays");
        state_.removePurging(id);
        state_.saveShadow(SyncStateStore::Shadow{shadow->systemFields, shadow->agreed, std::nullopt}, name);
        pendingBody.reset();
    }

    MeetingRecord merged = fetched;
    bool settled = false;
    for (int attempt = 1; attempt <= attempts && !settled; ++attempt) {
        std::optional<Meeting> current =
            readWhenItReads([&]() -> std::optional<Meeting> { return store_.meeting(id); });
        std::optional<TranscriptDocument> transcript;
        if (current) {
            transcript = readWhenItReads([&] { return store_.transcript(id); });
            std::optional<TranscriptHeader> header;
            if (transcript)
                header = TranscriptHeader(*transcript);
            LocalRecords::MeetingSources sources = meetingSources(*current, header);
            // Nothing here ever stamped this meeting: it came from the cloud in an earlier apply whose
            // shadow did not get written. What still equals the fetched copy is no change of this
            // computer's, and fresh stamps on it would beat the cloud's.
            if (!sources.previous)
                sources.previous = fetched;
            const MeetingRecord local = LocalRecords::meetingRecord(sources, stampSource());
            merged = MeetingRecord::merge(agreed, local, fetched);
        } else {
            merged = fetched;
            if (agreed || pendingBody) {
                // Known here and gone: written again only when neither side deleted it.
                if (std::optional<MeetingRecord> pending = decodedOrNone<MeetingRecord>(pendingBody))
                    merged = MeetingRecord::merge(agreed, *pending, fetched);
                if (merged.deleted.value || merged.isTombstone) {
                    settled = true;
                    break;
                }
            }
        }
        settled = writeMeetingRecord(merged, id, current, transcript);
    }
    if (!settled)
        throw SyncError::keptChanging(name);

    if (fetched.isTombstone) {
        // A tombstone this computer wrote, now agreed: the purge finishes here.
        if (state_.purging().contains(id))
            purgeMeetingMedia(id, agreed);
        state_.removeMediaState(id);
    }
    std::optional<std::vector<std::uint8_t>> stillToSend;
    if (!fetched.isTombstone && !(merged == fetched))
        stillToSend = RecordBody::encode(merged);
    state_.saveShadow(SyncStateStore::Shadow{systemFields, agreedBody(), stillToSend}, name);
    if (stillToSend)
        transport_.queueSaves({name});
}

bool LibrarySync::writeMeetingRecord(const MeetingRecord& record, const UUID& id,
                                     const std::optional<Meeting>& current,
                                     const std::optional<TranscriptDocument>& transcript) {
    if (record.isTombstone) {
        if (current)
            store_.deleteMeeting(*current);
        return true;
    }
    const Meeting meeting = *LocalRecords::appliedMeeting(record, id, current);
    if (!store_.replace(meeting, current))
        return false;
    if (!current) {
        // Its speaking activity may have come first and waited for it.
        const RecordName activity = RecordName::activity(id);
        if (std::optional<ActivityRecord> waiting = decodedOrNone<ActivityRecord>(state_.cachedRecord(activity))) {
            store_.saveSpeakerActivity(waiting->activity, meeting);
            state_.removeCachedRecord(activity);
        } else if (activityWasLost(id)) {
            std::lock_guard lock(mutex_);
            lostActivity_.insert(id);
        }
    }
    return applyMeetingTranscript(record, meeting, transcript);
}

bool LibrarySync::applyMeetingTranscript(const MeetingRecord& record, const Meeting& meeting,
                                         const std::optional<TranscriptDocument>& transcript) {
    const std::optional<UUID>& generation = record.facts.value.generation;
    if (!generation)
        return true;
    const bool sameGeneration = transcript && transcript->generation == generation;
    const GenerationNames names = generationNames(record, *generation);
    TranscriptDocument working;
    const EncodedTranscript* encoded = nullptr;
    if (sameGeneration) {
        working = *transcript;
    } else {
        std::optional<TranscriptRecord> cached;
        bool arriving = false;
        {
            std::lock_guard lock(mutex_);
            if (arrivingTranscript_ && arrivingTranscript_->generation == *generation) {
                arriving = true;
                // Built from this very record with these very names: the same document, already encoded.
                if (arrivingEncoded_ && arrivingEncoded_->names == names)
                    encoded = arrivingEncoded_;
                else
                    cached = *arrivingTranscript_;
            }
        }
        if (!arriving)
            cached = decodedOrNone<TranscriptRecord>(state_.cachedRecord(RecordName::transcript(*generation)));
        if (!encoded && !cached) {
            // Applied when its transcript record arrives, or fetched again when it was lost here.
            if (transcriptWasLost(*generation, meeting.id)) {
                std::lock_guard lock(mutex_);
                lostPasses_.insert(*generation);
            }
            return true;
        }
        if (cached)
            working = TranscriptDocument(std::move(cached->utterances), std::move(cached->speakers), generation);
    }

    if (encoded) {
        if (!store_.replaceEncodedTranscript(encoded->document, encoded->bytes, meeting.id, transcript,
                                             encoded->staged))
            return false;
    } else {
        applyGenerationNames(working, names, *generation);
        if (!store_.replaceTranscript(working, meeting.id, transcript))
            return false;
    }
    generations_[*generation] = meeting.id;

    if (transcript && transcript->generation && transcript->generation != generation) {
        // Records of the replaced generation that the cloud never confirmed are forgotten.
        const UUID old = *transcript->generation;
        std::optional<SyncStateStore::Shadow> oldShadow = state_.shadow(RecordName::transcript(old));
        if (oldShadow && !oldShadow->systemFields) {
            state_.removeShadow(RecordName::transcript(old));
            state_.removeShadow(RecordName::voiceprints(old));
        }
    }
    if (sameGeneration)
        return true;

    transcriptWritten(meeting, *generation);
    {
        std::lock_guard lock(mutex_);
        if (arrivingTranscript_ && arrivingTranscript_->generation == *generation)
            arrivingApplied_ = true;
    }
    return true;
}

void LibrarySync::transcriptWritten(const Meeting& meeting, const UUID& generation) {
    const RecordName voiceprintsName = RecordName::voiceprints(generation);
    if (std::optional<VoiceprintsRecord> voiceprints = decodedOrNone<VoiceprintsRecord>(state_.cachedRecord(voiceprintsName))) {
        VoiceprintMap byspeaker;
        for (const auto& [speaker, voiceprint] : voiceprints->voiceprints)
            byspeaker.emplace(SpeakerID{speaker}, voiceprint);
        store_.saveVoiceprints(byspeaker, meeting);
        state_.removeCachedRecord(voiceprintsName);
    }
    state_.removeCachedRecord(RecordName::transcript(generation));
}

std::optional<std::optional<UUID>> LibrarySync::applyEarly(const SyncRecord& record, EarlyTranscript& early) {
    // As the ordinary way would find it: the meeting here, without a transcript, and its meeting record
    // naming the generation with the very names the file was written with.
    const std::optional<Meeting> meeting =
        readWhenItReads([&]() -> std::optional<Meeting> { return store_.meeting(early.meetingID); });
    if (!meeting || record.name.id() != early.generation)
        return std::nullopt;
    std::optional<GenerationNames> names = namesAhead(early.meetingID, early.generation);
    if (!names || *names != early.names ||
        !store_.placeFirstTranscript(early.header, early.size, early.meetingID, early.staged))
        return std::nullopt;
    generations_[early.generation] = early.meetingID;
    transcriptWritten(*meeting, early.generation);
    state_.saveShadow(SyncStateStore::Shadow{record.systemFields, std::nullopt, std::nullopt}, record.name);
    return std::optional<UUID>(early.meetingID);
}

LibrarySync::GenerationNames LibrarySync::generationNames(const MeetingRecord& record, const UUID& generation) {
    GenerationNames names;
    for (const auto& [key, entry] : record.speakerNames) {
        std::optional<SpeakerKey::Line> line = SpeakerKey::parseLine(key);
        std::optional<SpeakerKey::Speaker> speaker = SpeakerKey::parse(key);
        if ((line && line->generation == generation) || (speaker && speaker->generation == generation))
            names.emplace_back(key, entry.value);
    }
    return names;
}

void LibrarySync::applyGenerationNames(TranscriptDocument& document, const GenerationNames& names,
                                       const UUID& generation) {
    // Line moves in the order of their keys, so that the speakers they make come out in one order everywhere.
    for (const auto& [key, name] : names) {
        std::optional<SpeakerKey::Line> line = SpeakerKey::parseLine(key);
        if (line && line->generation == generation)
            document.correct(line->line, SpeakerID{name.name}, std::nullopt);
    }
    for (const auto& [key, name] : names) {
        std::optional<SpeakerKey::Speaker> speaker = SpeakerKey::parse(key);
        if (!speaker || speaker->generation != generation)
            continue;
        std::optional<SpeakerInfo> info = document.speakerInfo(speaker->speaker);
        if (!info)
            continue;
        info->name = name.name;
        info->recognized = name.recognized;
        info->meetingApp = name.meetingApp;
        info->fromCalendar = name.fromCalendar;
        document.setSpeaker(*info, speaker->speaker);
    }
}

std::optional<LibrarySync::EncodedTranscript> LibrarySync::encodedAhead(const TranscriptRecord& fetched) {
    std::optional<EncodedTranscript> encoded = encodedDocument(fetched);
    if (!encoded)
        return std::nullopt;
    try {
        // Flushed by the caller, on a thread that waits for the device in its place.
        encoded->staged = store_.stageTranscript(encoded->bytes, false);
    } catch (const std::exception& error) {
        logWrittenAtTurn(fetched.meetingID, error);
    }
    return encoded;
}

std::optional<LibrarySync::GenerationNames> LibrarySync::namesAhead(const UUID& meetingID, const UUID& generation) {
    // The meeting record reapplyMeetingRecords would take, as the shadow holds it now. A different one at
    // the record's turn only makes what was made of these names go unused.
    std::optional<SyncStateStore::Shadow> shadow = state_.shadow(RecordName::meeting(meetingID));
    std::optional<MeetingRecord> agreed = shadow ? decodedOrNone<MeetingRecord>(shadow->agreed) : std::nullopt;
    if (!agreed || agreed->facts.value.generation != generation)
        return std::nullopt;
    const MeetingRecord record = decodedOrNone<MeetingRecord>(shadow->pending).value_or(*agreed);
    if (record.facts.value.generation != generation)
        return std::nullopt;
    return generationNames(record, generation);
}

std::optional<LibrarySync::EncodedTranscript> LibrarySync::encodedDocument(const TranscriptRecord& fetched) {
    std::optional<GenerationNames> names = namesAhead(fetched.meetingID, fetched.generation);
    if (!names)
        return std::nullopt;
    EncodedTranscript encoded{std::move(*names),
                              TranscriptDocument(fetched.utterances, fetched.speakers, fetched.generation), {}};
    applyGenerationNames(encoded.document, encoded.names, fetched.generation);
    try {
        encoded.bytes = encoded.document.encoded();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return encoded;
}

void LibrarySync::flushStagedAhead(EncodedTranscript& encoded, const UUID& meetingID) {
    if (!encoded.staged.holdsFile())
        return;
    try {
        encoded.staged.flush();
    } catch (const std::exception& error) {
        logWrittenAtTurn(meetingID, error);
        encoded.staged = MeetingStore::StagedTranscript();
    }
}

std::optional<UUID> LibrarySync::reapplyMeetingRecords(const UUID& meetingID, const UUID& generation,
                                                       std::optional<Meeting> meeting) {
    if (!meeting)
        meeting = readWhenItReads([&]() -> std::optional<Meeting> { return store_.meeting(meetingID); });
    if (!meeting)
        return std::nullopt;
    // One read of the shadow for both of its bodies: it is read for every transcript a fetch applies.
    const std::optional<SyncStateStore::Shadow> shadow = state_.shadow(RecordName::meeting(meetingID));
    std::optional<MeetingRecord> agreed = shadow ? decodedOrNone<MeetingRecord>(shadow->agreed) : std::nullopt;
    if (!agreed || agreed->facts.value.generation != generation)
        return std::nullopt;
    const MeetingRecord record =
        decodedOrNone<MeetingRecord>(shadow->pending).value_or(*agreed);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::optional<TranscriptDocument> transcript = store_.transcript(meetingID);
        if (applyMeetingTranscript(record, *meeting, transcript))
            return meetingID;
    }
    throw SyncError::keptChanging(RecordName::meeting(meetingID));
}

} // namespace corvanel
