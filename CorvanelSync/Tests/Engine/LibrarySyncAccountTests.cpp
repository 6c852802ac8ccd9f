#include "CorvanelSync/Tests/Engine/EngineTestSupport.h"

#include "CorvanelSync/Encryption/SealedPayload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using test::EngineHarness;
using Shadow = SyncStateStore::Shadow;
using Status = LibrarySync::Status;

const std::vector<SyncZone> allThreeZones = {SyncZone::library, SyncZone::transcripts, SyncZone::media};

// A computer that synced before: device.json names the user and, when held, the key; the key record is
// cached and agreed with the cloud.
LibraryKey startAs(EngineHarness& h, bool enabled, std::optional<std::string> user, bool keyHeld = true) {
    const LibraryKey key = LibraryKey::generate();
    if (keyHeld)
        h.keys.save(key, true);
    SyncStateStore::Identity identity = h.state.identity(test::testHardware);
    identity.isEnabled = enabled;
    identity.keyID = keyHeld ? std::optional(key.id()) : std::nullopt;
    identity.user = std::move(user);
    h.state.saveIdentity(identity);
    h.cacheKeyRecord(key);
    h.state.saveShadow(Shadow{FakeCloudServer::systemFields(1), h.state.cachedRecord(RecordName::key()), std::nullopt},
                       RecordName::key());
    h.engine->start();
    return key;
}

bool holdsAKey(LibrarySync& engine) {
    try {
        engine.seal(std::vector<std::uint8_t>{1}, RecordName::key());
        return true;
    } catch (const LibrarySync::SyncError&) {
        return false;
    }
}

SyncStateStore::Identity savedIdentity(EngineHarness& h) { return SyncStateStore(h.folder.path()).identity(test::testHardware); }

std::filesystem::path deviceFile(EngineHarness& h) { return h.state.directory() / "device.json"; }

TEST(LibrarySyncAccount, ANewAccountForgetsTheOldOnesStateAndPauses) {
    using Change = SyncAccountChange;
    struct Case {
        const char* what;
        bool enabled;
        std::optional<std::string> recorded;
        Status before; // on the way in, when sync is on
        Change change;
        bool forgets;
        std::optional<std::string> user;
        Status after;
    };
    const Case cases[] = {
        {"signed in, the same user", true, "A", Status::on, Change::signedIn("A"), false, "A", Status::on},
        {"signed in, the first user", true, std::nullopt, Status::on, Change::signedIn("B"), false, "B", Status::on},
        {"signed in, another user", true, "A", Status::on, Change::signedIn("B"), true, "B", Status::pausedAccountChanged},
        {"signed in, another user, sync off", false, "A", Status::off, Change::signedIn("B"), true, "B", Status::off},
        {"signed out", true, "A", Status::on, Change::signedOut("A"), true, std::nullopt, Status::pausedSignedOut},
        {"a change the backend cannot name", true, "A", Status::on, Change::signedOut(""), true, std::nullopt,
         Status::pausedSignedOut},
        {"switched, whoever was recorded", true, "C", Status::on, Change::switched("A", "B"), true, "B",
         Status::pausedAccountChanged},
        {"signed out while storage is full", true, "A", Status::pausedStorageFull, Change::signedOut("A"), true,
         std::nullopt, Status::pausedSignedOut},
        {"signed out again", true, std::nullopt, Status::pausedSignedOut, Change::signedOut(""), true, std::nullopt,
         Status::pausedSignedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        const LibraryKey key = startAs(h, c.enabled, c.recorded);
        if (c.enabled)
            LibrarySyncProbe::setStatus(*h.engine, c.before);
        std::vector<Status> heard;
        h.engine->setOnStatus([&](Status status) { heard.push_back(status); });

        h.engine->handle(SyncEvent::accountChanged(c.change));

        EXPECT_EQ(h.engine->status(), c.after);
        EXPECT_EQ(heard.size(), c.after == c.before ? 1u : 2u) << "told once, and only of a change";
        const SyncStateStore::Identity saved = savedIdentity(h);
        EXPECT_EQ(saved.user, c.user);
        EXPECT_EQ(saved.isEnabled, c.enabled) << "turning on again is the user's";
        EXPECT_EQ(saved.keyID, c.forgets ? std::nullopt : std::optional(key.id()));
        EXPECT_EQ(h.state.hasShadow(RecordName::key()), !c.forgets);
        EXPECT_EQ(h.state.cachedRecord(RecordName::key()).has_value(), !c.forgets);
        EXPECT_EQ(h.engine->hasKeyRecord(), !c.forgets);
        EXPECT_EQ(holdsAKey(*h.engine), !c.forgets);
        EXPECT_TRUE(h.keys.key(key.id())) << "the keychain keeps the key";
    }
}

TEST(LibrarySyncAccount, SigningInAfterASignOutRecordsTheUserAndStaysPaused) {
    EngineHarness h;
    startAs(h, true, "A");
    h.engine->handle(SyncEvent::accountChanged(SyncAccountChange::signedOut("A")));
    h.engine->handle(SyncEvent::accountChanged(SyncAccountChange::signedIn("A")));
    EXPECT_EQ(savedIdentity(h).user, "A");
    EXPECT_EQ(h.engine->status(), Status::pausedSignedOut);
}

TEST(LibrarySyncAccount, AReaderResetsItsLibraryAfterTheIdentityIsSavedAndBeforeThePause) {
    EngineHarness h(LibrarySync::Role::reader);
    startAs(h, true, "A");
    test::addMeeting(h.store, "Synced");
    std::optional<UUID> keyWhileResetting = UUID::random();
    std::optional<Status> statusWhileResetting;
    h.engine->setOnChange([&](const std::set<UUID>&) {
        keyWhileResetting = savedIdentity(h).keyID;
        statusWhileResetting = h.engine->status();
    });

    h.engine->handle(SyncEvent::accountChanged(SyncAccountChange::switched("A", "B")));

    EXPECT_EQ(keyWhileResetting, std::nullopt);
    EXPECT_EQ(statusWhileResetting, Status::on);
    EXPECT_TRUE(h.store.allMeetings().empty());
    EXPECT_EQ(h.engine->status(), Status::pausedAccountChanged);
}

TEST(LibrarySyncZones, OnlyTheLibraryZonesLossMatters) {
    using Zone = SyncEvent::ZoneDeleted;
    struct Case {
        const char* what;
        std::vector<Zone> zones;
        LibrarySync::Role role = LibrarySync::Role::mac;
        bool enabled = true;
        bool keyHeld = true;
        Status before = Status::on;
        bool wipes;
        Status after;
        bool keepsKey;
        bool keepsRecord;
        bool sendsAgain; // the zones and the key record
    };
    const Case cases[] = {
        {.what = "the Media zone only", .zones = {{SyncZone::media, SyncZoneDeletion::deleted}}, .wipes = false,
         .after = Status::on, .keepsKey = true, .keepsRecord = true, .sendsAgain = false},
        {.what = "Library and Transcripts deleted",
         .zones = {{SyncZone::library, SyncZoneDeletion::deleted}, {SyncZone::transcripts, SyncZoneDeletion::deleted}},
         .wipes = true, .after = Status::pausedDeletedFromICloud, .keepsKey = false, .keepsRecord = false,
         .sendsAgain = false},
        {.what = "Library purged", .zones = {{SyncZone::library, SyncZoneDeletion::purged}}, .wipes = true,
         .after = Status::pausedDeletedFromICloud, .keepsKey = false, .keepsRecord = false, .sendsAgain = false},
        {.what = "Library deleted, sync off", .zones = {{SyncZone::library, SyncZoneDeletion::deleted}},
         .enabled = false, .before = Status::off, .wipes = true, .after = Status::off, .keepsKey = false,
         .keepsRecord = false, .sendsAgain = false},
        {.what = "Library deleted again", .zones = {{SyncZone::library, SyncZoneDeletion::deleted}},
         .before = Status::pausedDeletedFromICloud, .wipes = true, .after = Status::pausedDeletedFromICloud,
         .keepsKey = false, .keepsRecord = false, .sendsAgain = false},
        {.what = "Library reset, mac with its key", .zones = {{SyncZone::library, SyncZoneDeletion::encryptedDataReset}},
         .wipes = true, .after = Status::on, .keepsKey = true, .keepsRecord = true, .sendsAgain = true},
        {.what = "Library reset, mac with a record but no key",
         .zones = {{SyncZone::library, SyncZoneDeletion::encryptedDataReset}}, .keyHeld = false,
         .before = Status::locked, .wipes = true, .after = Status::locked, .keepsKey = false, .keepsRecord = true,
         .sendsAgain = false},
        {.what = "Library reset, reader", .zones = {{SyncZone::library, SyncZoneDeletion::encryptedDataReset}},
         .role = LibrarySync::Role::reader, .wipes = true, .after = Status::locked, .keepsKey = false,
         .keepsRecord = true, .sendsAgain = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h(c.role);
        const LibraryKey key = startAs(h, c.enabled, "A", c.keyHeld);
        if (c.enabled)
            LibrarySyncProbe::setStatus(*h.engine, c.before);
        ASSERT_EQ(h.engine->status(), c.before);
        const RecordName leftover = RecordName::meeting(UUID::random());
        h.state.saveShadow(Shadow{FakeCloudServer::systemFields(2), std::nullopt, std::nullopt}, leftover);
        h.takeQueued();
        std::vector<Status> heard;
        h.engine->setOnStatus([&](Status status) { heard.push_back(status); });

        h.engine->handle(SyncEvent::zonesDeleted(c.zones));

        EXPECT_EQ(h.engine->status(), c.after);
        EXPECT_EQ(heard.size(), c.after == c.before ? 1u : 2u);
        EXPECT_EQ(h.state.hasShadow(leftover), !c.wipes);
        EXPECT_TRUE(std::filesystem::exists(deviceFile(h)));
        EXPECT_EQ(holdsAKey(*h.engine), c.keepsKey);
        EXPECT_EQ(h.engine->hasKeyRecord(), c.keepsRecord);
        // Only a deleted Library forgets which key device.json names; a reset leaves it to the key road.
        const bool forgetsTheName = c.wipes && !c.keepsRecord;
        EXPECT_EQ(savedIdentity(h).keyID.has_value(), c.keyHeld && !forgetsTheName);
        // The key record goes out again, and is cached again, only when this mac holds both.
        EXPECT_EQ(h.state.cachedRecord(RecordName::key()).has_value(), !c.wipes || c.sendsAgain);
        const FakeSyncTransport::State queued = h.transport->state();
        EXPECT_EQ(queued.pendingZones, c.sendsAgain || (c.keepsRecord && c.wipes && c.role == LibrarySync::Role::mac)
                                           ? allThreeZones
                                           : std::vector<SyncZone>{});
        EXPECT_EQ(!queued.pendingSaves.empty() && queued.pendingSaves.front() == RecordName::key(), c.sendsAgain);
    }
}

TEST(LibrarySyncZones, AfterAResetTheLibraryGoesOutAgainOnceTheKeyRecordIsBack) {
    EngineHarness h;
    startAs(h, true, "A");
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.transcript = false});
    h.engine->scan();
    h.takeQueued();

    h.engine->handle(SyncEvent::zonesDeleted({{SyncZone::library, SyncZoneDeletion::encryptedDataReset}}));
    EXPECT_EQ(h.takeQueued(), std::vector<RecordName>{RecordName::key()}) << "the key record first, alone";

    // Its send answered: the cloud holds the key record again.
    h.state.saveShadow(Shadow{FakeCloudServer::systemFields(5), h.state.cachedRecord(RecordName::key()), std::nullopt},
                       RecordName::key());
    h.engine->scan();
    const std::vector<RecordName> queued = h.takeQueued();
    EXPECT_TRUE(std::find(queued.begin(), queued.end(), RecordName::meeting(meeting.id)) != queued.end());
}

TEST(LibrarySyncReaderReset, AReaderKeepsOnlyTheMeetingsItRecorded) {
    struct Case {
        const char* what;
        LibrarySync::Role role;
        int recorded;
        int synced;
        bool voicesEmptied;
        int changeCalls;
    };
    const Case cases[] = {
        {"a mac keeps everything", LibrarySync::Role::mac, 1, 3, false, 0},
        {"a reader of synced meetings only", LibrarySync::Role::reader, 0, 3, true, 1},
        {"a reader of an empty library", LibrarySync::Role::reader, 0, 0, true, 1},
        {"a reader that recorded one meeting", LibrarySync::Role::reader, 1, 3, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h(c.role);
        std::vector<Meeting> recorded, synced;
        for (int i = 0; i < c.recorded; ++i) {
            recorded.push_back(test::addMeeting(h.store, "Recorded").first);
            std::ofstream(h.store.trackDestination(recorded.back(), AudioSource::microphone)) << "audio";
        }
        for (int i = 0; i < c.synced; ++i)
            synced.push_back(test::addMeeting(h.store, "Synced").first);
        // One voice heard in every meeting, and in one that is not here.
        RememberedVoice voice{.id = UUID::random(), .name = "Ada"};
        auto sampleOf = [](const UUID& meeting) {
            return RememberedVoice::Sample{meeting, SpeakerID{"spk-1"},
                                           Voiceprint{std::string(Voiceprint::currentModel), {0.5f, 0.25f}, 2},
                                           Date{728'000'000}, std::nullopt};
        };
        voice.samples.push_back(sampleOf(UUID::random()));
        for (const auto* meetings : {&recorded, &synced})
            for (const Meeting& meeting : *meetings)
                voice.samples.push_back(sampleOf(meeting.id));
        h.store.replaceRememberedVoices({voice});
        int calls = 0;
        h.engine->setOnChange([&](const std::set<UUID>& meetings) {
            ++calls;
            EXPECT_TRUE(meetings.empty());
        });

        h.engine->resetReaderLibrary();

        EXPECT_EQ(calls, c.changeCalls);
        const std::vector<Meeting> left = h.store.allMeetings();
        EXPECT_EQ(left.size(), c.role == LibrarySync::Role::mac ? recorded.size() + synced.size() : recorded.size());
        for (const Meeting& meeting : recorded)
            EXPECT_NO_THROW(h.store.meeting(meeting.id));
        const std::vector<RememberedVoice> voices = h.store.rememberedVoices();
        if (c.voicesEmptied) {
            EXPECT_TRUE(voices.empty());
        } else {
            ASSERT_EQ(voices.size(), 1u);
            // The samples of the removed meetings went with them.
            const std::size_t expected = 1 + recorded.size() + (c.role == LibrarySync::Role::mac ? synced.size() : 0);
            EXPECT_EQ(voices.front().samples.size(), expected);
        }
    }
}

} // namespace
} // namespace corvanel
