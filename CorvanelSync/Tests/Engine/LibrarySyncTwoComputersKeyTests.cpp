#include "CorvanelSync/Tests/Engine/EngineTestSupport.h"

#include "CorvanelSync/Encryption/SealedPayload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace corvanel {
namespace {

using Status = LibrarySync::Status;

// One computer of the user on a cloud it shares with others, with sync off at first.
struct Computer {
    test::TemporaryFolder folder;
    MeetingStore store{folder.path()};
    SyncStateStore state{folder.path()};
    std::shared_ptr<FakeSyncTransport> transport;
    std::shared_ptr<LibrarySync> engine;
    std::atomic<double> seconds{729'000'000};

    Computer(const std::shared_ptr<FakeCloudServer>& server, LibraryKeyStore& keys, const std::string& hardware)
        : transport(std::make_shared<FakeSyncTransport>(server, "user", std::nullopt, false)) {
        engine = std::make_shared<LibrarySync>(store, state, keys, *transport, nullptr, LibrarySync::Role::mac, hardware,
                                               std::nullopt, hardware, "Linux", "1.0", [this] {
                                                   seconds = seconds.load() + 0.5;
                                                   return Date{seconds.load()};
                                               });
        transport->start(engine, std::nullopt);
        engine->start();
    }
    ~Computer() { transport->stop(); }

    UUID addMeeting(const std::string& title) {
        return test::addMeeting(store, title, {.voiceprints = true, .activity = true}).first.id;
    }
    std::optional<std::vector<Utterance>> lines(const UUID& meeting) {
        std::optional<TranscriptDocument> transcript = store.transcript(meeting);
        if (!transcript)
            return std::nullopt;
        return transcript->utterances;
    }
    // One round of what the application does: a scan, a send and a fetch.
    void sync() {
        engine->scan();
        transport->sendChanges();
        transport->fetchChanges();
    }
    std::map<UUID, std::string> titles() {
        std::map<UUID, std::string> titles;
        for (const Meeting& meeting : store.allMeetings())
            titles[meeting.id] = meeting.title;
        return titles;
    }
};

std::optional<UUID> keyInTheCloud(FakeCloudServer& server) {
    std::optional<SyncRecord> stored = server.record(RecordName::key());
    if (!stored)
        return std::nullopt;
    return RecordBody::decode<KeyRecord>(stored->body).keyID;
}

std::optional<UUID> sealingKey(LibrarySync& engine) {
    try {
        return SealedPayload::keyID(engine.seal(std::vector<std::uint8_t>{1}, RecordName::key()));
    } catch (const LibrarySync::SyncError&) {
        return std::nullopt;
    }
}

// Both turn on at once on an empty cloud: each catches up with no key record and makes a key. B's record
// is on its way when A's wins, and the cloud refuses it as a conflict with A's.
TEST(LibrarySyncTwoComputersKeys, TwoComputersTurnedOnAtOnceEndWithOneKeyAndEqualLibraries) {
    for (bool sharedKeyStore : {true, false}) {
        SCOPED_TRACE(sharedKeyStore ? "one keyring for both" : "a keyring each");
        auto server = std::make_shared<FakeCloudServer>();
        InMemoryLibraryKeyStore keysOfA, keysOfB;
        Computer a(server, keysOfA, "computer-a");
        Computer b(server, sharedKeyStore ? keysOfA : keysOfB, "computer-b");
        const UUID planning = a.addMeeting("Planning");
        const UUID review = b.addMeeting("Review");

        std::optional<RecoveryKey> recoveryOfA;
        b.transport->onNextSend([&] { recoveryOfA = a.engine->turnOn(); });
        const std::optional<RecoveryKey> recoveryOfB = b.engine->turnOn();

        ASSERT_TRUE(recoveryOfA);
        EXPECT_FALSE(recoveryOfB) << "the loser's recovery key opens nothing";
        EXPECT_FALSE(b.engine->takeRecoveryToShow());
        const std::optional<UUID> winner = keyInTheCloud(*server);
        ASSERT_TRUE(winner);
        EXPECT_EQ(sealingKey(*a.engine), winner);
        if (sharedKeyStore) {
            EXPECT_EQ(b.engine->status(), Status::on);
            EXPECT_EQ(sealingKey(*b.engine), winner);
        } else {
            EXPECT_EQ(b.engine->status(), Status::locked);
            EXPECT_FALSE(sealingKey(*b.engine));
            b.engine->unlockWithRecoveryKey(*recoveryOfA);
            EXPECT_EQ(sealingKey(*b.engine), winner);
            EXPECT_EQ(b.engine->status(), Status::on);
        }

        for (int round = 0; round < 3; ++round) {
            a.sync();
            b.sync();
        }
        EXPECT_EQ(a.titles(), (std::map<UUID, std::string>{{planning, "Planning"}, {review, "Review"}}));
        EXPECT_EQ(b.titles(), a.titles());
        for (const UUID& meeting : {planning, review}) {
            EXPECT_TRUE(a.lines(meeting));
            EXPECT_EQ(b.lines(meeting), a.lines(meeting));
            EXPECT_EQ(b.store.speakerActivity(b.store.meeting(meeting)), test::smallActivity());
            EXPECT_EQ(a.store.speakerActivity(a.store.meeting(meeting)), test::smallActivity());
        }
        EXPECT_EQ(keyInTheCloud(*server), winner);
        EXPECT_TRUE(a.state.pendingEntries().empty());
        EXPECT_TRUE(b.state.pendingEntries().empty());
    }
}

TEST(LibrarySyncTwoComputersKeys, AComputerWithoutTheKeyWaitsLockedUntilTheRecoveryKeyIsTyped) {
    auto server = std::make_shared<FakeCloudServer>();
    InMemoryLibraryKeyStore keysOfA, keysOfB;
    Computer a(server, keysOfA, "computer-a");
    const UUID planning = a.addMeeting("Planning");
    const std::optional<RecoveryKey> recovery = a.engine->turnOn();
    ASSERT_TRUE(recovery);
    a.sync();
    a.sync();

    Computer b(server, keysOfB, "computer-b");
    EXPECT_FALSE(b.engine->turnOn());
    EXPECT_EQ(b.engine->status(), Status::locked);
    EXPECT_TRUE(b.engine->hasKeyRecord());
    EXPECT_FALSE(keysOfB.key(*keyInTheCloud(*server))) << "no second key was made";
    EXPECT_EQ(b.state.pendingEntries().size(), 5u) << "A's meeting, transcript, voiceprints, activity and device wait";
    EXPECT_TRUE(b.store.allMeetings().empty());
    // Refreshing while locked changes nothing until the key is there.
    b.engine->adoptLibraryKey();
    EXPECT_EQ(b.engine->status(), Status::locked);

    std::vector<std::set<UUID>> told;
    b.engine->setOnChange([&](const std::set<UUID>& meetings) { told.push_back(meetings); });
    b.engine->unlockWithRecoveryKey(*recovery);

    EXPECT_EQ(b.engine->status(), Status::on);
    EXPECT_TRUE(keysOfB.key(*keyInTheCloud(*server)));
    EXPECT_TRUE(b.state.pendingEntries().empty());
    EXPECT_EQ(b.titles(), a.titles());
    EXPECT_TRUE(b.state.shadow(RecordName::device(a.engine->loadIdentity().device)));
    EXPECT_EQ(b.lines(planning), a.lines(planning));
    EXPECT_EQ(b.store.speakerActivity(b.store.meeting(planning)), test::smallActivity());
    EXPECT_EQ(told, std::vector<std::set<UUID>>{{planning}});
}

} // namespace
} // namespace corvanel
