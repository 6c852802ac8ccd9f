#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/VersionedListFile.h"
#include "CorvanelCore/Speakers/SpeakerNaming.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace corvanel {
namespace {

constexpr const char* speakerActivityFileName = "speaker-activity.json";
constexpr const char* voiceprintsFileName = "voiceprints.json";

} // namespace

// --- Helpers

std::optional<SpeakerActivity> MeetingStore::readSpeakerActivity(const Meeting& meeting) {
    std::filesystem::path file = speakerActivityURL(meeting.id);
    std::optional<FileStamp> stamp = stampOrNothing(file);
    if (!stamp) {
        speakerActivities_.erase(meeting.id);
        return std::nullopt;
    }
    if (auto cached = speakerActivities_.find(meeting.id);
        cached != speakerActivities_.end() && cached->second.stamp == *stamp)
        return cached->second.activity;
    std::optional<std::string> bytes = bytesOrNothing(file);
    if (!bytes)
        return std::nullopt;
    std::optional<SpeakerActivity> activity;
    try {
        activity = SpeakerActivity::decoded(*bytes).withoutNonPeople();
    } catch (const DecodingError& error) {
        // Remembered as undecodable under this stamp, so the file is not decoded (nor logged) again until
        // it changes.
        logDropped("speaker-activity.json of " + meeting.id.uuidString() + " is damaged and left as it is",
                   error);
    }
    speakerActivities_[meeting.id] = SpeakerActivityEntry{*stamp, activity};
    return activity;
}

void MeetingStore::writeSpeakerActivity(const SpeakerActivity& activity, const Meeting& meeting) {
    std::string bytes = activity.encoded();
    writeFile(speakerActivityURL(meeting.id), bytes);
    speakerActivities_.erase(meeting.id);
}

VoiceprintMap MeetingStore::readVoiceprints(const Meeting& meeting) {
    std::filesystem::path file = directory(meeting) / voiceprintsFileName;
    std::optional<FileStamp> stamp = stampOrNothing(file);
    if (!stamp) {
        voiceprintSets_.erase(meeting.id);
        return {};
    }
    if (auto cached = voiceprintSets_.find(meeting.id);
        cached != voiceprintSets_.end() && cached->second.stamp == *stamp)
        return cached->second.voiceprints;
    std::optional<std::string> bytes = bytesOrNothing(file);
    if (!bytes)
        return {};
    VoiceprintMap voiceprints;
    try {
        voiceprints = voiceprintsFromJson(JsonObject::parse(*bytes));
    } catch (const DecodingError& error) {
        // As undecodable as an empty set under this stamp; the next pass writes a new one.
        logDropped("voiceprints.json of " + meeting.id.uuidString() + " is damaged and left as it is", error);
    }
    voiceprintSets_[meeting.id] = VoiceprintSetEntry{*stamp, voiceprints};
    return voiceprints;
}

void MeetingStore::writeVoiceprints(const VoiceprintMap& voiceprints, const Meeting& meeting) {
    voiceprintSets_.erase(meeting.id);
    std::filesystem::path file = directory(meeting) / voiceprintsFileName;
    if (voiceprints.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return;
    }
    writeFile(file, JsonWriter::compact(voiceprintsJson(voiceprints)));
}

// --- Speaking activity

std::filesystem::path MeetingStore::speakerActivityURL(const UUID& meetingID) const {
    return directory(meetingID) / speakerActivityFileName;
}

std::optional<SpeakerActivity> MeetingStore::speakerActivity(const Meeting& meeting) {
    std::lock_guard lock(mutex_);
    return readSpeakerActivity(meeting);
}

void MeetingStore::saveSpeakerActivity(const SpeakerActivity& activity, const Meeting& meeting) {
    std::lock_guard lock(mutex_);
    writeSpeakerActivity(activity, meeting);
}

// --- Voiceprints

VoiceprintMap MeetingStore::voiceprints(const Meeting& meeting) {
    std::lock_guard lock(mutex_);
    return readVoiceprints(meeting);
}

void MeetingStore::saveVoiceprints(const VoiceprintMap& voiceprints, const Meeting& meeting) {
    std::lock_guard lock(mutex_);
    writeVoiceprints(voiceprints, meeting);
}

} // namespace corvanel
