/*
 * Builds the records this device offers from what its stores hold, and turns a meeting record back
 * into a meeting. The builders for meetings, voices and words also take the last known record and
 * hand keepOrStamp the earlier clocked value beside the present one, so the earlier record must be
 * passed in for its stamps to carry on. Transcripts and voiceprints are instead found by
 * generation through an index the caller keeps between calls. The stamps and greatest functions
 * gather the stamps in a record and pick the latest.
 */
#include "CorvanelSync/Records/LocalRecords.h"

#include "CorvanelSync/Records/SpeakerKey.h"
#include "Platform/System/DeviceName.h"

#include <algorithm>
#include <set>

namespace corvanel::LocalRecords {

// The index is only a hint: a hit is confirmed against the stored transcript, and a stale or
// missing entry leads to a scan of all meetings.
std::optional<std::pair<UUID, TranscriptDocument>>
localTranscript(MeetingStore& store, const UUID& generation, GenerationIndex& meetings) {
    auto holding = [&](const UUID& meeting) -> std::optional<std::pair<UUID, TranscriptDocument>> {
        std::optional<TranscriptDocument> document = store.transcript(meeting);
        if (!document || document->generation != generation)
            return std::nullopt;
        return std::pair{meeting, std::move(*document)};
    };
    if (auto known = meetings.find(generation); known != meetings.end()) {
        if (auto found = holding(known->second))
            return found;
        // The meeting has moved on to another generation since.
        meetings.erase(known);
    }
    std::optional<UUID> owner;
    // The scan reads headers only and does not stop at a match, so one pass refreshes the index
    // for later lookups. If two meetings carry the generation, this call takes the first listed.
    for (const Meeting& meeting : store.allMeetings()) {
        std::optional<TranscriptHeader> header = store.transcriptHeader(meeting.id);
        if (!header || !header->generation)
            continue;
        meetings[*header->generation] = meeting.id;
        if (*header->generation == generation && !owner)
            owner = meeting.id;
    }
    if (!owner)
        return std::nullopt;
    // Loads the one full transcript needed and compares its generation again, so a transcript
    // replaced since the scan gives no result.
    return holding(*owner);
}

Clocked<MeetingFacts> meetingFacts(const MeetingSources& sources, const StampSource& stamp) {
    const std::optional<MeetingRecord>& previous = sources.previous;
    std::optional<UUID> localGeneration = sources.header ? sources.header->generation : std::nullopt;
    std::optional<UUID> previousGeneration = previous ? previous->facts.value.generation : std::nullopt;

    MeetingFacts facts = MeetingFacts::of(sources.meeting);
    // This device claims the meeting only with a generation the last record lacks. With G1 in the
    // record and G2 here, no transcript shadow and the role mac, the facts name G2 and this device
    // as owner; with another role, recorded audio is needed as well.
    bool claims = localGeneration && localGeneration != previousGeneration && !sources.hasTranscriptShadow &&
                  (sources.role == Role::mac || sources.hasRecordedAudio);
    if (claims) {
        facts.generation = localGeneration;
        facts.owner = sources.device;
    } else {
        // Without a claim the last record's generation and owner stand, even if the transcript
        // here has another generation. Local values only fill what the record leaves empty.
        facts.generation = previousGeneration ? previousGeneration : localGeneration;
        std::optional<UUID> previousOwner = previous ? previous->facts.value.owner : std::nullopt;
        facts.owner = previousOwner ? previousOwner : sources.device;
    }
    // With no media state given, the last known one is repeated, so that not knowing it does not
    // pass for a change.
    if (sources.mediaState)
        facts.media = *sources.mediaState;
    else if (previous)
        facts.media = previous->facts.value.media;

    // A reader leaves the meetings of other devices as their owners describe them.
    if (sources.role == Role::reader && !claims && previous && previous->facts.value.owner != sources.device)
        facts = previous->facts.value;

    // The facts share a single stamp, and a merge takes them whole from one side. They must
    // therefore be final before this comparison.
    return keepOrStamp(previous ? std::optional(previous->facts) : std::nullopt, std::move(facts), stamp);
}

MeetingRecord meetingRecord(const MeetingSources& sources, const StampSource& stamp) {
    const std::optional<MeetingRecord>& previous = sources.previous;
    MeetingRecord record;
    record.facts = meetingFacts(sources, stamp);
    // Title and deletion have stamps of their own, so a new title here and a deletion elsewhere
    // can both survive a merge.
    record.title =
        keepOrStamp(previous ? std::optional(previous->title) : std::nullopt, sources.meeting.title, stamp);
    record.deleted = keepOrStamp(previous ? std::optional(previous->deleted) : std::nullopt,
                                 sources.meeting.deletedAt, stamp);
    // Copied before the header is read: names the local header does not mention stay in the
    // record, and `set` finds the earlier entry for those it does.
    if (previous) {
        record.speakerNames = previous->speakerNames;
        record.isTombstone = previous->isTombstone;
    }
    auto set = [&](const std::string& key, SpeakerName name) {
        auto found = record.speakerNames.find(key);
        std::optional<Clocked<SpeakerName>> before =
            found == record.speakerNames.end() ? std::nullopt : std::optional(found->second);
        record.speakerNames[key] = keepOrStamp(before, std::move(name), stamp);
    };
    if (const std::optional<TranscriptHeader>& header = sources.header) {
        for (const auto& [speaker, info] : header->speakers)
            set(SpeakerKey::speaker(header->generation, SpeakerID{speaker}), SpeakerName::of(info));
        // Corrected lines share the map with speakers under a different kind of key. An entry
        // whose line is not a UUID is passed over.
        if (header->correctedLines) {
            for (const auto& [line, speaker] : *header->correctedLines) {
                // The speaker the line went to, by identifier: the other computers move the line to it.
                if (std::optional<UUID> id = UUID::parse(line))
                    set(SpeakerKey::line(header->generation, *id), SpeakerName{speaker.rawValue});
            }
        }
    }
    return record;
}

std::optional<Meeting> appliedMeeting(const MeetingRecord& record, const UUID& id,
                                      const std::optional<Meeting>& existing) {
    // A tombstone yields no meeting, whether or not one exists here.
    if (record.isTombstone)
        return std::nullopt;
    const MeetingFacts& facts = record.facts.value;
    std::optional<Meeting::State> state = Meeting::stateFromRawValue(facts.state);
    Meeting meeting;
    // Starting from the local meeting preserves members the record does not carry, as well as its
    // own creation date.
    if (existing) {
        meeting = *existing;
        // A state this build does not know leaves an existing meeting's state alone; a new meeting
        // falls back to transcribed below.
        if (state)
            meeting.state = *state;
    } else {
        meeting.id = id;
        meeting.createdAt = facts.createdAt;
        meeting.state = state.value_or(Meeting::State::transcribed);
    }
    // From here on the record overwrites local values without looking at stamps, so local changes
    // must already be merged into it or they are lost.
    meeting.title = record.title.value;
    meeting.deletedAt = record.deleted.value;
    meeting.duration = facts.duration;
    meeting.localeIdentifier = facts.localeIdentifier;
    meeting.trackStartOffsets = facts.trackStartOffsets;
    meeting.origin = facts.origin;
    meeting.laterOrigins = facts.laterOrigins;
    meeting.automaticTitle = facts.automaticTitle;
    meeting.playbackGeneration = facts.playbackGeneration;
    meeting.playbackRevision = facts.playbackRevision;
    meeting.capture = facts.capture;
    meeting.event = facts.event;
    meeting.pauses = facts.pauses;
    return meeting;
}

std::optional<VoiceRecord> voiceRecord(const std::optional<RememberedVoice>& voice,
                                       const std::optional<VoiceRecord>& base, const StampSource& stamp) {
    if (!voice && !base)
        return std::nullopt;
    // Takes a pointer to a member and returns that field of the last known record, or nothing if
    // there is none.
    auto previous = [&](auto member) { return base ? std::optional((*base).*member) : std::nullopt; };
    using Entry = Clocked<std::optional<RememberedVoice::Sample>>;

    VoiceRecord record;
    // Starts from the known samples so that removed ones remain as entries and their removal can
    // reach other devices.
    if (base)
        record.samples = base->samples;
    // The base is present here, because the case with neither voice nor base has already returned.
    if (!voice) {
        // Forgotten here: everything else stays as last known, so that a voice forgotten on one computer
        // and changed on another merges field by field.
        record.name = base->name;
        record.aliases = base->aliases;
        record.renamed = base->renamed;
        record.forgotten = keepOrStamp(previous(&VoiceRecord::forgotten), true, stamp);
        return record;
    }

    // New stamps are drawn in one fixed order: samples in list order, removal markers, then name,
    // aliases, renamed and forgotten.
    std::set<std::string> seen;
    for (const RememberedVoice::Sample& sample : voice->samples) {
        const std::string key = VoiceRecord::sampleKey(sample);
        seen.insert(key);
        std::optional<Entry> before;
        if (base) {
            if (auto found = base->samples.find(key); found != base->samples.end())
                before = found->second;
        }
        record.samples[key] = keepOrStamp(before, std::optional(sample), stamp);
    }
    // A sample the last known copy holds and the library no longer does was removed here; one already
    // marked removed keeps the stamp of its removal.
    for (auto& [key, entry] : record.samples) {
        // If the base holds a, b and an already removed c, and the library holds only a, then b is
        // emptied under a new stamp while c stays untouched.
        if (!seen.contains(key) && entry.value)
            entry = Entry{std::nullopt, stamp()};
    }
    record.name = keepOrStamp(previous(&VoiceRecord::name), voice->name, stamp);
    record.aliases = keepOrStamp(previous(&VoiceRecord::aliases), voice->aliases, stamp);
    // A voice without a renaming date here never clears the date another computer gave it.
    if (!voice->renamed && base)
        record.renamed = base->renamed;
    else
        record.renamed = keepOrStamp(previous(&VoiceRecord::renamed), voice->renamed, stamp);
    // A voice that is present again must withdraw an earlier forgotten mark, or the record would
    // go on calling it forgotten.
    record.forgotten = keepOrStamp(previous(&VoiceRecord::forgotten), false, stamp);
    return record;
}

std::optional<WordRecord> wordRecord(const std::optional<Vocabulary::Word>& word,
                                     const std::optional<WordRecord>& agreed, const StampSource& stamp) {
    std::optional<Clocked<bool>> before = agreed ? std::optional(agreed->removed) : std::nullopt;
    // Only the removal is clocked; text and date come from the local word.
    if (word)
        return WordRecord(word->text, word->added, keepOrStamp(before, false, stamp));
    // The word is gone here, so the agreed record supplies the text and date that its removal
    // still has to carry.
    if (agreed)
        return WordRecord(agreed->text, agreed->added, keepOrStamp(before, true, stamp));
    return std::nullopt;
}

std::optional<TranscriptRecord> transcriptRecord(MeetingStore& store, const UUID& generation,
                                                 GenerationIndex& meetings) {
    auto found = localTranscript(store, generation, meetings);
    if (!found)
        return std::nullopt;
    // The utterances and speakers can be moved out because `found` is this call's own copy.
    return TranscriptRecord(found->first, generation, std::move(found->second.utterances),
                            std::move(found->second.speakers));
}

std::optional<VoiceprintsRecord> voiceprintsRecord(MeetingStore& store, const UUID& generation,
                                                   GenerationIndex& meetings) {
    auto found = localTranscript(store, generation, meetings);
    if (!found)
        return std::nullopt;
    // Only the identifier is filled in; this meeting serves just to ask the store for voiceprints.
    Meeting meeting;
    meeting.id = found->first;
    std::map<std::string, Voiceprint> current;
    for (const auto& [speaker, voiceprint] : store.voiceprints(meeting)) {
        // Voiceprints of an older model cannot be compared with anyone's any more.
        if (voiceprint.model == Voiceprint::currentModel)
            current.emplace(speaker.rawValue, voiceprint);
    }
    // If the model check leaves nothing, no record is offered rather than an empty one.
    if (current.empty())
        return std::nullopt;
    return VoiceprintsRecord(found->first, generation, std::move(current));
}

std::optional<ActivityRecord> activityRecord(MeetingStore& store, const UUID& meetingID) {
    std::optional<Meeting> meeting;
    try {
        meeting = store.meeting(meetingID);
    } catch (const std::exception&) {
        // A meeting that does not read has no activity to offer; the library's listing reports its folder.
        return std::nullopt;
    }
    // Outside the try block, so an exception from reading the activity reaches the caller, unlike
    // one from reading the meeting.
    std::optional<SpeakerActivity> activity = store.speakerActivity(*meeting);
    if (!activity)
        return std::nullopt;
    return ActivityRecord(meetingID, std::move(*activity));
}

DeviceSetup DeviceSetup::current(Role role) {
    std::string name = platform::DeviceName::current();
#ifdef CORVANEL_VERSION
    std::string version = CORVANEL_VERSION;
#else
    std::string version;
#endif
    // An empty device name becomes the platform's name, and a missing or empty version becomes
    // "0", so neither field is sent blank.
    return DeviceSetup{name.empty() ? platform : name, version.empty() ? "0" : version,
                       canProcessByDefault(role)};
}

DeviceRecord deviceRecord(const DeviceSetup& setup, Date now) {
    return DeviceRecord(setup.name, DeviceSetup::platform, setup.appVersion, setup.canProcess, now);
}

bool deviceRecordIsDue(const std::optional<std::vector<std::uint8_t>>& agreedBody, const DeviceSetup& setup,
                       Date now) {
    // No agreed record yet means the device has still to introduce itself.
    if (!agreedBody)
        return true;
    DeviceRecord agreed;
    try {
        agreed = RecordBody::decode<DeviceRecord>(*agreedBody);
    } catch (const DecodingError&) {
        // An agreed record that no longer decodes is replaced by a fresh one.
        return true;
    }
    if (agreed.name != setup.name || agreed.appVersion != setup.appVersion)
        return true;
    // Limits renewal of an otherwise unchanged record to once a day. The comparison is strict: at
    // exactly 86400 seconds it is not yet due.
    return agreed.lastSeen < now.addingTimeInterval(-86400);
}

std::vector<HybridTimestamp> stamps(const MeetingRecord& record) {
    std::vector<HybridTimestamp> found{record.facts.at, record.title.at, record.deleted.at};
    // Each speaker name has its own stamp, which may be later than the three fixed ones.
    for (const auto& [key, entry] : record.speakerNames)
        found.push_back(entry.at);
    return found;
}

std::vector<HybridTimestamp> stamps(const VoiceRecord& record) {
    std::vector<HybridTimestamp> found{record.name.at, record.aliases.at, record.renamed.at,
                                       record.forgotten.at};
    // Emptied samples count too, since a removal may be the latest change.
    for (const auto& [key, entry] : record.samples)
        found.push_back(entry.at);
    return found;
}

std::vector<HybridTimestamp> stamps(const WordRecord& record) {
    return {record.removed.at};
}

// An empty list gives no stamp, and among equal stamps the first is kept.
std::optional<HybridTimestamp> greatest(std::span<const HybridTimestamp> stamps) {
    std::optional<HybridTimestamp> best;
    for (const HybridTimestamp& stamp : stamps) {
        if (!best || *best < stamp)
            best = stamp;
    }
    return best;
}

} // namespace corvanel::LocalRecords
