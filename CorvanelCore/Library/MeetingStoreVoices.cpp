/*
 * Keeps the voices of remembered people, the user's own among them, as one list in voices.json
 * under the root directory. The last decoded list stays in memory and is reused while the file's
 * stamp is unchanged. The public methods take mutex_ and the helpers expect it to be held, since
 * they share that remembered list. Changes load the list, edit a copy and write it back whole; a
 * failed load ends them before the write, except in the repair, which first keeps a copy of the
 * damaged file.
 */
#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/VersionedListFile.h"
#include "CorvanelCore/Speakers/SpeakerNaming.h"

namespace corvanel {
namespace {

constexpr const char* voicesFileName = "voices.json";
constexpr const char* damagedVoicesFileName = "voices.damaged.json";

} // namespace

// --- voices.json form

JsonValue MeetingStore::RememberedVoicesFile::json() const {
    return versionedListJson(version, "voices", voices);
}

// The counterpart of json(): the "version" and "voices" keys must stay the same in both.
MeetingStore::RememberedVoicesFile MeetingStore::RememberedVoicesFile::fromJson(const JsonValue& value) {
    JsonObject object(value);
    return {object.integer("version"), versionedListItems<RememberedVoice>(object, "voices")};
}

// --- Helpers

std::vector<RememberedVoice> MeetingStore::loadRememberedVoices() {
    std::filesystem::path file = rootDirectory_ / voicesFileName;
    // The stamp is taken before the read on purpose. If the file is replaced in between, the new
    // voices are kept under the old stamp, the next call sees a mismatch and reads again. Taken
    // afterwards, it could tie old voices to the new stamp and hide the change.
    std::optional<FileStamp> stamp = FileStamp::of(file);
    if (!stamp) {
        rememberedVoicesKnown_.reset();
        return {};
    }
    if (rememberedVoicesKnown_ && rememberedVoicesKnown_->stamp == *stamp)
        return rememberedVoicesKnown_->voices;
    // A failure throws before the entry below is set, so a damaged file is never remembered as a
    // list and each later load reports it again.
    std::vector<RememberedVoice> voices =
        RememberedVoicesFile::fromJson(JsonObject::parse(AtomicFile::read(file))).voices;
    rememberedVoicesKnown_ = RememberedVoicesEntry{*stamp, voices};
    return voices;
}

// Gives the first entry that is the user's. A missing entry and an unreadable file look the same
// to the caller, so this suits reading only; methods that write back use loadRememberedVoices and
// let its error through.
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
    // Dropped before the write, so that the next load reads the file however the write ends.
    rememberedVoicesKnown_.reset();
    RememberedVoicesFile contents;
    // Entries that no longer count as kept are left out here, so callers need not prune. With
    // three voices of which one is not kept, two are written; with none kept, no content is passed
    // on at all.
    std::copy_if(voices.begin(), voices.end(), std::back_inserter(contents.voices),
                 [](const RememberedVoice& voice) { return voice.isKept(); });
    writeListFile(rootDirectory_ / voicesFileName, contents.voices.empty()
                                                       ? std::nullopt
                                                       : std::optional(JsonWriter::compact(contents.json())));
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
    // Someone else changed the list since the caller read it: the caller's version is refused and
    // the file stays as it is.
    if (loadRememberedVoices() != ifCurrentIs)
        return false;
    if (voices == ifCurrentIs)
        return true;
    writeRememberedVoices(voices);
    return true;
}

// Returns false, and writes nothing, when the list loads or there is no file.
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

// Clears the voice's samples but does not erase the entry itself; whether it stays in the file is
// decided by isKept in writeRememberedVoices. An unknown id changes no entry, though the list is
// still written.
void MeetingStore::forgetVoice(const UUID& id) {
    std::lock_guard lock(mutex_);
    std::vector<RememberedVoice> voices = loadRememberedVoices();
    for (RememberedVoice& voice : voices) {
        if (voice.id != id)
            continue;
        voice.samples.clear();
        // For the user's own entry the aliases go as well; other people keep theirs.
        if (voice.isYou())
            voice.aliases.clear();
    }
    writeRememberedVoices(voices);
}

void MeetingStore::forgetAllVoices() {
    std::lock_guard lock(mutex_);
    // The throwing load is needed here: a list wrongly taken for empty would be written back as
    // empty, and the names would go with the samples.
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
    // Absent both when no entry is the user's and when that entry has no chosen name.
    return you ? you->chosenName() : std::nullopt;
}

std::vector<std::string> MeetingStore::yourNamesInMeetingApps() {
    std::lock_guard lock(mutex_);
    std::optional<RememberedVoice> you = rememberedYou();
    return you ? you->aliases : std::vector<std::string>{};
}

bool MeetingStore::learnYourName(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Checked before voices.json is read, so an unacceptable name returns false without touching
    // the file.
    std::optional<std::string> acceptable = SpeakerNaming::acceptableName(name);
    if (!acceptable)
        return false;
    std::optional<std::vector<RememberedVoice>> changed =
        SpeakerNaming::learnYourName(*acceptable, loadRememberedVoices());
    // No list back means there is nothing to store. False therefore covers both a refused name and
    // one that changed nothing.
    if (!changed)
        return false;
    writeRememberedVoices(*changed);
    return true;
}

void MeetingStore::nameYourself(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Writes only when setYourName gives back a changed list; the caller is not told which it was.
    if (auto changed = SpeakerNaming::setYourName(name, loadRememberedVoices()))
        writeRememberedVoices(*changed);
}

} // namespace corvanel
