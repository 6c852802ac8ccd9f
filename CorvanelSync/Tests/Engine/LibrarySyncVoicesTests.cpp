#include "CorvanelSync/Tests/Engine/VoiceSyncTestSupport.h"

#include "CorvanelCore/Tests/Search/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>

// A namespace of its own: the test build compiles neighbouring files as one.
namespace corvanel::voicesInSync {

using test::EngineHarness;
using Shadow = SyncStateStore::Shadow;
using Entry = Clocked<std::optional<RememberedVoice::Sample>>;

const UUID dana = *UUID::parse("D0000000-0000-4000-8000-0000000000D1");
const UUID other = *UUID::parse("D0000000-0000-4000-8000-0000000000D2");
const UUID third = *UUID::parse("D0000000-0000-4000-8000-0000000000D3");
const UUID meetingA = *UUID::parse("A0000000-0000-4000-8000-0000000000A1");
const UUID meetingB = *UUID::parse("A0000000-0000-4000-8000-0000000000A2");

RememberedVoice voiceNamed(const UUID& id, const std::string& name) {
    return RememberedVoice{
        .id = id, .name = name, .samples = {test::voiceSample(meetingA, "spk-1", 700'000'000)}};
}

// Dana's record as two computers once agreed on it: one sample, and a second one removed since.
VoiceRecord agreedDana(const HybridTimestamp& at) {
    const RememberedVoice voice = voiceNamed(dana, "Dana");
    VoiceRecord record;
    record.name = {"Dana", at};
    record.aliases = {{}, at};
    record.renamed = {std::nullopt, at};
    record.samples[VoiceRecord::sampleKey(voice.samples.front())] = {voice.samples.front(), at};
    record.samples[VoiceRecord::sampleKey(test::voiceSample(meetingB, "spk-2", 700'000'000))] = {std::nullopt,
                                                                                                 at};
    record.forgotten = {false, at};
    return record;
}

const HybridTimestamp agreedAt{1'000, 0, test::otherComputer};

void agreeOnShadow(EngineHarness& h, const UUID& id, const VoiceRecord& record) {
    h.state.saveShadow(Shadow{test::listCloudFields, RecordBody::encode(record), std::nullopt},
                       RecordName::voice(id));
}

TEST(LibrarySyncVoices, ARecordIsBuiltFromTheFileAndTheLastKnownCopy) {
    struct Case {
        const char* what;
        std::function<void(EngineHarness&)> prepare;
        std::function<void(const std::optional<VoiceRecord>&)> check;
    };
    const Case cases[] = {
        {"two samples of one meeting and speaker make one entry, from the later",
         [](EngineHarness& h) {
             RememberedVoice voice = voiceNamed(dana, "Dana");
             voice.samples.push_back(test::voiceSample(meetingA, "spk-1", 700'000'100));
             h.store.replaceRememberedVoices({voice});
         },
         [](const std::optional<VoiceRecord>& record) {
             ASSERT_TRUE(record);
             ASSERT_EQ(record->samples.size(), 1u);
             EXPECT_EQ(record->samples.begin()->second.value->added, Date{700'000'100});
             EXPECT_FALSE(record->forgotten.value);
         }},
        {"gone from the file: forgotten, with every entry as last known",
         [](EngineHarness& h) {
             agreeOnShadow(h, dana, agreedDana(agreedAt));
             h.store.replaceRememberedVoices({voiceNamed(other, "Other")});
         },
         [](const std::optional<VoiceRecord>& record) {
             VoiceRecord expected = agreedDana(agreedAt);
             ASSERT_TRUE(record);
             EXPECT_TRUE(record->forgotten.value);
             EXPECT_NE(record->forgotten.at, agreedAt);
             expected.forgotten = record->forgotten;
             EXPECT_EQ(*record, expected);
         }},
        {"no voices.json: forgotten as well",
         [](EngineHarness& h) { agreeOnShadow(h, dana, agreedDana(agreedAt)); },
         [](const std::optional<VoiceRecord>& record) {
             ASSERT_TRUE(record);
             EXPECT_TRUE(record->forgotten.value);
         }},
        {"a damaged voices.json: none",
         [](EngineHarness& h) {
             agreeOnShadow(h, dana, agreedDana(agreedAt));
             AtomicFile::write(h.store.rootDirectory() / "voices.json", std::string_view("{\"voices\": 3"));
         },
         [](const std::optional<VoiceRecord>& record) { EXPECT_EQ(record, std::nullopt); }},
        {"a pending body that does not decode: built against the agreed one, nothing stamped",
         [](EngineHarness& h) {
             h.state.saveShadow(Shadow{test::listCloudFields, RecordBody::encode(agreedDana(agreedAt)),
                                       std::vector<std::uint8_t>{'{', '}'}},
                                RecordName::voice(dana));
             h.store.replaceRememberedVoices({voiceNamed(dana, "Dana")});
         },
         [](const std::optional<VoiceRecord>& record) { EXPECT_EQ(record, agreedDana(agreedAt)); }},
        {"neither in the file nor shadowed: none",
         [](EngineHarness& h) { h.store.replaceRememberedVoices({voiceNamed(other, "Other")}); },
         [](const std::optional<VoiceRecord>& record) { EXPECT_EQ(record, std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        h.startSyncing();
        c.prepare(h);
        c.check(h.engine->voiceRecord(dana));
    }
}

TEST(LibrarySyncVoices, AScanSendsAChangedVoiceUntilAgreedAndARemovalKeepsItsStamp) {
    EngineHarness h;
    h.startSyncing();
    const RecordName name = RecordName::voice(dana);
    RememberedVoice voice = voiceNamed(dana, "Dana");
    voice.samples.push_back(test::voiceSample(meetingB, "spk-2", 700'000'050));
    h.store.replaceRememberedVoices({voice});

    EXPECT_EQ(test::scanFor(h, RecordName::Kind::voice), std::vector<RecordName>{name}) << "new here";
    const VoiceRecord agreed = test::acknowledgeStaged<VoiceRecord>(h, name);
    EXPECT_TRUE(test::scanFor(h, RecordName::Kind::voice).empty()) << "unchanged";
    EXPECT_EQ(h.state.shadow(name)->pending, std::nullopt);

    // A sample removed here becomes a removal marker, sent again with the same stamp until agreed.
    voice.samples.pop_back();
    h.store.replaceRememberedVoices({voice});
    EXPECT_EQ(test::scanFor(h, RecordName::Kind::voice), std::vector<RecordName>{name});
    const VoiceRecord removed = *test::pendingRecord<VoiceRecord>(h, name);
    const Entry marker = removed.samples.at(VoiceRecord::sampleKey(test::voiceSample(meetingB, "spk-2", 0)));
    EXPECT_EQ(marker.value, std::nullopt);
    EXPECT_EQ(removed.name, agreed.name);
    EXPECT_EQ(test::scanFor(h, RecordName::Kind::voice), std::vector<RecordName>{name});
    EXPECT_EQ(test::pendingRecord<VoiceRecord>(h, name), removed);
    test::acknowledgeStaged<VoiceRecord>(h, name);
    EXPECT_TRUE(test::scanFor(h, RecordName::Kind::voice).empty());

    // Forgotten here: the shadow alone names it, and it goes as forgotten with its entries unchanged.
    h.store.replaceRememberedVoices({});
    EXPECT_EQ(test::scanFor(h, RecordName::Kind::voice), std::vector<RecordName>{name});
    VoiceRecord forgotten = *test::pendingRecord<VoiceRecord>(h, name);
    EXPECT_TRUE(forgotten.forgotten.value);
    EXPECT_EQ(forgotten.samples, removed.samples);
    EXPECT_EQ(forgotten.samples.at(VoiceRecord::sampleKey(test::voiceSample(meetingB, "spk-2", 0))), marker);
}

TEST(LibrarySyncVoices, WithoutAVoicesFileEveryShadowedVoiceGoesForgottenAndNothingIsLogged) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    h.startSyncing();
    agreeOnShadow(h, dana, agreedDana(agreedAt));
    VoiceRecord forgottenBefore = agreedDana(agreedAt);
    forgottenBefore.forgotten = {true, agreedAt};
    agreeOnShadow(h, other, forgottenBefore);

    EXPECT_EQ(test::scanFor(h, RecordName::Kind::voice), std::vector<RecordName>{RecordName::voice(dana)});
    EXPECT_TRUE(test::pendingRecord<VoiceRecord>(h, RecordName::voice(dana))->forgotten.value);
    EXPECT_EQ(h.engine->voiceRecord(other), forgottenBefore) << "already forgotten: its stamp stays";
    EXPECT_FALSE(log.contains("voices.json"));
}

TEST(LibrarySyncVoices, AFetchedVoiceIsMergedIntoTheFile) {
    const UUID you = RememberedVoice::yourID();
    struct Case {
        const char* what;
        std::vector<RememberedVoice> here;
        std::optional<VoiceRecord> agreed; // Dana's, or the user's own voice's
        std::function<VoiceRecord(const EngineHarness&)> fetched;
        std::vector<UUID> after; // the ids in voices.json
        bool goesBack;           // the merge differs from the fetched record: pending and queued
        UUID id = dana;
    };
    const VoiceRecord agreed = agreedDana(agreedAt);
    const RememberedVoice agreedVoice = *agreed.rememberedVoice(dana);
    RememberedVoice renamedHere = agreedVoice;
    renamedHere.name = "Dana Here";
    const Case cases[] = {
        {"new here and never shadowed: appended, nothing sent back",
         {voiceNamed(other, "Other")},
         std::nullopt,
         [&](const EngineHarness& h) { return agreedDana(test::stampThere(h)); },
         {other, dana},
         false},
        {"in the middle of the file: merged and moved to the end",
         {voiceNamed(other, "Other"), agreedVoice, voiceNamed(third, "Third")},
         agreed,
         [&](const EngineHarness& h) {
             VoiceRecord there = agreed;
             there.name = {"Dana There", test::stampThere(h)};
             return there;
         },
         {other, third, dana},
         false},
        {"forgotten there: gone from the file",
         {agreedVoice, voiceNamed(other, "Other")},
         agreed,
         [&](const EngineHarness& h) {
             VoiceRecord there = agreed;
             there.forgotten = {true, test::stampThere(h)};
             return there;
         },
         {other},
         false},
        {"no sample left: gone from the file, though not forgotten",
         {agreedVoice},
         agreed,
         [&](const EngineHarness& h) {
             VoiceRecord there = agreed;
             there.samples.begin()->second = Entry{std::nullopt, test::stampThere(h)};
             return there;
         },
         {},
         false},
        {"the user's own voice named You, without alias or sample: stays out",
         {},
         std::nullopt,
         [&](const EngineHarness& h) {
             VoiceRecord there = agreedDana(test::stampThere(h));
             there.name.value = "  yOU ";
             there.samples.clear();
             return there;
         },
         {},
         false,
         you},
        {"the user's own voice named You with an alias: goes in",
         {},
         std::nullopt,
         [&](const EngineHarness& h) {
             VoiceRecord there = agreedDana(test::stampThere(h));
             there.name.value = "You";
             there.aliases.value = {"Dana"};
             there.samples.clear();
             return there;
         },
         {you},
         false,
         you},
        {"renamed here since the agreed state, the agreed name there: the name here stays and goes out",
         {renamedHere},
         agreed,
         [&](const EngineHarness& h) {
             VoiceRecord there = agreed;
             there.aliases = {{"D."}, test::stampThere(h)};
             return there;
         },
         {dana},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        const LibraryKey key = h.startSyncing();
        const RecordName name = RecordName::voice(c.id);
        h.store.replaceRememberedVoices(c.here);
        if (c.agreed)
            agreeOnShadow(h, c.id, *c.agreed);
        const VoiceRecord fetched = c.fetched(h);
        std::vector<std::set<UUID>> told;
        h.engine->setOnChange([&](const std::set<UUID>& meetings) { told.push_back(meetings); });

        h.engine->handle(SyncEvent::fetched({test::sealedListRecord(key, name, fetched)}, {}));

        const std::vector<RememberedVoice> voices = h.store.readRememberedVoices();
        EXPECT_EQ(test::idsOf(voices), c.after);
        EXPECT_FALSE(h.state.pendingEntry(name)) << "applied, not kept waiting";
        EXPECT_EQ(told, std::vector<std::set<UUID>>{{}});
        const Shadow shadow = *h.state.shadow(name);
        EXPECT_EQ(shadow.systemFields, test::listCloudFields);
        EXPECT_EQ(shadow.agreed, RecordBody::encode(fetched));
        EXPECT_EQ(shadow.pending.has_value(), c.goesBack);
        EXPECT_EQ(test::isQueuedNow(h, name), c.goesBack);
        EXPECT_GT(h.engine->tick(), test::stampThere(h)) << "the clock moved past the fetched stamps";
        if (c.goesBack) {
            const VoiceRecord merged = RecordBody::decode<VoiceRecord>(*shadow.pending);
            EXPECT_EQ(merged.name.value, "Dana Here");
            EXPECT_EQ(merged.aliases, fetched.aliases);
            EXPECT_EQ(voices.back().name, "Dana Here");
            EXPECT_EQ(voices.back().aliases, std::vector<std::string>{"D."});
        }
    }
}

TEST(LibrarySyncVoices, AVoicesFileThatKeepsChangingLeavesTheRecordWaitingUntilItStops) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    const LibraryKey key = h.startSyncing();
    const RecordName name = RecordName::voice(dana);
    h.store.replaceRememberedVoices({voiceNamed(dana, "Dana"), voiceNamed(other, "Other")});
    test::scanFor(h, RecordName::Kind::voice);
    const VoiceRecord agreed = test::acknowledgeStaged<VoiceRecord>(h, name);
    test::acknowledgeStaged<VoiceRecord>(h, RecordName::voice(other));
    const std::optional<Shadow> agreedShadow = h.state.shadow(name);
    VoiceRecord fetched = agreed;
    fetched.aliases = {{"D."}, test::stampThere(h)};

    // Renamed here, so that every attempt stamps the new name; and whenever the engine stamps, between its
    // read of voices.json and its replace, the user renames someone else.
    h.store.replaceRememberedVoices({voiceNamed(dana, "Dana Here"), voiceNamed(other, "Other")});
    int renames = 0;
    h.whenTheClockIsRead = [&] {
        h.store.replaceRememberedVoices(
            {voiceNamed(dana, "Dana Here"), voiceNamed(other, "Other " + std::to_string(++renames))});
    };
    h.engine->handle(SyncEvent::fetched({test::sealedListRecord(key, name, fetched)}, {}));
    h.whenTheClockIsRead = nullptr;

    EXPECT_EQ(test::occurrences(log.text(), "sync: couldn't apply " + name.text() + ", kept to try again: " +
                                                name.text() + " kept changing while it was applied"),
              1u);
    EXPECT_GE(renames, 5);
    EXPECT_EQ(h.store.readRememberedVoices(),
              (std::vector<RememberedVoice>{voiceNamed(dana, "Dana Here"),
                                            voiceNamed(other, "Other " + std::to_string(renames))}))
        << "the file keeps the other writer's content";
    EXPECT_EQ(h.state.shadow(name), agreedShadow) << "no shadow takes the fetched copy as agreed";
    EXPECT_TRUE(h.state.pendingEntry(name));

    std::vector<std::set<UUID>> told;
    h.engine->setOnChange([&](const std::set<UUID>& meetings) { told.push_back(meetings); });
    h.engine->handle(SyncEvent::caughtUp());
    const std::vector<RememberedVoice> voices = h.store.readRememberedVoices();
    EXPECT_EQ(told, std::vector<std::set<UUID>>{{}}) << "applied from waiting, and told";
    ASSERT_EQ(test::idsOf(voices), (std::vector<UUID>{other, dana}));
    EXPECT_EQ(voices.back().name, "Dana Here");
    EXPECT_EQ(voices.back().aliases, std::vector<std::string>{"D."});
    EXPECT_EQ(voices.front().name, "Other " + std::to_string(renames));
    EXPECT_FALSE(h.state.pendingEntry(name));
    EXPECT_EQ(h.state.shadow(name)->agreed, RecordBody::encode(fetched));
    EXPECT_EQ(test::pendingRecord<VoiceRecord>(h, name)->name.value, "Dana Here");
}

// What one engine's scan queued of voices and words, built as its transport would send them and fetched by
// the other; the sender's shadows take them as agreed, as the send results would. Answers how many went.
std::size_t deliverVoicesAndWords(EngineHarness& from, EngineHarness& to) {
    from.engine->scan();
    std::vector<SyncRecord> records;
    for (const RecordName& name : from.takeQueued()) {
        if (name.kind() != RecordName::Kind::voice && name.kind() != RecordName::Kind::word)
            continue;
        std::optional<SyncRecord> record = from.engine->outgoingRecord(name);
        if (!record)
            continue;
        record->systemFields = test::listCloudFields;
        records.push_back(*record);
        const std::vector<std::uint8_t> sent = from.engine->open(*record);
        from.state.saveShadow(Shadow{test::listCloudFields, sent, std::nullopt}, name);
    }
    if (!records.empty())
        to.engine->handle(SyncEvent::fetched(records, {}));
    return records.size();
}

TEST(LibrarySyncVoices, AVoiceAndAWordOfOneComputerReachTheOtherAndItsChangesComeBack) {
    EngineHarness a;
    const LibraryKey key = a.startSyncing();
    EngineHarness b;
    b.startSyncing(key);
    RememberedVoice voice = voiceNamed(dana, "Dana");
    voice.samples.push_back(test::voiceSample(meetingB, "spk-2", 700'000'050));
    a.store.replaceRememberedVoices({voice});
    a.store.addVocabularyWords({"Corvanel"});

    EXPECT_EQ(deliverVoicesAndWords(a, b), 2u);
    EXPECT_EQ(b.store.readRememberedVoices(), a.store.readRememberedVoices());
    EXPECT_EQ(b.store.readVocabularyWords(), a.store.readVocabularyWords());
    EXPECT_EQ(deliverVoicesAndWords(b, a), 0u) << "taken as they came: nothing goes back";

    // The other computer renames the voice, forgets one of its samples and removes the word.
    voice.name = "Dana Scully";
    voice.renamed = Date{700'000'500};
    voice.samples.pop_back();
    b.store.replaceRememberedVoices({voice});
    b.store.replaceVocabularyWords({});
    EXPECT_EQ(deliverVoicesAndWords(b, a), 2u);
    EXPECT_EQ(a.store.readRememberedVoices(), std::vector<RememberedVoice>{voice});
    EXPECT_TRUE(a.store.readVocabularyWords().empty());
    EXPECT_EQ(deliverVoicesAndWords(a, b), 0u);
    EXPECT_TRUE(a.state.pendingEntries().empty());
    EXPECT_TRUE(b.state.pendingEntries().empty());
}

TEST(LibrarySyncVoices, TheTransportGetsRecordsAsBuiltNowAndNoneWhileAFileIsDamaged) {
    EngineHarness h;
    h.startSyncing();
    h.store.addVocabularyWords({"Corvanel"});
    const Vocabulary::Word word = h.store.readVocabularyWords().front();
    h.store.replaceRememberedVoices({voiceNamed(dana, "Dana")});
    for (const RecordName& name : {RecordName::voice(dana), RecordName::word(word.id)}) {
        SCOPED_TRACE(name.text());
        std::optional<SyncRecord> outgoing = h.engine->outgoingRecord(name);
        ASSERT_TRUE(outgoing);
        const std::vector<std::uint8_t> plain = h.engine->open(*outgoing);
        if (name.kind() == RecordName::Kind::voice)
            EXPECT_EQ(RecordBody::decode<VoiceRecord>(plain).rememberedVoice(dana), voiceNamed(dana, "Dana"));
        else
            EXPECT_EQ(RecordBody::decode<WordRecord>(plain).word(word.id), word);
    }

    AtomicFile::write(h.store.rootDirectory() / "voices.json", std::string_view("[1"));
    AtomicFile::write(h.store.rootDirectory() / "vocabulary.json", std::string_view("[1"));
    EXPECT_EQ(h.engine->outgoingRecord(RecordName::voice(dana)), std::nullopt);
    EXPECT_EQ(h.engine->outgoingRecord(RecordName::word(word.id)), std::nullopt);
}

} // namespace corvanel::voicesInSync
