#include "CorvanelSync/Tests/Engine/VoiceSyncTestSupport.h"

#include "CorvanelCore/Tests/Search/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>

// A namespace of its own: the test build compiles neighbouring files as one.
namespace corvanel::vocabularyInSync {

using test::EngineHarness;
using Shadow = SyncStateStore::Shadow;

const UUID acme = *UUID::parse("C0000000-0000-4000-8000-0000000000C1");
const UUID corvanelWord = *UUID::parse("C0000000-0000-4000-8000-0000000000C2");
const HybridTimestamp agreedAt{1'000, 0, test::otherComputer};

const Vocabulary::Word acmeWord{acme, "Acme", Date{700'000'000}};
const Vocabulary::Word corvanelWordHere{corvanelWord, "Corvanel", Date{700'000'100}};

void agreeOnWord(EngineHarness& h, const UUID& id, const WordRecord& record) {
    h.state.saveShadow(Shadow{test::listCloudFields, RecordBody::encode(record), std::nullopt},
                       RecordName::word(id));
}

TEST(LibrarySyncVocabulary, AScanSendsAddedAndRemovedWordsUntilAgreedAndStampsOnlyChanges) {
    EngineHarness h;
    h.startSyncing();
    const RecordName name = RecordName::word(acme);
    h.store.replaceVocabularyWords({acmeWord});

    EXPECT_EQ(test::scanFor(h, RecordName::Kind::word), std::vector<RecordName>{name}) << "new here";
    const WordRecord added = test::acknowledgeStaged<WordRecord>(h, name);
    EXPECT_FALSE(added.removed.value);
    EXPECT_EQ(added.word(acme), acmeWord);
    EXPECT_TRUE(test::scanFor(h, RecordName::Kind::word).empty()) << "unchanged";
    EXPECT_EQ(h.engine->wordRecord(acme), added) << "same stamp";

    h.store.replaceVocabularyWords({});
    EXPECT_EQ(test::scanFor(h, RecordName::Kind::word), std::vector<RecordName>{name});
    const WordRecord removed = *test::pendingRecord<WordRecord>(h, name);
    EXPECT_TRUE(removed.removed.value);
    EXPECT_GT(removed.removed.at, added.removed.at);
    EXPECT_EQ(test::scanFor(h, RecordName::Kind::word), std::vector<RecordName>{name})
        << "until acknowledged";
    EXPECT_EQ(test::pendingRecord<WordRecord>(h, name), removed) << "with the stamp of the removal";
    test::acknowledgeStaged<WordRecord>(h, name);
    EXPECT_TRUE(test::scanFor(h, RecordName::Kind::word).empty());
    EXPECT_EQ(h.engine->wordRecord(acme), removed) << "removed and still gone: no new stamp";
}

TEST(LibrarySyncVocabulary, WithoutAFileShadowedWordsGoRemovedAndAnUnreadableFileSendsNothing) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    h.startSyncing();
    agreeOnWord(h, acme, WordRecord("Acme", Date{700'000'000}, {false, agreedAt}));
    const WordRecord removedBefore("Corvanel", Date{700'000'100}, {true, agreedAt});
    agreeOnWord(h, corvanelWord, removedBefore);

    EXPECT_EQ(test::scanFor(h, RecordName::Kind::word), std::vector<RecordName>{RecordName::word(acme)});
    EXPECT_TRUE(test::pendingRecord<WordRecord>(h, RecordName::word(acme))->removed.value);
    EXPECT_EQ(h.engine->wordRecord(corvanelWord), removedBefore);
    EXPECT_FALSE(log.contains("vocabulary.json"));

    // Not a damaged file: nothing to rebuild, and nothing of it goes.
    std::filesystem::create_directory(h.store.rootDirectory() / "vocabulary.json");
    EXPECT_EQ(h.engine->wordRecord(acme), std::nullopt);
    EXPECT_EQ(h.engine->outgoingRecord(RecordName::word(acme)), std::nullopt);
    EXPECT_TRUE(h.engine->queueVocabularyChanges().empty());
}

TEST(LibrarySyncVocabulary, AFetchedWordIsMergedIntoTheFile) {
    struct Case {
        const char* what;
        std::vector<Vocabulary::Word> here;
        std::optional<WordRecord> agreed;
        std::optional<WordRecord> pending; // staged by an earlier scan
        std::function<WordRecord(const EngineHarness&)> fetched;
        std::vector<Vocabulary::Word> after;
        bool goesBack;
    };
    const WordRecord agreed("Acme", Date{700'000'000}, {false, agreedAt});
    const WordRecord removedBefore("Acme", Date{700'000'000}, {true, {2'000, 0, UUID()}});
    const Case cases[] = {
        {"removed there, untouched here: removed, nothing sent back",
         {acmeWord, corvanelWordHere},
         agreed,
         std::nullopt,
         [&](const EngineHarness& h) {
             return WordRecord("Acme", acmeWord.added, {true, test::stampThere(h)});
         },
         {corvanelWordHere},
         false},
        {"removed here, unchanged there: stays removed and goes out",
         {corvanelWordHere},
         agreed,
         std::nullopt,
         [&](const EngineHarness&) { return agreed; },
         {corvanelWordHere},
         true},
        {"removed here, then added again there: back at the end",
         {corvanelWordHere},
         agreed,
         removedBefore,
         [&](const EngineHarness& h) {
             return WordRecord("Acme", acmeWord.added, {false, test::stampThere(h)});
         },
         {corvanelWordHere, acmeWord},
         false},
        {"never here: appended",
         {corvanelWordHere},
         std::nullopt,
         std::nullopt,
         [&](const EngineHarness& h) {
             return WordRecord("Acme", acmeWord.added, {false, test::stampThere(h)});
         },
         {corvanelWordHere, acmeWord},
         false},
        {"never here and removed there: not added",
         {corvanelWordHere},
         std::nullopt,
         std::nullopt,
         [&](const EngineHarness& h) {
             return WordRecord("Acme", acmeWord.added, {true, test::stampThere(h)});
         },
         {corvanelWordHere},
         false},
        {"a new text there: taken with its date, and moved to the end",
         {acmeWord, corvanelWordHere},
         agreed,
         std::nullopt,
         [&](const EngineHarness&) { return WordRecord("ACME Corp", Date{700'000'200}, agreed.removed); },
         {corvanelWordHere, Vocabulary::Word{acme, "ACME Corp", Date{700'000'200}}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        const LibraryKey key = h.startSyncing();
        const RecordName name = RecordName::word(acme);
        h.store.replaceVocabularyWords(c.here);
        if (c.agreed || c.pending) {
            h.state.saveShadow(
                Shadow{test::listCloudFields,
                       c.agreed ? std::optional(RecordBody::encode(*c.agreed)) : std::nullopt,
                       c.pending ? std::optional(RecordBody::encode(*c.pending)) : std::nullopt},
                name);
        }
        const WordRecord fetched = c.fetched(h);
        std::vector<std::set<UUID>> told;
        h.engine->setOnChange([&](const std::set<UUID>& meetings) { told.push_back(meetings); });

        h.engine->handle(SyncEvent::fetched({test::sealedListRecord(key, name, fetched)}, {}));

        EXPECT_EQ(h.store.readVocabularyWords(), c.after);
        EXPECT_FALSE(h.state.pendingEntry(name)) << "applied, not kept waiting";
        EXPECT_EQ(told, std::vector<std::set<UUID>>{{}});
        const Shadow shadow = *h.state.shadow(name);
        EXPECT_EQ(shadow.systemFields, test::listCloudFields);
        EXPECT_EQ(shadow.agreed, RecordBody::encode(fetched));
        EXPECT_EQ(shadow.pending.has_value(), c.goesBack);
        EXPECT_EQ(test::isQueuedNow(h, name), c.goesBack);
        if (c.goesBack) {
            const WordRecord merged = RecordBody::decode<WordRecord>(*shadow.pending);
            EXPECT_TRUE(merged.removed.value);
            EXPECT_GT(merged.removed.at, fetched.removed.at)
                << "stamped after the clock took the fetched stamp";
        }
    }
}

TEST(LibrarySyncVocabulary, AVocabularyThatKeepsChangingLeavesTheRecordWaitingUntilItStops) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    const LibraryKey key = h.startSyncing();
    const RecordName name = RecordName::word(acme);
    agreeOnWord(h, acme, WordRecord("Acme", acmeWord.added, {false, agreedAt}));
    const std::optional<Shadow> agreedShadow = h.state.shadow(name);
    const WordRecord fetched("ACME", acmeWord.added, {false, agreedAt});

    // Removed here, so that every attempt stamps the removal; and whenever the engine stamps, between its
    // read of vocabulary.json and its replace, the user adds a word.
    h.store.replaceVocabularyWords({corvanelWordHere});
    int additions = 0;
    h.whenTheClockIsRead = [&] { h.store.addVocabularyWords({"Extra " + std::to_string(++additions)}); };
    h.engine->handle(SyncEvent::fetched({test::sealedListRecord(key, name, fetched)}, {}));
    h.whenTheClockIsRead = nullptr;

    EXPECT_EQ(test::occurrences(log.text(), "sync: couldn't apply " + name.text() + ", kept to try again: " +
                                                name.text() + " kept changing while it was applied"),
              1u);
    EXPECT_GE(additions, 5);
    const std::vector<Vocabulary::Word> kept = h.store.readVocabularyWords();
    ASSERT_EQ(kept.size(), 1u + additions) << "the file keeps the other writer's words";
    EXPECT_EQ(kept.back().text, "Extra " + std::to_string(additions));
    EXPECT_EQ(h.state.shadow(name), agreedShadow) << "no shadow takes the fetched copy as agreed";
    EXPECT_TRUE(h.state.pendingEntry(name));

    std::vector<std::set<UUID>> told;
    h.engine->setOnChange([&](const std::set<UUID>& meetings) { told.push_back(meetings); });
    h.engine->handle(SyncEvent::caughtUp());
    EXPECT_EQ(h.store.readVocabularyWords(), kept) << "the removal here stands";
    EXPECT_EQ(told, std::vector<std::set<UUID>>{{}}) << "applied from waiting, and told";
    EXPECT_FALSE(h.state.pendingEntry(name));
    EXPECT_EQ(h.state.shadow(name)->agreed, RecordBody::encode(fetched));
    EXPECT_TRUE(test::pendingRecord<WordRecord>(h, name)->removed.value);
    EXPECT_TRUE(test::isQueuedNow(h, name));
}

} // namespace corvanel::vocabularyInSync
