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
constexpr const char* voicesFileName = "voices.json";
constexpr const char* damagedVoicesFileName = "voices.damaged.json";

// "<UUID>.meeting/<file>" for a meeting's file, the name alone for one of the library's root.
std::string inLibrary(const std::filesystem::path& path) {
    std::string folder = path.parent_path().filename().string();
    std::string file = path.filename().string();
    return folder.ends_with(".meeting") ? folder + "/" + file : file;
}

} // namespace

// The lenient readers answer without a file whose status or bytes cannot be read (FileStamp::of is
// absent for a missing one); only those failures are logged.
std::optional<FileStamp> MeetingStore::stampOrNothing(const std::filesystem::path& path) {
    try {
        return FileStamp::of(path);
    } catch (const FileError& error) {
        logDropped(inLibrary(path) + " could not be looked at, taken for missing", error);
        return std::nullopt;
    }
}

std::optional<std::string> MeetingStore::bytesOrNothing(const std::filesystem::path& path) {
    try {
        return AtomicFile::read(path);
    } catch (const FileError& error) {
        logDropped(inLibrary(path) + " could not be read, taken for missing", error);
        return std::nullopt;
    }
}

// --- voices.json form

JsonValue MeetingStore::RememberedVoicesFile::json() const { return versionedListJson(version, "voices", voices); }

MeetingStore::RememberedVoicesFile MeetingStore::RememberedVoicesFile::fromJson(const JsonValue& value) {
    JsonObject object(value);
    return {object.integer("version"), versionedListItems<RememberedVoice>(object, "voices")};
}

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

std::vector<RememberedVoice> MeetingStore::loadRememberedVoices() {
    std::filesystem::path file = rootDirectory_ / voicesFileName;
    std::optional<FileStamp> stamp = FileStamp::of(file);
    if (!stamp) {
        rememberedVoicesKnown_.reset();
        return {};
    }
    if (rememberedVoicesKnown_ && rememberedVoicesKnown_->stamp == *stamp)
        return rememberedVoicesKnown_->voices;
    std::vector<RememberedVoice> voices =
        RememberedVoicesFile::fromJson(JsonObject::parse(AtomicFile::read(file))).voices;
    rememberedVoicesKnown_ = RememberedVoicesEntry{*stamp, voices};
    return voices;
}

std::optional<RememberedVoice> MeetingStore::rememberedYou() {
    try {
        for (RememberedVoice& voice : loadRememberedVoices()) {
            if (voice.isYou())
                return std::move(voice);
        }
    } catch (const std::exception& error) {
        logDropped("voices.json could not be read, taken for no voice of yours", error);
    }
    return std::nullopt;
}

void MeetingStore::writeRememberedVoices(const std::vector<RememberedVoice>& voices) {
    rememberedVoicesKnown_.reset();
    RememberedVoicesFile contents;
    std::copy_if(voices.begin(), voices.end(), std::back_inserter(contents.voices),
                 [](const RememberedVoice& voice) { return voice.isKept(); });
    writeListFile(rootDirectory_ / voicesFileName,
                  contents.voices.empty() ? std::nullopt : std::optional(JsonWriter::compact(contents.json())));
}

void MeetingStore::keepDamagedCopy(const std::filesystem::path& source, const std::string& fileName) {
    // Written like every library file: an older copy is replaced in one step, and stays whole when the
    // new copy cannot be written.
    writeFile(rootDirectory_ / fileName, AtomicFile::read(source));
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

// --- Remembered voices

std::vector<RememberedVoice> MeetingStore::readRememberedVoices() {
    std::lock_guard lock(mutex_);
    return loadRememberedVoices();
}

std::vector<RememberedVoice> MeetingStore::rememberedVoices() {
    std::lock_guard lock(mutex_);
    try {
        return loadRememberedVoices();
    } catch (const std::exception& error) {
        logDropped("voices.json could not be read, taken for no remembered voices", error);
        return {};
    }
}

void MeetingStore::replaceRememberedVoices(const std::vector<RememberedVoice>& voices) {
    std::lock_guard lock(mutex_);
    // Writing over a file that cannot be read or decoded would lose the people the user named with no
    // copy kept; its error goes to the caller instead, and repairRememberedVoices keeps a copy.
    loadRememberedVoices();
    writeRememberedVoices(voices);
}

bool MeetingStore::replaceRememberedVoices(const std::vector<RememberedVoice>& voices,
                                           const std::vector<RememberedVoice>& ifCurrentIs) {
    std::lock_guard lock(mutex_);
    if (loadRememberedVoices() != ifCurrentIs)
        return false;
    if (voices == ifCurrentIs)
        return true;
    writeRememberedVoices(voices);
    return true;
}

bool MeetingStore::repairRememberedVoices(const std::vector<RememberedVoice>& with) {
    std::lock_guard lock(mutex_);
    try {
        loadRememberedVoices();
        return false;
    } catch (const DecodingError&) {
        // The one failure a repair is for; one that is not a damaged file goes to the caller.
    }
    keepDamagedCopy(rootDirectory_ / voicesFileName, damagedVoicesFileName);
    writeRememberedVoices(with);
    return true;
}

void MeetingStore::forgetVoice(const UUID& id) {
    std::lock_guard lock(mutex_);
    std::vector<RememberedVoice> voices = loadRememberedVoices();
    for (RememberedVoice& voice : voices) {
        if (voice.id != id)
            continue;
        voice.samples.clear();
        if (voice.isYou())
            voice.aliases.clear();
    }
    writeRememberedVoices(voices);
}

void MeetingStore::forgetAllVoices() {
    std::lock_guard lock(mutex_);
    std::vector<RememberedVoice> voices = loadRememberedVoices();
    for (RememberedVoice& voice : voices) {
        voice.samples.clear();
        if (voice.isYou())
            voice.aliases.clear();
    }
    writeRememberedVoices(voices);
}

std::optional<std::string> MeetingStore::chosenName() {
    std::lock_guard lock(mutex_);
    std::optional<RememberedVoice> you = rememberedYou();
    return you ? you->chosenName() : std::nullopt;
}

std::vector<std::string> MeetingStore::yourNamesInMeetingApps() {
    std::lock_guard lock(mutex_);
    std::optional<RememberedVoice> you = rememberedYou();
    return you ? you->aliases : std::vector<std::string>{};
}

bool MeetingStore::learnYourName(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::optional<std::string> acceptable = SpeakerNaming::acceptableName(name);
    if (!acceptable)
        return false;
    std::optional<std::vector<RememberedVoice>> changed =
        SpeakerNaming::learnYourName(*acceptable, loadRememberedVoices());
    if (!changed)
        return false;
    writeRememberedVoices(*changed);
    return true;
}

void MeetingStore::nameYourself(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (auto changed = SpeakerNaming::setYourName(name, loadRememberedVoices()))
        writeRememberedVoices(*changed);
}

} // namespace corvanel
