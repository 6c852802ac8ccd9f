#include "CorvanelSync/Engine/LibrarySync.h"

#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelSync/Records/RecordBody.h"
#include "CorvanelSync/Records/VoiceRecord.h"
#include "CorvanelSync/Records/WordRecord.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvanel {

// Remembered voices (voices.json) and vocabulary words (vocabulary.json), one record per voice or word.
// Both files change under the user's hand at any moment (naming speakers, adding words), so the engine
// writes them only through the store's compare and replace, merged again from a fresh read each time the
// file changed first. A file that does not read is never taken for an empty one: that would send every
// voice or word out as forgotten.

namespace {

constexpr int replaceTries = 5;
constexpr const char* voicesJson = "voices.json";
constexpr const char* vocabularyJson = "vocabulary.json";

template <typename Payload>
std::optional<Payload> bodyAs(const std::optional<std::vector<std::uint8_t>>& body) {
    if (!body)
        return std::nullopt;
    try {
        return RecordBody::decode<Payload>(*body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// This computer's newest copy of the record: what it still has to send, else what was agreed.
template <typename Payload>
std::optional<Payload> lastKnownRecord(const std::optional<SyncStateStore::Shadow>& shadow) {
    if (!shadow)
        return std::nullopt;
    if (std::optional<Payload> pending = bodyAs<Payload>(shadow->pending))
        return pending;
    return bodyAs<Payload>(shadow->agreed);
}

std::vector<RecordName> shadowedNamesOfKind(SyncStateStore& state, RecordName::Kind kind) {
    std::vector<RecordName> names;
    for (const RecordName& name : state.shadowNames()) {
        if (name.kind() == kind)
            names.push_back(name);
    }
    return names;
}

} // namespace

// --- Building.

std::optional<VoiceRecord>
LibrarySync::voiceRecord(const UUID& id, const std::optional<std::vector<RememberedVoice>>& voices) {
    const std::optional<VoiceRecord> base =
        lastKnownRecord<VoiceRecord>(state_.shadow(RecordName::voice(id)));
    std::vector<RememberedVoice> read;
    if (!voices) {
        try {
            read = store_.readRememberedVoices();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    const std::vector<RememberedVoice>& list = voices ? *voices : read;
    std::optional<RememberedVoice> local;
    if (auto found = std::find_if(list.begin(), list.end(),
                                  [&](const RememberedVoice& voice) { return voice.id == id; });
        found != list.end())
        local = *found;
    return LocalRecords::voiceRecord(local, base, stampSource());
}

std::optional<WordRecord> LibrarySync::wordRecord(const UUID& id,
                                                  const std::optional<std::vector<Vocabulary::Word>>& words) {
    const std::optional<WordRecord> base = lastKnownRecord<WordRecord>(state_.shadow(RecordName::word(id)));
    std::vector<Vocabulary::Word> read;
    if (!words) {
        try {
            // Not `vocabularyWords`, which answers an empty list for a file that does not read.
            read = store_.readVocabularyWords();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    const std::vector<Vocabulary::Word>& list = words ? *words : read;
    std::optional<Vocabulary::Word> local;
    if (auto found = std::find_if(list.begin(), list.end(),
                                  [&](const Vocabulary::Word& word) { return word.id == id; });
        found != list.end())
        local = *found;
    return LocalRecords::wordRecord(local, base, stampSource());
}

// --- Applying fetched records.

void LibrarySync::applyVoiceRecord(const VoiceRecord& fetched,
                                   const std::optional<std::vector<std::uint8_t>>& systemFields,
                                   const UUID& id) {
    const RecordName name = RecordName::voice(id);
    std::optional<SyncStateStore::Shadow> shadow = state_.shadow(name);
    const std::optional<VoiceRecord> agreed = shadow ? bodyAs<VoiceRecord>(shadow->agreed) : std::nullopt;
    const std::vector<HybridTimestamp> stamps = LocalRecords::stamps(fetched);
    receiveTimestamp(stamps);

    VoiceRecord merged = fetched;
    bool written = false;
    for (int attempt = 1; attempt <= replaceTries && !written; ++attempt) {
        const std::vector<RememberedVoice> current = store_.readRememberedVoices();
        std::optional<VoiceRecord> local = voiceRecord(id, current);
        merged = local ? VoiceRecord::merge(agreed, *local, fetched) : fetched;
        std::vector<RememberedVoice> next;
        std::copy_if(current.begin(), current.end(), std::back_inserter(next),
                     [&](const RememberedVoice& voice) { return voice.id != id; });
        if (std::optional<RememberedVoice> voice = merged.rememberedVoice(id))
            next.push_back(std::move(*voice));
        written = store_.replaceRememberedVoices(next, current);
    }
    // Taking the fetched copy as agreed while the file kept its own would rebuild the local record from the
    // unchanged file, stamp anew what the other computer changed and undo it everywhere: the record waits.
    if (!written)
        throw SyncError::keptChanging(name);

    std::optional<std::vector<std::uint8_t>> stillToSend;
    if (!(merged == fetched))
        stillToSend = RecordBody::encode(merged);
    state_.saveShadow(SyncStateStore::Shadow{systemFields, RecordBody::encode(fetched), stillToSend}, name);
    if (stillToSend)
        transport_.queueSaves({name});
}

void LibrarySync::applyWordRecord(const WordRecord& fetched,
                                  const std::optional<std::vector<std::uint8_t>>& systemFields,
                                  const UUID& id) {
    const RecordName name = RecordName::word(id);
    std::optional<SyncStateStore::Shadow> shadow = state_.shadow(name);
    const std::optional<WordRecord> agreed = shadow ? bodyAs<WordRecord>(shadow->agreed) : std::nullopt;
    const std::vector<HybridTimestamp> stamps = LocalRecords::stamps(fetched);
    receiveTimestamp(stamps);

    WordRecord merged = fetched;
    bool written = false;
    for (int attempt = 1; attempt <= replaceTries && !written; ++attempt) {
        const std::vector<Vocabulary::Word> current = store_.readVocabularyWords();
        std::optional<WordRecord> local = wordRecord(id, current);
        merged = local ? WordRecord::merge(agreed, *local, fetched) : fetched;
        std::vector<Vocabulary::Word> next;
        std::copy_if(current.begin(), current.end(), std::back_inserter(next),
                     [&](const Vocabulary::Word& word) { return word.id != id; });
        if (std::optional<Vocabulary::Word> word = merged.word(id))
            next.push_back(std::move(*word));
        written = store_.replaceVocabularyWords(next, current);
    }
    if (!written)
        throw SyncError::keptChanging(name);

    std::optional<std::vector<std::uint8_t>> stillToSend;
    if (!(merged == fetched))
        stillToSend = RecordBody::encode(merged);
    state_.saveShadow(SyncStateStore::Shadow{systemFields, RecordBody::encode(fetched), stillToSend}, name);
    if (stillToSend)
        transport_.queueSaves({name});
}

// --- Queueing local changes.

std::vector<RecordName> LibrarySync::queueVoiceChanges() {
    std::optional<std::vector<RememberedVoice>> voices = readVoices();
    if (!voices)
        return {};
    // The library's voices, then those known only to a shadow: forgotten here since.
    std::vector<UUID> ids;
    std::unordered_set<UUID> seen;
    for (const RememberedVoice& voice : *voices) {
        if (seen.insert(voice.id).second)
            ids.push_back(voice.id);
    }
    for (const RecordName& name : shadowedNamesOfKind(state_, RecordName::Kind::voice)) {
        if (seen.insert(name.id()).second)
            ids.push_back(name.id());
    }
    std::vector<RecordName> changed;
    for (const UUID& id : ids) {
        std::optional<VoiceRecord> record = voiceRecord(id, voices);
        if (record && stagePending(*record, RecordName::voice(id)))
            changed.push_back(RecordName::voice(id));
    }
    return changed;
}

std::vector<RecordName> LibrarySync::queueVocabularyChanges() {
    std::optional<std::vector<Vocabulary::Word>> words = readVocabulary();
    if (!words)
        return {};
    std::vector<UUID> ids;
    std::unordered_set<UUID> seen;
    for (const Vocabulary::Word& word : *words) {
        if (seen.insert(word.id).second)
            ids.push_back(word.id);
    }
    for (const RecordName& name : shadowedNamesOfKind(state_, RecordName::Kind::word)) {
        if (seen.insert(name.id()).second)
            ids.push_back(name.id());
    }
    std::vector<RecordName> changed;
    for (const UUID& id : ids) {
        std::optional<WordRecord> record = wordRecord(id, words);
        if (record && stagePending(*record, RecordName::word(id)))
            changed.push_back(RecordName::word(id));
    }
    return changed;
}

// --- Reading for a scan, and repairing damaged files.

namespace {

// Whether the file was readable until now; marks it unreadable.
bool markUnreadable(std::mutex& mutex, std::set<std::string>& unreadable, const std::string& file) {
    std::lock_guard lock(mutex);
    return unreadable.insert(file).second;
}

void markReadable(std::mutex& mutex, std::set<std::string>& unreadable, const std::string& file) {
    std::lock_guard lock(mutex);
    unreadable.erase(file);
}

void logUnreadableFile(const std::string& file, const std::exception_ptr& error) {
    FileLog::write("sync: " + file + " can't be read, so none of it is sent until it can — " +
                   describeError(error, "Unknown error."));
}

void logRebuiltFile(const std::string& file, const std::string& damagedCopy) {
    FileLog::write("sync: " + file +
                   " was damaged: rebuilt from what the devices agreed, the damaged file kept as " +
                   damagedCopy);
}

} // namespace

std::optional<std::vector<RememberedVoice>> LibrarySync::readVoices() {
    try {
        std::vector<RememberedVoice> voices = store_.readRememberedVoices();
        markReadable(mutex_, unreadable_, voicesJson);
        return voices;
    } catch (const std::exception&) {
        if (markUnreadable(mutex_, unreadable_, voicesJson))
            logUnreadableFile(voicesJson, std::current_exception());
    }

    std::vector<RememberedVoice> rebuilt;
    for (const RecordName& name : shadowedNamesOfKind(state_, RecordName::Kind::voice)) {
        // As the records are built: a pending body that does not decode leaves the agreed one, since a voice
        // left out here would go out as forgotten at the next scan.
        std::optional<VoiceRecord> record = lastKnownRecord<VoiceRecord>(state_.shadow(name));
        // Forgotten ones and those not worth keeping make no voice.
        if (std::optional<RememberedVoice> voice = record ? record->rememberedVoice(name.id()) : std::nullopt)
            rebuilt.push_back(std::move(*voice));
    }
    try {
        // The store looks once more: a file another writer mended meanwhile is left alone.
        if (!store_.repairRememberedVoices(rebuilt))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    logRebuiltFile(voicesJson, "voices.damaged.json");
    markReadable(mutex_, unreadable_, voicesJson);
    try {
        return store_.readRememberedVoices();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<Vocabulary::Word>> LibrarySync::readVocabulary() {
    try {
        std::vector<Vocabulary::Word> words = store_.readVocabularyWords();
        markReadable(mutex_, unreadable_, vocabularyJson);
        return words;
    } catch (const std::exception&) {
        if (markUnreadable(mutex_, unreadable_, vocabularyJson))
            logUnreadableFile(vocabularyJson, std::current_exception());
    }

    std::vector<Vocabulary::Word> rebuilt;
    for (const RecordName& name : shadowedNamesOfKind(state_, RecordName::Kind::word)) {
        std::optional<WordRecord> record = lastKnownRecord<WordRecord>(state_.shadow(name));
        if (std::optional<Vocabulary::Word> word = record ? record->word(name.id()) : std::nullopt)
            rebuilt.push_back(std::move(*word));
    }
    // vocabulary.json lists words in the order they were added.
    std::stable_sort(rebuilt.begin(), rebuilt.end(),
                     [](const Vocabulary::Word& a, const Vocabulary::Word& b) { return a.added < b.added; });
    try {
        if (!store_.repairVocabularyWords(rebuilt))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    logRebuiltFile(vocabularyJson, "vocabulary.damaged.json");
    markReadable(mutex_, unreadable_, vocabularyJson);
    try {
        return store_.readVocabularyWords();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace corvanel
