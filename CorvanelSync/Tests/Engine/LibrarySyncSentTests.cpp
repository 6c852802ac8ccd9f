#include "CorvanelSync/Tests/Engine/EngineTestSupport.h"

#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelSync/Encryption/SealedPayload.h"
#include "CorvanelSync/Records/DeviceRecord.h"

#include <gtest/gtest.h>

#include <algorithm>

// A namespace of its own: the test build compiles neighbouring files as one.
namespace corvanel::sendResults {

using test::EngineHarness;
using Shadow = SyncStateStore::Shadow;
using Status = LibrarySync::Status;
using Failed = SyncEvent::Failed;

const std::vector<std::uint8_t> sentFields = FakeCloudServer::systemFields(7);

std::vector<std::uint8_t> textBytes(const std::string& text) { return {text.begin(), text.end()}; }

SyncRecord savedAs(const RecordName& name) { return SyncRecord{name, {}, std::nullopt, sentFields}; }

void deliverSent(EngineHarness& h, SyncEvent::Sent sent) { h.engine->handleEvent(SyncEvent::sent(std::move(sent))); }

MeetingRecord recordOf(std::optional<UUID> generation, std::optional<UUID> owner, bool isTombstone = false) {
    MeetingFacts facts;
    facts.createdAt = Date{728'000'000};
    facts.state = "transcribed";
    facts.generation = generation;
    facts.owner = owner;
    const HybridTimestamp stamp{1, 0, UUID()};
    return MeetingRecord({facts, stamp}, {"Standup", stamp}, {}, {std::nullopt, stamp}, isTombstone);
}

bool listed(const std::vector<RecordName>& names, const RecordName& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(LibrarySyncSent, ASavedRecordBecomesAgreedAndKeepsOnlyALaterPendingBody) {
    EngineHarness h;
    h.startSyncing();
    struct Case {
        const char* what;
        std::optional<std::string> sent;    // the in-flight body
        std::optional<std::string> pending; // the old shadow's
        std::optional<std::string> agreed;
        std::optional<std::string> stillPending;
    };
    const Case cases[] = {
        {"sent what was pending", "v2", "v2", "v2", std::nullopt},
        {"changed again while it went", "v2", "v3", "v2", "v3"},
        {"no in-flight entry", std::nullopt, "v3", std::nullopt, "v3"},
        {"nothing pending", "v2", std::nullopt, "v2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordName name = RecordName::device(UUID::random());
        auto body = [](const std::optional<std::string>& text) {
            return text ? std::optional(textBytes(*text)) : std::nullopt;
        };
        h.state.saveShadow(Shadow{std::nullopt, textBytes("v1"), body(c.pending)}, name);
        if (c.sent)
            LibrarySyncProbe::setInFlight(*h.engine, name, *body(c.sent));
        deliverSent(h, {.saved = {savedAs(name)}});
        EXPECT_EQ(h.state.shadow(name), (Shadow{sentFields, body(c.agreed), body(c.stillPending)}));
        EXPECT_FALSE(LibrarySyncProbe::inFlight(*h.engine).contains(name));
    }
    EXPECT_EQ(h.engine->status(), Status::on);
}

TEST(LibrarySyncSent, ASavedTranscriptLeavesNoAssetAndReleasesItsMeeting) {
    EngineHarness h;
    h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup");
    const RecordName transcript = RecordName::transcript(*generation);
    std::optional<SyncRecord> outgoing = h.engine->outgoingRecord(transcript);
    ASSERT_TRUE(outgoing && outgoing->asset);
    const RecordName stray = RecordName::transcript(UUID::random());
    h.takeQueued();

    deliverSent(h, {.saved = {savedAs(transcript), savedAs(stray)}});
    EXPECT_EQ(h.state.shadow(transcript), (Shadow{sentFields, std::nullopt, std::nullopt}));
    EXPECT_FALSE(std::filesystem::exists(*outgoing->asset));
    EXPECT_TRUE(LibrarySyncProbe::sendingAssets(*h.engine).empty());
    EXPECT_EQ(h.takeQueued(), std::vector<RecordName>{RecordName::meeting(meeting.id)}) << "none for the stray one";
    // Now that the cloud holds the transcript, the meeting's record names its generation.
    std::optional<SyncRecord> record = h.engine->outgoingRecord(RecordName::meeting(meeting.id));
    ASSERT_TRUE(record);
    EXPECT_EQ(RecordBody::decode<MeetingRecord>(h.engine->open(*record)).facts.value.generation, generation);
}

TEST(LibrarySyncSent, AReplacedGenerationIsDeletedOnlyByItsOwner) {
    const UUID a = UUID::random(), b = UUID::random();
    struct Case {
        const char* what;
        std::optional<UUID> agreedGeneration;
        std::optional<UUID> sentGeneration;
        bool ownedHere;
        bool deletesA;
    };
    const Case cases[] = {
        {"A to B, owned here", a, b, true, true},
        {"A to none, owned here", a, std::nullopt, true, true},
        {"A kept", a, a, true, false},
        {"A to B, owned elsewhere", a, b, false, false},
        {"none to B", std::nullopt, b, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        h.startSyncing();
        const UUID device = h.engine->loadIdentity().device;
        const UUID meeting = UUID::random();
        const RecordName name = RecordName::meeting(meeting);
        h.state.saveShadow(Shadow{sentFields, RecordBody::encode(recordOf(c.agreedGeneration, device)),
                                  std::nullopt},
                           name);
        const MeetingRecord sent = recordOf(c.sentGeneration, c.ownedHere ? device : UUID::random());
        LibrarySyncProbe::setInFlight(*h.engine, name, RecordBody::encode(sent));
        deliverSent(h, {.saved = {savedAs(name)}});
        const std::vector<RecordName> deletes = h.transport->state().pendingDeletes;
        EXPECT_EQ(deletes, (c.deletesA ? std::vector<RecordName>{RecordName::transcript(a), RecordName::voiceprints(a)}
                                       : std::vector<RecordName>{}));
        EXPECT_EQ(h.state.shadow(name)->agreed, RecordBody::encode(sent));
    }
}

TEST(LibrarySyncSent, ASavedTombstonePurgesTheMeetingAndTellsOfItOnce) {
    EngineHarness h;
    h.startSyncing();
    auto [first, firstGeneration] = test::addMeeting(h.store, "First");
    auto [second, secondGeneration] = test::addMeeting(h.store, "Second");
    const UUID device = h.engine->loadIdentity().device;
    std::vector<std::set<UUID>> told;
    h.engine->setOnChange([&](const std::set<UUID>& meetings) { told.push_back(meetings); });
    // The first had an agreed record before its tombstone, the second none.
    h.state.saveShadow(Shadow{sentFields, RecordBody::encode(recordOf(firstGeneration, device)), std::nullopt},
                       RecordName::meeting(first.id));
    for (const UUID& id : {first.id, second.id})
        LibrarySyncProbe::setInFlight(*h.engine, RecordName::meeting(id),
                                      RecordBody::encode(recordOf(std::nullopt, device, true)));

    deliverSent(h, {.saved = {savedAs(RecordName::meeting(first.id)), savedAs(RecordName::meeting(second.id))}});
    EXPECT_EQ(told, (std::vector<std::set<UUID>>{{first.id, second.id}}));
    EXPECT_TRUE(h.store.allMeetings().empty());
    // The first meeting's agreed record names its records; of the second nothing here knows any.
    EXPECT_EQ(h.transport->pendingDeletes(),
              (std::unordered_set<RecordName>{RecordName::activity(first.id), RecordName::transcript(*firstGeneration),
                                       RecordName::voiceprints(*firstGeneration)}));
}

TEST(LibrarySyncSent, FailedSavesByKind) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup");
    const RecordName transcript = RecordName::transcript(*generation);
    const RecordName activity = RecordName::activity(meeting.id);
    const RecordName track = RecordName::track(meeting.id, "system", 1, 0);
    const RecordName device = RecordName::device(UUID::random());
    const RecordName word = RecordName::word(UUID::random());
    std::optional<SyncRecord> outgoing = h.engine->outgoingRecord(transcript);
    ASSERT_TRUE(outgoing && outgoing->asset);
    h.state.saveShadow(Shadow{sentFields, textBytes("agreed"), textBytes("pending")}, activity);
    h.state.saveShadow(Shadow{sentFields, textBytes("agreed"), std::nullopt}, device);
    h.takeQueued();

    deliverSent(h, {.failedSaves = {{transcript, SyncSendFailure::other("CKError 14")},
                                {activity, SyncSendFailure::missing()},
                                {track, SyncSendFailure::zoneMissing()},
                                {word, SyncSendFailure::zoneMissing()},
                                {device, SyncSendFailure::retryLater()}}});
    const std::string written = log.text();
    std::size_t lines = 0;
    for (std::size_t at = written.find(" failed: "); at != std::string::npos; at = written.find(" failed: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(log.contains("sync: " + transcript.text() + " failed: CKError 14"));
    EXPECT_FALSE(std::filesystem::exists(*outgoing->asset));
    EXPECT_TRUE(LibrarySyncProbe::inFlight(*h.engine).empty());
    EXPECT_TRUE(LibrarySyncProbe::sendingAssets(*h.engine).empty());
    EXPECT_EQ(h.state.shadow(activity), (Shadow{std::nullopt, textBytes("agreed"), textBytes("pending")}));
    EXPECT_EQ(h.state.shadow(device), (Shadow{sentFields, textBytes("agreed"), std::nullopt})) << "retry later";
    EXPECT_EQ(h.transport->state().pendingZones, (std::vector<SyncZone>{SyncZone::media, SyncZone::library}));
    EXPECT_EQ(h.takeQueued(), (std::vector<RecordName>{activity, track, word}));

    // A missing transcript zone is the transcripts zone.
    deliverSent(h, {.failedSaves = {{transcript, SyncSendFailure::zoneMissing()}}});
    EXPECT_EQ(h.transport->state().pendingZones, std::vector<SyncZone>{SyncZone::transcripts});
    EXPECT_EQ(h.engine->status(), Status::on);
}

TEST(LibrarySyncSent, AFullStoragePausesOnlyFromOnAndASaveResumes) {
    EngineHarness h;
    h.startSyncing();
    std::vector<Status> heard;
    h.engine->setOnStatus([&](Status status) { heard.push_back(status); });
    const RecordName first = RecordName::device(UUID::random()), second = RecordName::device(UUID::random());

    LibrarySyncProbe::setStatus(*h.engine, Status::locked);
    deliverSent(h, {.failedSaves = {{first, SyncSendFailure::quotaExceeded()}}});
    EXPECT_EQ(h.engine->status(), Status::locked);
    EXPECT_EQ(LibrarySyncProbe::waitingForSpace(*h.engine), std::unordered_set<RecordName>{first});

    LibrarySyncProbe::setStatus(*h.engine, Status::on);
    deliverSent(h, {.failedSaves = {{second, SyncSendFailure::quotaExceeded()}}});
    EXPECT_EQ(h.engine->status(), Status::pausedStorageFull);
    deliverSent(h, {.saved = {savedAs(first)}});
    EXPECT_EQ(h.engine->status(), Status::pausedStorageFull) << "the second still waits";
    h.engine->noteAudioWaitsForSpace();
    deliverSent(h, {.saved = {savedAs(second)}});
    EXPECT_EQ(h.engine->status(), Status::pausedStorageFull) << "audio still waits";
    h.engine->noteAudioFits();
    EXPECT_EQ(h.engine->status(), Status::on);
    EXPECT_EQ(heard, (std::vector<Status>{Status::on, Status::locked, Status::on, Status::pausedStorageFull, Status::on}));
}

TEST(LibrarySyncSent, DeletionsForgetTheirShadowsAndRetiredEntriesAndAGoneZoneCountsAsOne) {
    EngineHarness h;
    h.startSyncing();
    const RecordName deleted = RecordName::activity(UUID::random());
    const RecordName zoneGone = RecordName::transcript(UUID::random());
    const RecordName refused = RecordName::voiceprints(UUID::random());
    for (const RecordName& name : {deleted, zoneGone, refused})
        h.state.saveShadow(Shadow{sentFields, std::nullopt, std::nullopt}, name);
    h.state.addRetired({deleted, zoneGone, refused}, Date::distantPast());

    deliverSent(h, {.deleted = {deleted},
                .failedDeletes = {{zoneGone, SyncSendFailure::zoneMissing()}, {refused, SyncSendFailure::retryLater()}}});
    EXPECT_FALSE(h.state.shadow(deleted));
    EXPECT_FALSE(h.state.shadow(zoneGone));
    EXPECT_TRUE(h.state.shadow(refused));
    EXPECT_EQ(h.state.retired(), (std::unordered_map<RecordName, Date>{{refused, Date::distantPast()}}));
}

TEST(LibrarySyncSent, ASavedKeyRecordQueuesTheLibraryOnceTheSpaceStatusIsSettled) {
    EngineHarness h;
    const LibraryKey key = h.startWithKey();
    h.cacheKeyRecord(key);
    h.engine->start();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.transcript = false});
    h.engine->scan();
    EXPECT_EQ(h.takeQueued(), std::vector<RecordName>{RecordName::key()}) << "only the key goes first";
    deliverSent(h, {.failedSaves = {{RecordName::key(), SyncSendFailure::quotaExceeded()}}});
    ASSERT_EQ(h.engine->status(), Status::pausedStorageFull);

    std::vector<std::size_t> queuedWhenOn;
    h.engine->setOnStatus([&](Status status) {
        if (status == Status::on)
            queuedWhenOn.push_back(h.transport->state().pendingSaves.size());
    });
    LibrarySyncProbe::setInFlight(*h.engine, RecordName::key(), *h.state.cachedRecord(RecordName::key()));
    deliverSent(h, {.saved = {savedAs(RecordName::key())}});
    EXPECT_EQ(queuedWhenOn, std::vector<std::size_t>{0});
    const std::vector<RecordName> queued = h.takeQueued();
    EXPECT_TRUE(listed(queued, RecordName::meeting(meeting.id)));
    EXPECT_FALSE(listed(queued, RecordName::key()));
}

TEST(LibrarySyncSent, SendResultsWhileSyncIsOffChangeNothing) {
    EngineHarness h;
    h.startWithKey();
    const RecordName name = RecordName::device(UUID::random());
    h.engine->turnOff();
    deliverSent(h, {.saved = {savedAs(name)}, .failedSaves = {{name, SyncSendFailure::missing()}}});
    EXPECT_FALSE(h.state.shadow(name));
    EXPECT_TRUE(h.takeQueued().empty());
}

// --- Conflicts.

struct ConflictHarness : EngineHarness {
    LibraryKey key = startSyncing();
    SyncRecord serverRecord(const RecordName& name, const std::vector<std::uint8_t>& plain,
                            const std::optional<LibraryKey>& sealer = std::nullopt) {
        return SyncRecord{name, SealedPayload::seal(plain, sealer.value_or(key), name.text()), std::nullopt,
                          sentFields};
    }
    void conflict(const SyncRecord& server) {
        deliverSent(*this, {.failedSaves = {{server.name, SyncSendFailure::conflict(server)}}});
    }
};

TEST(LibrarySyncConflict, TranscriptsAndVoiceprintsOnlyTakeTheServersFields) {
    ConflictHarness h;
    auto [meeting, generation] = test::addMeeting(h.store, "Standup");
    const RecordName unowned = RecordName::transcript(UUID::random());
    for (const RecordName& name : {RecordName::transcript(*generation), unowned, RecordName::voiceprints(*generation)}) {
        SCOPED_TRACE(name.text());
        h.state.saveShadow(Shadow{std::nullopt, std::nullopt, textBytes("stale")}, name);
        h.conflict(SyncRecord{name, textBytes("not opened"), std::nullopt, sentFields});
        EXPECT_EQ(h.state.shadow(name), (Shadow{sentFields, std::nullopt, std::nullopt}));
        EXPECT_EQ(h.takeQueued(), name == RecordName::transcript(*generation)
                                      ? std::vector<RecordName>{RecordName::meeting(meeting.id)}
                                      : std::vector<RecordName>{});
    }
    // Audio parts are the media transfer's.
    const RecordName part = RecordName::playback(UUID::random(), 1, 0);
    h.conflict(SyncRecord{part, textBytes("part"), std::nullopt, sentFields});
    EXPECT_FALSE(h.state.shadow(part));
    EXPECT_TRUE(h.state.pendingEntries().empty());
}

TEST(LibrarySyncConflict, ActivityAndThisDevicesRecordGoAgainOverTheServersVersion) {
    ConflictHarness h;
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.activity = true});
    const RecordName activity = RecordName::activity(meeting.id);
    const std::vector<std::uint8_t> theirs = RecordBody::encode(ActivityRecord(meeting.id, test::smallActivity("Grace")));
    const RecordName device = RecordName::device(h.engine->loadIdentity().device);
    const std::vector<std::uint8_t> server = RecordBody::encode(DeviceRecord("Old name", "Linux", "0.9", true, h.now()));

    h.conflict(h.serverRecord(activity, theirs));
    h.conflict(h.serverRecord(device, server));
    EXPECT_EQ(h.state.shadow(activity), (Shadow{sentFields, theirs, std::nullopt}));
    EXPECT_EQ(h.store.speakerActivity(meeting), test::smallActivity("Grace"));
    EXPECT_EQ(h.state.shadow(device), (Shadow{sentFields, server, std::nullopt}));
    EXPECT_EQ(h.takeQueued(), (std::vector<RecordName>{activity, device}));
}

TEST(LibrarySyncConflict, AMeetingConflictMergesTheServersChangeAndTellsOfIt) {
    ConflictHarness h;
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.transcript = false});
    const RecordName name = RecordName::meeting(meeting.id);
    h.engine->scan();
    h.takeQueued();
    const MeetingRecord agreed = RecordBody::decode<MeetingRecord>(*h.state.shadow(name)->pending);
    h.state.saveShadow(Shadow{FakeCloudServer::systemFields(1), RecordBody::encode(agreed), std::nullopt}, name);
    std::vector<std::set<UUID>> told;
    h.engine->setOnChange([&](const std::set<UUID>& meetings) { told.push_back(meetings); });

    MeetingRecord theirs = agreed;
    theirs.title = {"Renamed elsewhere", HybridTimestamp{agreed.title.at.milliseconds + 1000, 0, UUID::random()}};
    h.conflict(h.serverRecord(name, RecordBody::encode(theirs)));
    EXPECT_EQ(h.store.meeting(meeting.id).title, "Renamed elsewhere");
    EXPECT_EQ(h.state.shadow(name)->systemFields, sentFields);
    EXPECT_EQ(told, (std::vector<std::set<UUID>>{{meeting.id}}));
}

TEST(LibrarySyncConflict, WhatCannotBeOpenedWaitsAndOnlyADamagedRecordIsLogged) {
    ConflictHarness h;
    test::LogCapture log(h.folder.path());
    const RecordName device = RecordName::device(UUID::random());
    const std::vector<std::uint8_t> body = RecordBody::encode(DeviceRecord("Other", "Linux", "1.0", true, h.now()));

    // Sealed with a key this computer does not hold: waits without a line, until a merge that works.
    h.conflict(h.serverRecord(device, body, LibraryKey::generate()));
    EXPECT_TRUE(h.state.pendingEntry(device));
    EXPECT_FALSE(log.contains("sync: couldn't merge"));
    h.conflict(h.serverRecord(device, body));
    EXPECT_FALSE(h.state.pendingEntry(device));

    const RecordName activity = RecordName::activity(UUID::random());
    h.conflict(h.serverRecord(activity, textBytes("{not json")));
    EXPECT_TRUE(h.state.pendingEntry(activity));
    EXPECT_TRUE(log.contains("sync: couldn't merge " + activity.text() + ", kept to try again: "));
}

TEST(LibrarySyncConflict, AKeyRecordConflictIsTheKeyRecordsRoadAlone) {
    ConflictHarness h;
    const LibraryKey other = LibraryKey::generate();
    auto verifier = other.verifier();
    const KeyRecord theirs(other.id(), {verifier.begin(), verifier.end()}, std::vector<std::uint8_t>(40, 9), h.now());
    h.takeQueued();
    // Unsealed, as key records travel; it names a key this computer does not hold.
    h.conflict(SyncRecord{RecordName::key(), RecordBody::encode(theirs), std::nullopt, sentFields});
    EXPECT_EQ(h.engine->status(), Status::locked);
    EXPECT_TRUE(h.state.pendingEntries().empty());
}

TEST(LibrarySyncConflict, WithoutAKeyTheServersRecordWaitsAsAFetchedOneWould) {
    EngineHarness h;
    LibraryKey key = LibraryKey::generate();
    h.keys.save(key, true);
    h.seedIdentity(true, key.id());
    h.cacheKeyRecord(LibraryKey::generate());
    h.engine->start();
    ASSERT_EQ(h.engine->status(), Status::locked);
    const RecordName name = RecordName::meeting(UUID::random());
    const SyncRecord server{name, SealedPayload::seal(textBytes("{}"), key, name.text()), std::nullopt, sentFields};
    deliverSent(h, {.failedSaves = {{name, SyncSendFailure::conflict(server)}}});
    EXPECT_EQ(h.state.pendingEntry(name)->systemFields, sentFields);
    EXPECT_TRUE(h.takeQueued().empty());
}

// --- Media manifests and storage space.

TEST(LibrarySyncMedia, FactsAndOwnershipComeFromTheAgreedRecordOnly) {
    EngineHarness h;
    const UUID meeting = UUID::random();
    const RecordName name = RecordName::meeting(meeting);
    EXPECT_FALSE(h.engine->ownsMeeting(meeting)) << "no identity";
    h.startSyncing();
    const UUID device = h.engine->loadIdentity().device;

    // Staged but never agreed: not this computer's yet, even though it recorded it.
    h.state.saveShadow(Shadow{std::nullopt, std::nullopt, RecordBody::encode(recordOf(std::nullopt, device))}, name);
    EXPECT_EQ(h.engine->meetingFacts(meeting), std::nullopt);
    EXPECT_FALSE(h.engine->ownsMeeting(meeting));

    MeetingRecord agreed = recordOf(UUID::random(), device, true);
    agreed.facts.value.media.tracks["system"] = MediaFile::track(10, {1}, {MediaPart{0, 10, {1}}});
    h.state.saveShadow(Shadow{sentFields, RecordBody::encode(agreed), std::nullopt}, name);
    EXPECT_EQ(h.engine->meetingFacts(meeting), agreed.facts.value) << "a tombstone's facts too";
    EXPECT_TRUE(h.engine->ownsMeeting(meeting));

    for (std::optional<UUID> owner : {std::optional(UUID::random()), std::optional<UUID>()}) {
        h.state.saveShadow(Shadow{sentFields, RecordBody::encode(recordOf(std::nullopt, owner)), std::nullopt},
                           name);
        EXPECT_FALSE(h.engine->ownsMeeting(meeting));
    }
    h.state.saveShadow(Shadow{sentFields, textBytes("damaged"), std::nullopt}, name);
    EXPECT_EQ(h.engine->meetingFacts(meeting), std::nullopt);
}

TEST(LibrarySyncMedia, RetiredPartsWaitOutTheirGracePeriodAndTheMeetingGoesWithItsManifest) {
    EngineHarness h;
    h.startSyncing();
    const UUID meeting = UUID::random();
    const RecordName old = RecordName::track(meeting, "microphone", 1, 0);
    h.engine->retireMediaParts(meeting, {}, 86'400);
    EXPECT_EQ(h.takeQueued(), std::vector<RecordName>{RecordName::meeting(meeting)});
    EXPECT_TRUE(h.state.retired().empty());

    h.engine->retireMediaParts(meeting, {old}, 2'592'000);
    h.engine->retireMediaParts(meeting, {old}, 86'400);
    EXPECT_EQ(h.state.retired().at(old), h.now().addingTimeInterval(86'400)) << "the earlier date";
    h.state.setWritesLeft(0);
    h.engine->retireMediaParts(meeting, {RecordName::track(meeting, "system", 1, 0)}, 86'400);
    h.state.setWritesLeft(std::nullopt);
    EXPECT_EQ(h.state.retired().size(), 1u);
    EXPECT_EQ(h.takeQueued(), std::vector<RecordName>{RecordName::meeting(meeting)}) << "queued after a failed write";
}

TEST(LibrarySyncMedia, TheStorageFullPauseFollowsRecordsAndAudio) {
    const Status otherPause = LibrarySync::paused(LibrarySync::PauseReason::signedOut);
    struct Case {
        const char* what;
        Status from;
        bool recordWaits;
        std::function<void(LibrarySync&)> act;
        Status to;
        int calls;
    };
    const Case cases[] = {
        {"audio waits, from on", Status::on, false, [](LibrarySync& e) { e.noteAudioWaitsForSpace(); },
         Status::pausedStorageFull, 1},
        {"audio waits, from off", Status::off, false, [](LibrarySync& e) { e.noteAudioWaitsForSpace(); }, Status::off, 0},
        {"audio waits, from locked", Status::locked, false, [](LibrarySync& e) { e.noteAudioWaitsForSpace(); },
         Status::locked, 0},
        {"audio waits, from another pause", otherPause, false, [](LibrarySync& e) { e.noteAudioWaitsForSpace(); },
         otherPause, 0},
        {"audio waited while locked, then on", Status::locked, false,
         [](LibrarySync& e) {
             e.noteAudioWaitsForSpace();
             LibrarySyncProbe::setStatus(e, Status::on);
             e.updateSpaceStatus();
         },
         Status::pausedStorageFull, 2},
        {"audio fits while a record waits", Status::pausedStorageFull, true,
         [](LibrarySync& e) { e.noteAudioFits(); }, Status::pausedStorageFull, 0},
        {"audio fits", Status::pausedStorageFull, false, [](LibrarySync& e) { e.noteAudioFits(); }, Status::on, 1},
        {"updated twice", Status::on, true,
         [](LibrarySync& e) {
             e.updateSpaceStatus();
             e.updateSpaceStatus();
         },
         Status::pausedStorageFull, 1},
        {"retry with nothing waiting", Status::pausedStorageFull, false,
         [](LibrarySync& e) {
             e.noteAudioWaitsForSpace();
             e.retryWaitingForSpace();
         },
         Status::on, 1},
        {"retry while a record waits", Status::pausedStorageFull, true, [](LibrarySync& e) { e.retryWaitingForSpace(); },
         Status::pausedStorageFull, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        h.startSyncing();
        const RecordName waiting = RecordName::device(UUID::random());
        if (c.recordWaits) {
            deliverSent(h, {.failedSaves = {{waiting, SyncSendFailure::quotaExceeded()}}});
            h.takeQueued();
        }
        LibrarySyncProbe::setStatus(*h.engine, c.from);
        int calls = -1; // the call that setting the callback makes
        h.engine->setOnStatus([&](Status) { ++calls; });
        c.act(*h.engine);
        EXPECT_EQ(h.engine->status(), c.to);
        EXPECT_EQ(calls, c.calls);
        if (c.recordWaits && std::string(c.what).starts_with("retry")) {
            EXPECT_EQ(h.takeQueued(), std::vector<RecordName>{waiting}) << "sent again, still waiting";
        }
    }
}

TEST(LibrarySyncMedia, AFullQuotaLosesNothingAndTheRetrySendsEachRecordOnce) {
    EngineHarness h;
    h.startSyncing();
    h.server->createZones({SyncZone::library, SyncZone::transcripts, SyncZone::media});
    std::vector<UUID> meetings;
    for (int index = 0; index < 4; ++index)
        meetings.push_back(test::addMeeting(h.store, "Meeting " + std::to_string(index), {.transcript = false}).first.id);
    h.server->setQuota(1);
    h.engine->scan();
    h.transport->sendChanges();
    EXPECT_EQ(h.engine->status(), Status::pausedStorageFull);
    const std::unordered_set<RecordName> waiting = LibrarySyncProbe::waitingForSpace(*h.engine);
    for (const UUID& meeting : meetings)
        EXPECT_TRUE(waiting.contains(RecordName::meeting(meeting)) ||
                    h.transport->pendingSaves().contains(RecordName::meeting(meeting)));
    EXPECT_FALSE(h.server->record(RecordName::meeting(meetings.front())));

    h.server->setQuota(std::nullopt);
    h.engine->retryWaitingForSpace();
    h.transport->sendChanges();
    EXPECT_EQ(h.engine->status(), Status::on);
    EXPECT_TRUE(LibrarySyncProbe::waitingForSpace(*h.engine).empty());
    for (const UUID& meeting : meetings) {
        std::optional<SyncRecord> stored = h.server->record(RecordName::meeting(meeting));
        ASSERT_TRUE(stored);
        EXPECT_EQ(FakeCloudServer::tag(stored->systemFields), 1) << "saved once";
        EXPECT_EQ(h.state.shadow(RecordName::meeting(meeting))->systemFields, stored->systemFields);
    }
}

} // namespace corvanel::sendResults
