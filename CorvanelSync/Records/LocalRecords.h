#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/TranscriptHeader.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelCore/Transcript/Vocabulary.h"
#include "CorvanelSync/Records/ActivityRecord.h"
#include "CorvanelSync/Records/DeviceRecord.h"
#include "CorvanelSync/Records/HybridTimestamp.h"
#include "CorvanelSync/Records/MediaManifest.h"
#include "CorvanelSync/Records/MeetingRecord.h"
#include "CorvanelSync/Records/TranscriptRecord.h"
#include "CorvanelSync/Records/VoiceRecord.h"
#include "CorvanelSync/Records/VoiceprintsRecord.h"
#include "CorvanelSync/Records/WordRecord.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvanel {

// The records this device makes of its library, and what a fetched record writes back. Pure rules: the
// sync engine reads the library and its own state, hands them in, and gives the next stamp of its clock
// through `StampSource`, which is called only for a value that differs from the one already stamped.
namespace LocalRecords {

using StampSource = std::function<HybridTimestamp()>;

// What the device may do: a `reader` never processes meetings and changes only meetings it owns.
enum class Role { mac, reader };

// What a meeting record is made from.
struct MeetingSources {
    Meeting meeting;
    std::optional<TranscriptHeader> header;  // of the local transcript
    std::optional<MeetingRecord> previous;   // the shadow's pending body if it decodes, else its agreed body
    std::optional<MediaManifest> mediaState; // media/<meeting>.json, when it reads
    std::optional<UUID> device;              // this device; absent without a sync identity
    Role role = Role::mac;
    bool hasTranscriptShadow = false; // a shadow exists for "transcript.<the local generation>"
    bool hasRecordedAudio = false;    // a recorded track of the meeting has files on this device
};

// A value equal to the previous one keeps its stamp; anything else is stamped anew.
template <typename T>
Clocked<T> keepOrStamp(const std::optional<Clocked<T>>& previous, T value, const StampSource& stamp) {
    if (previous && previous->value == value)
        return *previous;
    return Clocked<T>{std::move(value), stamp()};
}

Clocked<MeetingFacts> meetingFacts(const MeetingSources& sources, const StampSource& stamp);
MeetingRecord meetingRecord(const MeetingSources& sources, const StampSource& stamp);

// The meeting a fetched (merged) record describes: `existing` with the record's title, deletion and
// facts written in, or a new meeting when there is none here. None for a tombstone.
std::optional<Meeting> appliedMeeting(const MeetingRecord& record, const UUID& id,
                                      const std::optional<Meeting>& existing);

// The record of a voice or word as this library holds it: `voice` absent means it is no longer in
// voices.json. `base` is the last known copy (the shadow's pending body, else its agreed one). None when
// neither the library nor that copy knows it.
std::optional<VoiceRecord> voiceRecord(const std::optional<RememberedVoice>& voice,
                                       const std::optional<VoiceRecord>& base, const StampSource& stamp);
std::optional<WordRecord> wordRecord(const std::optional<Vocabulary::Word>& word,
                                     const std::optional<WordRecord>& agreed, const StampSource& stamp);

// Which meeting holds a transcript generation, as last seen; filled as the library is read.
using GenerationIndex = std::unordered_map<UUID, UUID>;

// The meeting that holds a transcript generation, with that transcript: looked up through `meetings` first,
// else by reading the library's transcript headers, which fills `meetings` on the way. None when no meeting
// holds it, or its transcript cannot be read.
std::optional<std::pair<UUID, TranscriptDocument>> localTranscript(MeetingStore& store, const UUID& generation,
                                                                   GenerationIndex& meetings);
// None when no meeting of the library has the generation any longer, or its transcript cannot be read.
std::optional<TranscriptRecord> transcriptRecord(MeetingStore& store, const UUID& generation,
                                                 GenerationIndex& meetings);
// None as well when the meeting has no voiceprint of the current model.
std::optional<VoiceprintsRecord> voiceprintsRecord(MeetingStore& store, const UUID& generation,
                                                   GenerationIndex& meetings);
// None when the meeting cannot be read or has no speaking activity.
std::optional<ActivityRecord> activityRecord(MeetingStore& store, const UUID& meetingID);

// This device as other devices see it.
struct DeviceSetup {
    std::string name;
    std::string appVersion; // "0" when unknown
    bool canProcess = true;

    static constexpr const char* platform = "Linux";
    // This computer: its device name (the pretty host name, else the host name, else "Linux"), the
    // version of this build, and the role's default for `canProcess`.
    static DeviceSetup current(Role role);
    // True for the role `mac`, false for `reader`, unless the engine is told otherwise.
    static bool canProcessByDefault(Role role) { return role == Role::mac; }
};
DeviceRecord deviceRecord(const DeviceSetup& setup, Date now);
// The agreed copy is missing or does not decode, names another name or version, or is more than a day
// old.
bool deviceRecordIsDue(const std::optional<std::vector<std::uint8_t>>& agreedBody, const DeviceSetup& setup,
                       Date now);

// The stamps a fetched record carries, for the clock to move past before the record is merged.
std::vector<HybridTimestamp> stamps(const MeetingRecord& record);
std::vector<HybridTimestamp> stamps(const VoiceRecord& record);
std::vector<HybridTimestamp> stamps(const WordRecord& record);
// The greatest of the stamps, the first among equals; none for an empty list.
std::optional<HybridTimestamp> greatest(std::span<const HybridTimestamp> stamps);

} // namespace LocalRecords
} // namespace corvanel
