/*
 * Damages voices.json and vocabulary.json on disk and checks what the engine's readers give, write
 * and log in return. Two outcomes are kept apart: a file that can't be read at all gives nullopt
 * and nothing is queued, while one that reads but doesn't decode is kept as a copy and rebuilt
 * from the shadows in the sync state. A rebuild takes a shadow's pending body where that decodes
 * and its agreed body otherwise. The tests start syncing and save their shadows before they damage
 * a file, because the read itself does the repair.
 */
#include "CorvanelSync/Tests/Engine/VoiceSyncTestSupport.h"

#include "CorvanelCore/Tests/Search/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>

// A namespace of its own: the test build compiles neighbouring files as one.
namespace corvanel::damagedListsInSync {

using test::EngineHarness;
using Shadow = SyncStateStore::Shadow;

// Stamps the fields that the helpers below build, so a test that needs a newer change has only to
// pick a larger time, as the rename at 2'000 does.
const HybridTimestamp agreedAt{1'000, 0, test::otherComputer};
// Well-formed JSON with none of a voice record's fields: it parses as an object, so what fails is
// decoding the record.
const std::vector<std::uint8_t> undecodable = {'{', '}'};

// Draws a new sample id on each call, so two records of one name are not equal. A test that
// compares against a saved record has to keep that very object, as ada and linus are kept.
VoiceRecord voiceRecordNamed(const std::string& name, double sampleAdded, bool forgotten = false) {
    VoiceRecord record;
    record.name = {name, agreedAt};
    record.aliases = {{}, agreedAt};
    record.renamed = {std::nullopt, agreedAt};
    const RememberedVoice::Sample sample = test::voiceSample(UUID::random(), "spk-1", sampleAdded);
    record.samples[VoiceRecord::sampleKey(sample)] = {sample, agreedAt};
    record.forgotten = {forgotten, agreedAt};
    return record;
}

WordRecord wordRecordOf(const std::string& text, double added, bool removed = false) {
    return WordRecord(text, Date{added}, {removed, agreedAt});
}

// Payload is deduced from both arguments, so a pending record has to be passed as a std::optional;
// a bare record would not compile. Without one the shadow says that nothing waits to be sent.
template <typename Payload>
void shadowWith(EngineHarness& h, const RecordName& name, const Payload& agreed,
                std::optional<Payload> pending = {}) {
    h.state.saveShadow(Shadow{test::listCloudFields, RecordBody::encode(agreed),
                              pending ? std::optional(RecordBody::encode(*pending)) : std::nullopt},
                       name);
}

// The two files one design serves.
struct ListFile {
    const char* file;
    const char* damagedCopy;
    // What the engine's reader for a scan gives, as a count of entries.
    std::function<std::optional<std::size_t>(LibrarySync&)> read;
    // Meets the same unreadable file as read does, but shows the failure as an empty result.
    std::function<std::vector<RecordName>(LibrarySync&)> queue;
    // Saves an agreed entry that the file lacks. If an unreadable file passed for an empty list,
    // this entry would look deleted here.
    std::function<void(EngineHarness&)> addShadow;
};

const ListFile listFiles[] = {
    {"voices.json", "voices.damaged.json",
     [](LibrarySync& engine) -> std::optional<std::size_t> {
         auto voices = engine.readVoices();
         return voices ? std::optional(voices->size()) : std::nullopt;
     },
     [](LibrarySync& engine) { return engine.queueVoiceChanges(); },
     [](EngineHarness& h) {
         shadowWith(h, RecordName::voice(UUID::random()), voiceRecordNamed("Ada", 700'000'000));
     }},
    {"vocabulary.json", "vocabulary.damaged.json",
     [](LibrarySync& engine) -> std::optional<std::size_t> {
         auto words = engine.readVocabulary();
         return words ? std::optional(words->size()) : std::nullopt;
     },
     [](LibrarySync& engine) { return engine.queueVocabularyChanges(); },
     [](EngineHarness& h) {
         shadowWith(h, RecordName::word(UUID::random()), wordRecordOf("Acme", 700'000'000));
     }},
};

// Ends just before the error's own text, so a search with it matches whatever the cause was.
std::string unreadableLine(const std::string& file) {
    return "sync: " + file + " can't be read, so none of it is sent until it can — ";
}

std::string rebuiltLine(const std::string& file, const std::string& copy) {
    return "sync: " + file + " was damaged: rebuilt from what the devices agreed, the damaged file kept as " +
           copy;
}

// A failure is logged at its first scan and then kept quiet until a read succeeds. Here that gives
// one line for read and queue together, and a second line only after the missing file has been
// read as an empty list.
TEST(LibrarySyncDamagedLists, AFileThatCannotBeReadSendsNothingAndIsLoggedOnceUntilItReadsAgain) {
    for (const ListFile& list : listFiles) {
        SCOPED_TRACE(list.file);
        EngineHarness h;
        test::LogCapture log(h.folder.path());
        h.startSyncing();
        list.addShadow(h);
        const std::filesystem::path file = h.store.rootDirectory() / list.file;
        // A folder in its place reads as a failure, not as damage: there is nothing to rebuild.
        std::filesystem::create_directory(file);

        EXPECT_EQ(list.read(*h.engine), std::nullopt);
        EXPECT_TRUE(list.queue(*h.engine).empty()) << "not even the shadowed entry goes";
        EXPECT_EQ(test::occurrences(log.text(), unreadableLine(list.file)), 1u) << "two scans, one line";
        // Neither moved nor copied: a repair would replace the file, and a failed read gives no
        // ground for it.
        EXPECT_TRUE(std::filesystem::is_directory(file));
        EXPECT_FALSE(std::filesystem::exists(h.store.rootDirectory() / list.damagedCopy));

        std::filesystem::remove(file);
        EXPECT_EQ(list.read(*h.engine), 0u) << "a missing file is an empty list";
        std::filesystem::create_directory(file);
        EXPECT_EQ(list.read(*h.engine), std::nullopt);
        EXPECT_EQ(test::occurrences(log.text(), unreadableLine(list.file)), 2u)
            << "read once between: logged anew";
        EXPECT_FALSE(log.contains("was damaged"));
    }
}

// With no shadows saved, a rebuild comes out empty, and the read returns 0 entries instead of
// nullopt because the repair happens within the call.
TEST(LibrarySyncDamagedLists, AnEmptyRebuildRemovesTheFileAndEachRepairKeepsTheLatestDamagedCopy) {
    for (const ListFile& list : listFiles) {
        SCOPED_TRACE(list.file);
        EngineHarness h;
        test::LogCapture log(h.folder.path());
        h.startSyncing();
        const std::filesystem::path file = h.store.rootDirectory() / list.file;
        const std::filesystem::path copy = h.store.rootDirectory() / list.damagedCopy;

        AtomicFile::write(file, std::string_view("first damage"));
        EXPECT_EQ(list.read(*h.engine), 0u);
        EXPECT_FALSE(std::filesystem::exists(file)) << "no shadows: nothing to write, so no file";
        EXPECT_EQ(AtomicFile::read(copy), "first damage");

        AtomicFile::write(file, std::string_view("second damage"));
        EXPECT_EQ(list.read(*h.engine), 0u);
        EXPECT_EQ(AtomicFile::read(copy), "second damage");
        EXPECT_EQ(test::occurrences(log.text(), unreadableLine(list.file)), 2u)
            << "repaired between: logged anew";
        EXPECT_EQ(test::occurrences(log.text(), rebuiltLine(list.file, list.damagedCopy)), 2u);
    }
}

// Five shadows go in and three voices come out: the one only agreed, the one changed here, and the
// one whose pending body doesn't decode and so falls back to its agreed body.
TEST(LibrarySyncDamagedLists, DamagedVoicesAreRebuiltFromWhatThisComputerLastKnew) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    h.startSyncing();
    const UUID agreedOnly = UUID::random(), changedHere = UUID::random(), forgotten = UUID::random(),
               withoutSamples = UUID::random(), unreadablePending = UUID::random();
    const VoiceRecord ada = voiceRecordNamed("Ada", 700'000'000);
    shadowWith(h, RecordName::voice(agreedOnly), ada);
    VoiceRecord renamed = voiceRecordNamed("Grace", 700'000'000);
    renamed.name = {"Grace Hopper", {2'000, 0, UUID()}};
    shadowWith(h, RecordName::voice(changedHere), voiceRecordNamed("Grace", 700'000'000),
               std::optional(renamed));
    shadowWith(h, RecordName::voice(forgotten), voiceRecordNamed("Gone", 700'000'000, true));
    VoiceRecord noSample = voiceRecordNamed("Nobody", 700'000'000);
    // Empties the value but keeps its key, which leaves a record that still lists a sample and has
    // none.
    noSample.samples.begin()->second.value.reset();
    shadowWith(h, RecordName::voice(withoutSamples), noSample);
    const VoiceRecord linus = voiceRecordNamed("Linus", 700'000'000);
    // Saved directly, since shadowWith encodes its pending record and could not store broken
    // bytes.
    h.state.saveShadow(Shadow{test::listCloudFields, RecordBody::encode(linus), undecodable},
                       RecordName::voice(unreadablePending));
    const std::string damaged = "{\"version\": 1, \"voices\": [{\"id\": 7}]}";
    AtomicFile::write(h.store.rootDirectory() / "voices.json", damaged);

    const std::optional<std::vector<RememberedVoice>> read = h.engine->readVoices();

    ASSERT_TRUE(read);
    // The ids are random, so the voices are looked up by id and no order is assumed.
    std::map<UUID, RememberedVoice> byID;
    for (const RememberedVoice& voice : *read)
        byID.emplace(voice.id, voice);
    EXPECT_EQ(byID.size(), 3u) << "neither the forgotten voice nor the one without samples";
    EXPECT_EQ(byID.at(agreedOnly), *ada.rememberedVoice(agreedOnly));
    EXPECT_EQ(byID.at(changedHere).name, "Grace Hopper") << "the change not yet sent survives";
    EXPECT_EQ(byID.at(unreadablePending), *linus.rememberedVoice(unreadablePending));
    EXPECT_EQ(h.store.readRememberedVoices(), *read);
    EXPECT_EQ(AtomicFile::read(h.store.rootDirectory() / "voices.damaged.json"), damaged);
    const std::string text = log.text();
    const std::size_t first = text.find(unreadableLine("voices.json"));
    ASSERT_NE(first, std::string::npos);
    const std::string firstLine = text.substr(first, text.find('\n', first) - first);
    EXPECT_GT(firstLine.size(), unreadableLine("voices.json").size()) << "ends in the decoding error";
    EXPECT_GT(text.find(rebuiltLine("voices.json", "voices.damaged.json")), first);

    EXPECT_EQ(h.engine->readVoices(), read);
    EXPECT_EQ(test::occurrences(log.text(), unreadableLine("voices.json")), 1u)
        << "read again: nothing more to say";
    EXPECT_EQ(test::occurrences(log.text(), rebuiltLine("voices.json", "voices.damaged.json")), 1u);
}

// Four of the five shadows make a word. By date they come out as 100, 200, 200 and 300 past
// 700'000'000, though Late is saved first; Removed is left out although it is the oldest.
TEST(LibrarySyncDamagedLists, ADamagedVocabularyIsRebuiltOldestFirstWithoutRemovedWords) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    h.startSyncing();
    const UUID late = UUID::random(), early = UUID::random(), middle = UUID::random(),
               removed = UUID::random(), sameAsMiddle = UUID::random();
    shadowWith(h, RecordName::word(late), wordRecordOf("Late", 700'000'300));
    shadowWith(h, RecordName::word(early), wordRecordOf("Early", 700'000'100));
    // Added here and not yet sent: only the pending body knows it is there.
    shadowWith(h, RecordName::word(middle), wordRecordOf("Middle", 700'000'200, true),
               std::optional(wordRecordOf("Middle", 700'000'200)));
    shadowWith(h, RecordName::word(sameAsMiddle), wordRecordOf("Same day", 700'000'200));
    shadowWith(h, RecordName::word(removed), wordRecordOf("Removed", 700'000'000, true));
    // A list of bare strings is valid JSON but not the words with ids and dates that the
    // vocabulary holds.
    AtomicFile::write(h.store.rootDirectory() / "vocabulary.json", std::string_view("[\"Late\", \"Early\"]"));

    const std::optional<std::vector<Vocabulary::Word>> read = h.engine->readVocabulary();

    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 4u);
    EXPECT_EQ(read->front(), (Vocabulary::Word{early, "Early", Date{700'000'100}}));
    EXPECT_EQ(read->back(), (Vocabulary::Word{late, "Late", Date{700'000'300}}));
    // Middle and Same day share one date and have random ids, so only the dates at these two
    // places are checked.
    EXPECT_EQ((*read)[1].added, Date{700'000'200});
    EXPECT_EQ((*read)[2].added, Date{700'000'200});
    EXPECT_EQ(h.store.readVocabularyWords(), *read);
    EXPECT_EQ(AtomicFile::read(h.store.rootDirectory() / "vocabulary.damaged.json"), "[\"Late\", \"Early\"]");
    EXPECT_TRUE(log.contains(rebuiltLine("vocabulary.json", "vocabulary.damaged.json")));
}

} // namespace corvanel::damagedListsInSync
