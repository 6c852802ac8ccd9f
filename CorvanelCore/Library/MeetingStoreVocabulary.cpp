/*
 * Keeps the user's own words as one list in vocabulary.json under the root directory, and gathers
 * the words that apply to a given meeting. Each change loads the whole list, alters it in memory
 * and writes it back whole, all under one hold of mutex_, so two changes cannot lose each other's
 * words. A list that fails to load stops a change before anything is written; only the repair goes
 * on past a damaged file, after a copy is kept. The two lenient readers log the failure and carry
 * on without the words.
 */
#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/VersionedListFile.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <unordered_set>

namespace corvanel {
namespace {

constexpr const char* vocabularyFileName = "vocabulary.json";
constexpr const char* damagedVocabularyFileName = "vocabulary.damaged.json";

} // namespace

// --- vocabulary.json form

JsonValue MeetingStore::VocabularyFile::json() const { return versionedListJson(version, "words", words); }

// The counterpart of json(): both must use the same "version" and "words" keys, or files already
// written no longer load as they were saved.
MeetingStore::VocabularyFile MeetingStore::VocabularyFile::fromJson(const JsonValue& value) {
    JsonObject object(value);
    return {object.integer("version"), versionedListItems<Vocabulary::Word>(object, "words")};
}

// --- Helpers

std::vector<Vocabulary::Word> MeetingStore::loadVocabulary() {
    std::filesystem::path file = rootDirectory_ / vocabularyFileName;
    // No file means no words yet, which is a normal state. A file that is there but cannot be read
    // or decoded throws instead, and the changing methods rely on that difference.
    if (!FileStamp::of(file))
        return {};
    return VocabularyFile::fromJson(JsonObject::parse(AtomicFile::read(file))).words;
}

// Call with mutex_ held. An empty list is passed on as no content, not as a file with an empty
// "words" array; any other list is written whole as version 1.
void MeetingStore::writeVocabulary(const std::vector<Vocabulary::Word>& words) {
    writeListFile(rootDirectory_ / vocabularyFileName,
                  words.empty() ? std::nullopt : std::optional(JsonWriter::compact(VocabularyFile{1, words}.json())));
}

// --- The user's words

std::vector<Vocabulary::Word> MeetingStore::vocabularyWords() {
    std::lock_guard lock(mutex_);
    try {
        return loadVocabulary();
    } catch (const std::exception& error) {
        logDropped("vocabulary.json could not be read, taken for no words", error);
        return {};
    }
}

// Unlike vocabularyWords, lets a failed load reach the caller, who can then tell "no words" from
// "words that could not be read".
std::vector<Vocabulary::Word> MeetingStore::readVocabularyWords() {
    std::lock_guard lock(mutex_);
    return loadVocabulary();
}

std::vector<Vocabulary::Word> MeetingStore::addVocabularyWords(const std::vector<std::string>& texts) {
    std::lock_guard lock(mutex_);
    std::vector<Vocabulary::Word> words = loadVocabulary();
    // Words are compared by key, not by spelling, and the set starts with the keys of the stored
    // words.
    std::unordered_set<std::string> known;
    for (const Vocabulary::Word& word : words)
        known.insert(RememberedVoice::key(word.text));

    std::vector<Vocabulary::Word> added;
    for (const std::string& text : texts) {
        // Each text is one word: its white space is collapsed, but it is not cut at list separators.
        std::optional<std::string> normalised = Vocabulary::normalized(text);
        if (!normalised)
            continue;
        // The insert both tests and records the key, so repeats within one call are caught too: of
        // two new texts with the same key, the first is added and the second skipped.
        if (!known.insert(RememberedVoice::key(*normalised)).second)
            continue;
        Vocabulary::Word word{UUID::random(), *normalised, Date::now()};
        words.push_back(word);
        added.push_back(std::move(word));
    }
    // When every text was blank to the normaliser or already known, the file is left untouched.
    if (!added.empty())
        writeVocabulary(words);
    return added;
}

void MeetingStore::removeVocabularyWord(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::string key = RememberedVoice::key(text);
    std::vector<Vocabulary::Word> words = loadVocabulary();
    auto removed = std::remove_if(words.begin(), words.end(),
                                  [&](const Vocabulary::Word& word) { return RememberedVoice::key(word.text) == key; });
    // Nothing matched, so there is nothing to write. Otherwise every word with that key goes, not
    // just the first.
    if (removed == words.end())
        return;
    words.erase(removed, words.end());
    writeVocabulary(words);
}

void MeetingStore::replaceVocabularyWords(const std::vector<Vocabulary::Word>& words) {
    std::lock_guard lock(mutex_);
    // A caller that read an empty list from a damaged file would otherwise overwrite the user's words
    // with no copy kept; repairVocabularyWords is the one way over a damaged file.
    loadVocabulary();
    writeVocabulary(words);
}

// Replaces the list only if it is still the one the caller last saw. The comparison includes
// order: if the caller read A, B and the file now holds A, B, C, the result is false and C
// survives.
bool MeetingStore::replaceVocabularyWords(const std::vector<Vocabulary::Word>& words,
                                          const std::vector<Vocabulary::Word>& ifCurrentIs) {
    std::lock_guard lock(mutex_);
    if (loadVocabulary() != ifCurrentIs)
        return false;
    // The file already holds the wanted list, so this counts as success without a write.
    if (words == ifCurrentIs)
        return true;
    writeVocabulary(words);
    return true;
}

bool MeetingStore::repairVocabularyWords(const std::vector<Vocabulary::Word>& with) {
    std::lock_guard lock(mutex_);
    try {
        loadVocabulary();
        // The list loaded, or there is no file: nothing to repair, and the words passed in are not
        // used.
        return false;
    } catch (const DecodingError&) {
        // The one failure a repair is for; one that is not a damaged file goes to the caller.
    }
    // The copy has to come first, since the write below replaces the damaged file.
    keepDamagedCopy(rootDirectory_ / vocabularyFileName, damagedVocabularyFileName);
    writeVocabulary(with);
    return true;
}

// Holds mutex_ throughout, so the sources are read through the helpers that do not lock. A source
// that fails to load stays empty and the others still count.
std::vector<std::string> MeetingStore::vocabulary(const Meeting& meeting, const std::vector<std::string>& yourNames) {
    std::lock_guard lock(mutex_);
    // Each source the meeting's words come from is one the transcription can do without.
    std::optional<TranscriptDocument> transcript;
    try {
        transcript = readTranscriptIfPresent(meeting.id);
    } catch (const std::exception& error) {
        logDropped("the transcript of " + meeting.id.uuidString() +
                       " could not be read, so its words are left out of the vocabulary",
                   error);
    }
    std::optional<SpeakerActivity> activity = readSpeakerActivity(meeting);
    std::vector<Vocabulary::Word> words;
    try {
        words = loadVocabulary();
    } catch (const std::exception& error) {
        logDropped("vocabulary.json could not be read, so the user's words are left out", error);
    }
    std::vector<RememberedVoice> voices;
    try {
        voices = loadRememberedVoices();
    } catch (const std::exception& error) {
        logDropped("voices.json could not be read, so remembered names are left out of the vocabulary",
                   error);
    }
    return Vocabulary::words(Vocabulary::sources(meeting, transcript, activity, yourNames, words), voices);
}

} // namespace corvanel
