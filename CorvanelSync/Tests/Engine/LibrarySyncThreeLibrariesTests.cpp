#include "CorvanelSync/Tests/Engine/VoiceSyncTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

// A namespace of its own: the test build compiles neighbouring files as one.
namespace corvanel::threeLibraries {

// One computer of the user: its own library, sync folder and engine, on the cloud the others share, with
// a wall clock of its own that moves only when the test moves it.
struct Computer {
    test::TemporaryFolder folder;
    MeetingStore store{folder.path()};
    SyncStateStore state{folder.path()};
    InMemoryLibraryKeyStore keys;
    std::shared_ptr<FakeCloudServer> server;
    const bool automatic;
    const std::string hardware;
    std::atomic<double> seconds;
    std::unique_ptr<FakeMediaTransport> media;
    std::shared_ptr<FakeSyncTransport> transport;
    std::shared_ptr<LibrarySync> engine;

    // With `device`, it takes the identity of a computer that was there before.
    Computer(std::shared_ptr<FakeCloudServer> cloud, const LibraryKey& key, std::string hardwareID, double clock,
             bool syncsOnItsOwn = true, std::optional<SyncStateStore::Identity> device = std::nullopt)
        : server(std::move(cloud)), automatic(syncsOnItsOwn), hardware(std::move(hardwareID)), seconds(clock),
          media(std::make_unique<FakeMediaTransport>(server)) {
        keys.save(key, true);
        SyncStateStore::Identity identity = device ? *device : state.identity(hardware);
        identity.isEnabled = true;
        identity.keyID = key.id();
        state.saveIdentity(identity);
        auto verifier = key.verifier();
        const KeyRecord record(key.id(), {verifier.begin(), verifier.end()}, std::vector<std::uint8_t>(40, 7),
                               Date{729'000'000});
        state.saveCachedRecord(RecordBody::encode(record), RecordName::key());
        // The key record is agreed already, so that every kind may go.
        state.saveShadow(SyncStateStore::Shadow{std::vector<std::uint8_t>{1}, RecordBody::encode(record), std::nullopt},
                         RecordName::key());
        open();
    }
    ~Computer() { transport->stop(); }

    // As the application at launch: a new engine and transport on what the sync folder kept.
    void open() {
        if (transport)
            transport->stop();
        transport = std::make_shared<FakeSyncTransport>(server, "user", state.transportState(), automatic);
        engine = std::make_shared<LibrarySync>(store, state, keys, *transport, media.get(), LibrarySync::Role::mac,
                                               hardware, std::nullopt, "Computer " + hardware, "Linux", "1.0",
                                               [this] { return Date{seconds.load()}; });
        engine->start();
        transport->start(engine, state.transportState());
    }
    Date now() const { return Date{seconds.load()}; }

    std::map<UUID, std::string> titles() {
        std::map<UUID, std::string> titles;
        for (const Meeting& meeting : store.allMeetings())
            titles.emplace(meeting.id, meeting.title);
        return titles;
    }
};

// Every record of the cloud by name, with the version it is at.
std::map<std::string, std::int64_t> versions(const FakeCloudServer& server) {
    std::map<std::string, std::int64_t> versions;
    for (const auto& [name, record] : server.records())
        versions.emplace(name.text(), FakeCloudServer::tag(record.systemFields).value_or(0));
    return versions;
}

// Waits until no computer syncs on its own and a whole round changed nothing in the cloud.
void settle(const std::vector<Computer*>& computers) {
    const std::shared_ptr<FakeCloudServer>& server = computers.front()->server;
    for (int round = 0; round < 200; ++round) {
        const auto before = versions(*server);
        bool ran = false;
        for (Computer* computer : computers) {
            if (computer->transport->isSyncingOnItsOwn()) {
                ran = true;
                computer->transport->settle();
            }
        }
        if (!ran && versions(*server) == before)
            return;
    }
    FAIL() << "the computers never settled";
}

struct ThreeComputers {
    LibraryKey key = LibraryKey::generate();
    std::shared_ptr<FakeCloudServer> server = std::make_shared<FakeCloudServer>();
    Computer a{server, key, "hardware-a", 729'100'000};
    Computer b{server, key, "hardware-b", 729'100'000};
    // Its clock runs ahead: its changes carry the latest stamps.
    Computer c{server, key, "hardware-c", 729'101'000};
    std::vector<Computer*> all{&a, &b, &c};

    void settle() { threeLibraries::settle(all); }
};

TEST(LibrarySyncThreeLibraries, ThreeComputersEndWithOneLibrary) {
    ThreeComputers three;
    Computer& a = three.a;
    Computer& b = three.b;
    Computer& c = three.c;
    three.settle();

    // A first sync of a library of 200 meetings, then scans that find nothing to send.
    std::vector<UUID> meetings;
    for (int index = 0; index < 200; ++index) {
        const bool full = index % 20 == 0;
        meetings.push_back(test::addMeeting(a.store, "Meeting " + std::to_string(index),
                                            {.transcript = full, .voiceprints = full, .activity = full})
                               .first.id);
    }
    a.engine->scan();
    three.settle();
    for (Computer* computer : {&b, &c}) {
        EXPECT_EQ(computer->titles(), a.titles());
        for (const UUID& id : {meetings[0], meetings[20]}) {
            ASSERT_TRUE(computer->store.transcript(id));
            EXPECT_EQ(computer->store.transcript(id)->utterances, a.store.transcript(id)->utterances);
            EXPECT_EQ(computer->store.speakerActivity(computer->store.meeting(id)), test::smallActivity());
        }
    }
    const auto agreed = versions(*three.server);
    for (Computer* computer : three.all)
        computer->engine->scan();
    three.settle();
    const auto after = versions(*three.server);
    for (const auto& [name, version] : after)
        EXPECT_EQ(version, agreed.contains(name) ? agreed.at(name) : 0) << name << " went again";

    // B and C rename one meeting at once; C's save gets in first and B's is refused as a conflict.
    const UUID renamed = meetings[1];
    const RecordName renamedName = RecordName::meeting(renamed);
    const auto tagBefore = FakeCloudServer::tag(three.server->record(renamedName)->systemFields);
    b.store.rename(renamed, "Renamed on B");
    c.store.rename(renamed, "Renamed on C");
    b.transport->onNextSend([&] {
        c.engine->scan();
        c.transport->settle();
    });
    b.engine->scan();
    three.settle();
    for (Computer* computer : three.all)
        EXPECT_EQ(computer->store.meeting(renamed).title, "Renamed on C") << computer->hardware;
    EXPECT_EQ(FakeCloudServer::tag(three.server->record(renamedName)->systemFields), *tagBefore + 1)
        << "B's save never got through";

    // A deletes a meeting for good: its tombstone removes it everywhere.
    const UUID deleted = meetings[20];
    a.store.setDeleted(deleted, LibrarySync::tombstoneDate);
    a.engine->scan();
    three.settle();
    a.engine->runHousekeeping(a.now());
    three.settle();
    for (Computer* computer : three.all) {
        EXPECT_FALSE(std::filesystem::exists(computer->store.directory(deleted))) << computer->hardware;
        EXPECT_FALSE(computer->titles().contains(deleted));
    }
    EXPECT_TRUE(three.server->record(RecordName::meeting(deleted)));
    EXPECT_FALSE(three.server->record(RecordName::activity(deleted)));

    // A meeting 31 days in Recently Deleted, restored on A just before its tombstone went: it stays.
    const UUID restored = meetings[40];
    a.store.setDeleted(restored, a.now().addingTimeInterval(-31 * 86'400));
    a.engine->scan();
    three.settle();
    EXPECT_TRUE(b.store.meeting(restored).deletedAt);
    a.transport->onNextSend([&] {
        a.store.setDeleted(restored, std::nullopt);
        a.engine->scan();
    });
    a.engine->runHousekeeping(a.now());
    three.settle();
    for (Computer* computer : three.all) {
        ASSERT_TRUE(computer->titles().contains(restored)) << computer->hardware;
        EXPECT_EQ(computer->store.meeting(restored).deletedAt, std::nullopt) << computer->hardware;
    }
    EXPECT_TRUE(a.state.purging().empty());
    EXPECT_FALSE(a.engine->agreedMeetingRecord(restored)->isTombstone);
    EXPECT_EQ(b.titles(), a.titles());
    EXPECT_EQ(c.titles(), a.titles());
}

std::vector<RememberedVoice> voicesByID(MeetingStore& store) {
    std::vector<RememberedVoice> voices = store.rememberedVoices();
    std::sort(voices.begin(), voices.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return voices;
}

std::vector<std::string> wordsOf(MeetingStore& store) {
    std::vector<std::string> words;
    for (const Vocabulary::Word& word : store.vocabularyWords())
        words.push_back(word.text);
    std::sort(words.begin(), words.end());
    return words;
}

TEST(LibrarySyncThreeLibraries, VoicesAndWordsChangedEverywhereAtOnceEndEqual) {
    ThreeComputers three;
    Computer& a = three.a;
    Computer& b = three.b;
    Computer& c = three.c;
    const UUID meeting = UUID::random();
    const UUID dana = UUID::random(), eve = UUID::random(), finn = UUID::random();
    auto voice = [&](const UUID& id, const std::string& name, const std::string& speaker) {
        return RememberedVoice{.id = id, .name = name, .samples = {test::voiceSample(meeting, speaker, 700'000'000)}};
    };
    a.store.replaceRememberedVoices({voice(dana, "Dana", "spk-1"), voice(eve, "Eve", "spk-2"), voice(finn, "Finn", "spk-3")});
    a.store.addVocabularyWords({"alpha", "beta"});
    a.engine->scan();
    three.settle();
    for (Computer* computer : {&b, &c}) {
        EXPECT_EQ(voicesByID(computer->store), voicesByID(a.store));
        EXPECT_EQ(wordsOf(computer->store), (std::vector<std::string>{"alpha", "beta"}));
    }

    // Each changes something of its own before it hears of the others' changes.
    a.store.renameVoice(dana, "Dana Scully", "Dana");
    a.store.addVocabularyWords({"gamma"});
    b.store.forgetVoice(eve);
    b.store.removeVocabularyWord("alpha");
    std::vector<RememberedVoice> voices = c.store.rememberedVoices();
    for (RememberedVoice& each : voices)
        if (each.id == finn)
            each.samples.push_back(test::voiceSample(UUID::random(), "spk-9", 700'000'100));
    c.store.replaceRememberedVoices(voices);
    c.store.addVocabularyWords({"delta"});
    for (Computer* computer : three.all)
        computer->engine->scan();
    three.settle();

    const std::vector<RememberedVoice> expected = voicesByID(a.store);
    EXPECT_EQ(voicesByID(b.store), expected);
    EXPECT_EQ(voicesByID(c.store), expected);
    std::map<UUID, RememberedVoice> byID;
    for (const RememberedVoice& each : expected)
        byID.emplace(each.id, each);
    EXPECT_FALSE(byID.contains(eve));
    ASSERT_TRUE(byID.contains(dana) && byID.contains(finn));
    EXPECT_EQ(byID.at(dana).name, "Dana Scully");
    EXPECT_EQ(byID.at(finn).samples.size(), 2u);
    for (Computer* computer : three.all)
        EXPECT_EQ(wordsOf(computer->store), (std::vector<std::string>{"beta", "delta", "gamma"})) << computer->hardware;
}

// What of a library sync carries, meeting by meeting.
struct LibraryContents {
    std::map<UUID, std::string> titles;
    std::map<UUID, std::optional<TranscriptDocument>> transcripts;
    std::map<UUID, std::optional<SpeakerActivity>> activity;
    std::map<UUID, VoiceprintMap> voiceprints;
    bool operator==(const LibraryContents&) const = default;
};

// In a form a failure can show.
std::string summaryOf(const LibraryContents& contents) {
    std::string summary;
    for (const auto& [id, title] : contents.titles) {
        summary += title + ": ";
        const auto& transcript = contents.transcripts.at(id);
        summary += transcript ? std::to_string(transcript->utterances.size()) + " lines" : "no transcript";
        summary += contents.activity.at(id) ? ", activity" : ", no activity";
        summary += ", " + std::to_string(contents.voiceprints.at(id).size()) + " voiceprints\n";
    }
    return summary;
}

LibraryContents contentsOf(MeetingStore& store) {
    LibraryContents contents;
    for (const Meeting& meeting : store.allMeetings()) {
        contents.titles.emplace(meeting.id, meeting.title);
        contents.transcripts.emplace(meeting.id, store.transcript(meeting.id));
        contents.activity.emplace(meeting.id, store.speakerActivity(meeting));
        contents.voiceprints.emplace(meeting.id, store.voiceprints(meeting));
    }
    return contents;
}

// One sync by hand, as the application's would go: fetch, scan, send, fetch. A failing step leaves the
// rest to the next sync.
void syncOnce(Computer& computer) {
    try {
        computer.transport->fetchChanges();
        computer.engine->scan();
        computer.transport->sendChanges();
        computer.transport->fetchChanges();
    } catch (const std::exception&) {
    }
}

// Whether the sync folder of the computer still takes writes.
bool takesWrites(SyncStateStore& state) {
    const RecordName probe = RecordName::device(UUID::random());
    try {
        state.saveShadow(SyncStateStore::Shadow{}, probe);
    } catch (const std::exception&) {
        return false;
    }
    state.removeShadow(probe);
    return true;
}

TEST(LibrarySyncThreeLibraries, ASyncCutShortByAFullDiskAtAnyWriteLosesNothing) {
    const LibraryKey key = LibraryKey::generate();
    auto server = std::make_shared<FakeCloudServer>();
    Computer a(server, key, "hardware-a", 729'100'000, false);
    auto [full, generation] = test::addMeeting(a.store, "Planning", {.voiceprints = true, .activity = true});
    test::addMeeting(a.store, "Standup", {.transcript = false});
    syncOnce(a);
    syncOnce(a);
    const LibraryContents library = contentsOf(a.store);
    ASSERT_TRUE(library.transcripts.at(full.id));

    // Every B is the same computer, so that the cloud does not fill with new devices' records.
    std::optional<SyncStateStore::Identity> identityOfB;
    bool metAFault = true;
    for (std::int64_t writes = 0; metAFault && writes < 300; ++writes) {
        SCOPED_TRACE("writes left: " + std::to_string(writes));
        Computer b(server, key, "hardware-b", 729'100'500, false, identityOfB);
        identityOfB = b.engine->loadIdentity();
        b.state.setWritesLeft(writes);
        syncOnce(b);
        metAFault = !takesWrites(b.state);
        b.state.setWritesLeft(std::nullopt);

        // Whatever was written reads; nothing of the library is half there.
        const MeetingStore::MeetingsOnDisk onDisk = b.store.meetingsOnDisk();
        EXPECT_EQ(onDisk.folders.size(), onDisk.meetings.size());
        for (const Meeting& meeting : onDisk.meetings)
            if (std::filesystem::exists(b.store.transcriptURL(meeting.id))) {
                EXPECT_TRUE(b.store.transcript(meeting.id));
            }

        // The next launch, with room on the disk again, brings the rest.
        b.open();
        syncOnce(b);
        EXPECT_EQ(summaryOf(contentsOf(b.store)), summaryOf(library));
        EXPECT_TRUE(contentsOf(b.store) == library);
        if (HasFailure())
            break;
    }
    EXPECT_FALSE(metAFault) << "a sync needs more than 300 writes";
    // Nothing B sent on the way changed the library.
    syncOnce(a);
    EXPECT_TRUE(contentsOf(a.store) == library);
}

TEST(LibrarySyncThreeLibraries, AChangeSentWhileTheDiskFillsArrivesAtTheNextLaunch) {
    const LibraryKey key = LibraryKey::generate();
    auto server = std::make_shared<FakeCloudServer>();
    Computer a(server, key, "hardware-a", 729'100'000, false);
    auto [renamed, generation] = test::addMeeting(a.store, "Planning", {.activity = true});
    syncOnce(a);
    Computer b(server, key, "hardware-b", 729'100'500, false);
    syncOnce(b);

    // Each launch of B changes the library and syncs with room for one write more than the last.
    bool metAFault = true;
    for (std::int64_t writes = 0; metAFault && writes < 300; ++writes) {
        SCOPED_TRACE("writes left: " + std::to_string(writes));
        b.seconds = b.seconds.load() + 1;
        const std::string title = "Renamed " + std::to_string(writes);
        b.store.rename(renamed.id, title);
        b.store.addVocabularyWords({"word " + std::to_string(writes)});
        b.state.setWritesLeft(writes);
        syncOnce(b);
        metAFault = !takesWrites(b.state);
        b.state.setWritesLeft(std::nullopt);

        b.open();
        syncOnce(b);
        syncOnce(a);
        EXPECT_EQ(a.store.meeting(renamed.id).title, title);
        EXPECT_EQ(wordsOf(a.store), wordsOf(b.store));
        EXPECT_EQ(summaryOf(contentsOf(b.store)), summaryOf(contentsOf(a.store)));
        EXPECT_TRUE(contentsOf(b.store) == contentsOf(a.store));
        if (HasFailure())
            break;
    }
    EXPECT_FALSE(metAFault) << "a sync needs more than 300 writes";
}

} // namespace corvanel::threeLibraries
