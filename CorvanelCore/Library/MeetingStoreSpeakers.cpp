/*
 * Keeps two JSON files per meeting in its folder, one for speaking activity and one for
 * voiceprints. Reads go through a cache held per meeting, with a decoder that turns damaged JSON
 * into a logged absent or empty result instead of an exception. Saves take mutex_ and pass to the
 * write helpers, which drop the meeting's cache entry so that a later read goes back to the file.
 * The read and write helpers take no lock themselves.
 */
#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/VersionedListFile.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/Speakers/SpeakerNaming.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <unistd.h>

namespace corvanel {
namespace {

// Both the path that is written and the cached reads are built from this name, so they stay on the
// same file.
constexpr const char* speakerActivityFileName = "speaker-activity.json";
constexpr const char* voiceprintsFileName = "voiceprints.json";

// Remembered as undecodable under the file's stamp, so the file is not decoded (nor logged) again until
// it changes.
std::function<std::optional<SpeakerActivity>(std::string_view)>
decodedSpeakerActivity(const UUID& meetingID) {
    // The id is captured by value because the returned function outlives this call and its
    // reference parameter.
    return [meetingID](std::string_view bytes) -> std::optional<SpeakerActivity> {
        try {
            // The filter runs at decoding, so what is cached is already filtered, while the file
            // keeps every entry it was saved with.
            return SpeakerActivity::decoded(bytes).withoutNonPeople();
        } catch (const DecodingError& error) {
            FileLog::write("library: speaker-activity.json of " + meetingID.uuidString() +
                           " is damaged and left as it is \u2014 " + error.what());
            return std::nullopt;
        }
    };
}

// As undecodable as an empty set under the file's stamp; the next pass writes a new one.
std::function<VoiceprintMap(std::string_view)> decodedVoiceprints(const UUID& meetingID) {
    return [meetingID](std::string_view bytes) -> VoiceprintMap {
        try {
            return voiceprintsFromJson(JsonObject::parse(bytes));
        } catch (const DecodingError& error) {
            FileLog::write("library: voiceprints.json of " + meetingID.uuidString() +
                           " is damaged and left as it is \u2014 " + error.what());
            return {};
        }
    };
}

} // namespace

// --- Helpers

std::optional<SpeakerActivity> MeetingStore::readSpeakerActivity(const Meeting& meeting) {
    return cachedDecode(speakerActivities_, meeting.id, speakerActivityFileName,
                        decodedSpeakerActivity(meeting.id));
}

void MeetingStore::writeSpeakerActivity(const SpeakerActivity& activity, const Meeting& meeting) {
    std::string bytes = activity.encoded();
    writeFile(speakerActivityURL(meeting.id), bytes);
    // The cached decode came from the bytes just replaced, so the next read has to look at the
    // file again.
    speakerActivities_.erase(meeting.id);
}

VoiceprintMap MeetingStore::readVoiceprints(const Meeting& meeting) {
    return cachedDecode(voiceprintSets_, meeting.id, voiceprintsFileName, decodedVoiceprints(meeting.id));
}

// Call with mutex_ held, as saveVoiceprints does. An empty set is stored as no file at all: saving
// {} over a file with three voiceprints removes voiceprints.json instead of writing an empty
// object.
void MeetingStore::writeVoiceprints(const VoiceprintMap& voiceprints, const Meeting& meeting) {
    voiceprintSets_.erase(meeting.id);
    std::filesystem::path file = directory(meeting) / voiceprintsFileName;
    if (voiceprints.empty()) {
        noteWriteIn(file.parent_path());
        std::error_code ignored;
        // With the error_code overload, a file that was never there is no error and nothing is
        // thrown.
        std::filesystem::remove(file, ignored);
        return;
    }
    writeFile(file, JsonWriter::compact(voiceprintsJson(voiceprints)));
}

// --- Speaking activity

std::filesystem::path MeetingStore::speakerActivityURL(const UUID& meetingID) const {
    return directory(meetingID) / speakerActivityFileName;
}

// Uses the same cache and decoder as readSpeakerActivity, but takes no lock here;
// readSpeakerActivity is the form used by code that already holds mutex_.
std::optional<SpeakerActivity> MeetingStore::speakerActivity(const Meeting& meeting) {
    return cachedDecodeBesideOthers(speakerActivities_, meeting.id, speakerActivityFileName,
                                    decodedSpeakerActivity(meeting.id));
}

void MeetingStore::saveSpeakerActivity(const SpeakerActivity& activity, const Meeting& meeting) {
    std::lock_guard lock(mutex_);
    writeSpeakerActivity(activity, meeting);
}

// --- Voiceprints

VoiceprintMap MeetingStore::voiceprints(const Meeting& meeting) {
    return cachedDecodeBesideOthers(voiceprintSets_, meeting.id, voiceprintsFileName,
                                    decodedVoiceprints(meeting.id));
}

void MeetingStore::saveVoiceprints(const VoiceprintMap& voiceprints, const Meeting& meeting) {
    std::lock_guard lock(mutex_);
    writeVoiceprints(voiceprints, meeting);
}

} // namespace corvanel
