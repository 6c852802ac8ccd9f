#include "CorvanelSync/Tests/Engine/EngineTestSupport.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelSync/Encryption/EncryptedFile.h"
#include "CorvanelSync/Encryption/SealedPayload.h"
#include "CorvanelSync/Records/ActivityRecord.h"
#include "CorvanelSync/Records/SpeakerKey.h"
#include "CorvanelSync/Records/TranscriptRecord.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using test::EngineHarness;
using Shadow = SyncStateStore::Shadow;

const UUID elsewhere = *UUID::parse("E0000000-0000-4000-8000-0000000000E0");
const std::vector<std::uint8_t> cloudFields = {5, 5};

// A stamp of the other computer, a while after this one's clock.
HybridTimestamp later(const EngineHarness& h, std::uint32_t counter = 0) {
    return {HybridClock::wallMilliseconds(h.now()) + 60'000, counter, elsewhere};
}

MeetingRecord meetingRecordOf(const Meeting& meeting, std::optional<UUID> generation, HybridTimestamp at) {
    MeetingFacts facts = MeetingFacts::of(meeting);
    facts.generation = generation;
    facts.owner = generation ? std::optional(elsewhere) : std::nullopt;
    return MeetingRecord({facts, at}, {meeting.title, at}, {}, {meeting.deletedAt, at}, false);
}

SyncRecord cloudMeeting(const LibraryKey& key, const MeetingRecord& record, const UUID& id) {
    const RecordName name = RecordName::meeting(id);
    return SyncRecord{name, SealedPayload::seal(RecordBody::encode(record), key, name.text()), std::nullopt, cloudFields};
}

Meeting newMeeting(const std::string& title) {
    return Meeting{.id = UUID::random(),
                   .title = title,
                   .createdAt = Date{728'000'000},
                   .duration = 60,
                   .localeIdentifier = "en_US",
                   .state = Meeting::State::transcribed};
}

// The meeting scanned and its record agreed with the cloud.
MeetingRecord agreeOn(EngineHarness& h, const UUID& id) {
    h.engine->scan();
    h.takeQueued();
    const RecordName name = RecordName::meeting(id);
    const std::vector<std::uint8_t> body = *h.state.shadow(name)->pending;
    h.state.saveShadow(Shadow{cloudFields, body, std::nullopt}, name);
    return RecordBody::decode<MeetingRecord>(body);
}

bool queued(EngineHarness& h, const RecordName& name) {
    const auto names = h.transport->state().pendingSaves;
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(LibrarySyncMeetingMerge, AMeetingNewHereIsCreatedAndNothingGoesBack) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    std::vector<std::set<UUID>> told;
    h.engine->setOnChange([&](const std::set<UUID>& meetings) { told.push_back(meetings); });
    Meeting there = newMeeting("From the other computer");
    there.deletedAt = Date{729'000'000}; // in Recently Deleted there: created here all the same
    const MeetingRecord fetched = meetingRecordOf(there, std::nullopt, later(h));

    h.engine->handle(SyncEvent::fetched({cloudMeeting(key, fetched, there.id)}, {}));
    const Meeting here = h.store.meeting(there.id);
    EXPECT_EQ(here.title, "From the other computer");
    EXPECT_EQ(here.deletedAt, there.deletedAt);
    EXPECT_EQ(told, std::vector<std::set<UUID>>{{there.id}});
    EXPECT_EQ(h.state.shadow(RecordName::meeting(there.id)),
              (Shadow{cloudFields, RecordBody::encode(fetched), std::nullopt}));
    EXPECT_FALSE(queued(h, RecordName::meeting(there.id)));
}

TEST(LibrarySyncMeetingMerge, ANewMeetingTakesTheActivityThatWaitedForIt) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    const Meeting there = newMeeting("From the other computer");
    const RecordName activity = RecordName::activity(there.id);
    const SpeakerActivity spoken = test::smallActivity("Grace");
    const SyncRecord activityRecord{
        activity, SealedPayload::seal(RecordBody::encode(ActivityRecord(there.id, spoken)), key, activity.text()),
        std::nullopt, cloudFields};
    // Delivered meeting first; the activity, applied first by rank, waits in the cache for it.
    h.engine->handle(SyncEvent::fetched(
        {cloudMeeting(key, meetingRecordOf(there, std::nullopt, later(h)), there.id), activityRecord}, {}));
    EXPECT_EQ(h.store.speakerActivity(h.store.meeting(there.id)), spoken);
    EXPECT_EQ(h.state.cachedRecord(activity), std::nullopt);
    EXPECT_TRUE(h.state.hasShadow(activity));
}

TEST(LibrarySyncMeetingMerge, ALocalTitleAndRemoteFactsBothStandAndTheMergeGoesOut) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.transcript = false});
    MeetingRecord fetched = agreeOn(h, meeting.id);
    h.store.rename(meeting.id, "Renamed here");
    fetched.facts.value.duration = 120;
    fetched.facts.at = later(h);

    h.engine->handle(SyncEvent::fetched({cloudMeeting(key, fetched, meeting.id)}, {}));
    const Meeting here = h.store.meeting(meeting.id);
    EXPECT_EQ(here.title, "Renamed here");
    EXPECT_EQ(here.duration, 120);
    const Shadow shadow = *h.state.shadow(RecordName::meeting(meeting.id));
    EXPECT_EQ(shadow.agreed, RecordBody::encode(fetched));
    ASSERT_TRUE(shadow.pending);
    const MeetingRecord pending = RecordBody::decode<MeetingRecord>(*shadow.pending);
    EXPECT_EQ(pending.title.value, "Renamed here");
    EXPECT_EQ(pending.facts, fetched.facts);
    EXPECT_TRUE(queued(h, RecordName::meeting(meeting.id)));
    EXPECT_GT(h.engine->tick(), fetched.facts.at) << "the clock moved past the fetched stamps";
}

TEST(LibrarySyncMeetingMerge, APendingTombstoneStandsAgainstRecentlyDeletedAndYieldsToAChange) {
    struct Case {
        const char* what;
        bool changedElsewhere;
    };
    for (const Case& c : {Case{"in Recently Deleted there too", false}, Case{"renamed there", true}}) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        test::LogCapture log(h.folder.path());
        const LibraryKey key = h.startSyncing();
        auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.transcript = false});
        h.store.setDeleted(meeting.id, h.now());
        MeetingRecord agreed = agreeOn(h, meeting.id); // agreed while in Recently Deleted
        const RecordName name = RecordName::meeting(meeting.id);
        MeetingRecord tombstone = agreed;
        tombstone.isTombstone = true;
        h.store.setDeleted(meeting.id, LibrarySync::tombstoneDate);
        h.state.saveShadow(Shadow{cloudFields, RecordBody::encode(agreed), RecordBody::encode(tombstone)}, name);
        h.state.addPurging(meeting.id, {RecordName::activity(meeting.id)});
        const Meeting before = h.store.meeting(meeting.id);

        MeetingRecord fetched = agreed;
        if (c.changedElsewhere) {
            fetched.title = {"Renamed there", later(h)};
            fetched.deleted = {std::nullopt, later(h, 1)};
        }
        h.engine->handle(SyncEvent::fetched({cloudMeeting(key, fetched, meeting.id)}, {}));

        const std::string line = "sync: " + name.text() + " changed elsewhere before its tombstone went up; it stays";
        EXPECT_EQ(log.contains(line), c.changedElsewhere);
        EXPECT_EQ(h.state.purging().contains(meeting.id), !c.changedElsewhere);
        EXPECT_EQ(h.engine->pendingTombstone(meeting.id).has_value(), !c.changedElsewhere);
        if (c.changedElsewhere) {
            EXPECT_EQ(h.store.meeting(meeting.id).title, "Renamed there");
        } else {
            EXPECT_EQ(h.store.meeting(meeting.id), before) << "the library is not touched";
            EXPECT_TRUE(queued(h, name)) << "the tombstone goes again";
        }
        EXPECT_EQ(h.state.shadow(name)->agreed, RecordBody::encode(fetched));
    }
}

TEST(LibrarySyncMeetingMerge, GoneHereItStaysGoneUnlessLiveThereAndATombstoneRemovesIt) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    auto [gone, goneGeneration] = test::addMeeting(h.store, "Gone here", {.transcript = false});
    auto [present, presentGeneration] = test::addMeeting(h.store, "Present", {.transcript = false});
    MeetingRecord agreedGone = agreeOn(h, gone.id);
    MeetingRecord agreedPresent = agreeOn(h, present.id);
    std::filesystem::remove_all(h.store.directory(gone.id));
    h.state.saveMediaState(MediaManifest{}, present.id);

    MeetingRecord deletedThere = agreedGone;
    deletedThere.deleted = {h.now(), later(h)};
    MeetingRecord tombstone = agreedPresent;
    tombstone.isTombstone = true;
    h.engine->handle(SyncEvent::fetched(
        {cloudMeeting(key, deletedThere, gone.id), cloudMeeting(key, tombstone, present.id)}, {}));

    EXPECT_FALSE(std::filesystem::exists(h.store.directory(gone.id))) << "not brought back";
    EXPECT_EQ(h.state.shadow(RecordName::meeting(gone.id))->agreed, RecordBody::encode(deletedThere));
    EXPECT_FALSE(std::filesystem::exists(h.store.directory(present.id)));
    EXPECT_EQ(h.state.mediaState(present.id), std::nullopt);
    EXPECT_EQ(h.state.shadow(RecordName::meeting(present.id)),
              (Shadow{cloudFields, RecordBody::encode(tombstone), std::nullopt}));
}

// The records of a meeting of another computer: its meeting record, naming a transcript generation with a
// speaker's name and a moved line, and that transcript record.
struct RemoteMeeting {
    Meeting meeting = newMeeting("Planning");
    UUID generation = UUID::random();
    UUID first = UUID::random();
    UUID moved = UUID::random();

    MeetingRecord record(const EngineHarness& h) const {
        MeetingRecord record = meetingRecordOf(meeting, generation, later(h));
        record.speakerNames[SpeakerKey::speaker(generation, SpeakerID{"spk-1"})] = {SpeakerName{"Ada"}, later(h, 1)};
        record.speakerNames[SpeakerKey::line(generation, moved)] = {SpeakerName{"spk-2"}, later(h, 2)};
        record.speakerNames[SpeakerKey::speaker(std::nullopt, SpeakerID{"spk-1"})] = {SpeakerName{"Nobody"}, later(h, 3)};
        return record;
    }
    SyncRecord transcript(const LibraryKey& key, const std::filesystem::path& folder) const {
        const RecordName name = RecordName::transcript(generation);
        const TranscriptRecord record(
            meeting.id, generation,
            {Utterance{first, AudioSource::system, SpeakerID{"spk-1"}, "First", 0, 1, true},
             Utterance{moved, AudioSource::system, SpeakerID{"spk-1"}, "Moved", 1, 2, true}},
            {{"spk-1", SpeakerInfo{"Speaker 1", 1}}});
        const std::vector<std::uint8_t> plain = RecordBody::encode(record);
        const auto plainFile = folder / "transcript.json";
        const auto asset = folder / (name.text() + ".cvf");
        AtomicFile::write(plainFile, std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
        EncryptedFile::encrypt(plainFile, std::nullopt, asset, key, name.text());
        JsonValue body = JsonValue::object();
        body["meeting"] = meeting.id.uuidString();
        return SyncRecord{name, SealedPayload::seal(RecordBody::bytes(body), key, name.text()), asset, cloudFields};
    }
};

TEST(LibrarySyncMeetingMerge, AMeetingAndItsTranscriptArriveWholeInEitherOrder) {
    for (bool transcriptFirst : {true, false}) {
        SCOPED_TRACE(transcriptFirst ? "transcript first" : "meeting first");
        EngineHarness h;
        const LibraryKey key = h.startSyncing();
        test::TemporaryFolder sent;
        const RemoteMeeting remote;
        const SyncRecord meeting = cloudMeeting(key, remote.record(h), remote.meeting.id);
        const SyncRecord transcript = remote.transcript(key, sent.path());
        if (transcriptFirst) {
            // One batch, delivered meeting first: applied by rank, the transcript first.
            h.engine->handle(SyncEvent::fetched({meeting, transcript}, {}));
        } else {
            h.engine->handle(SyncEvent::fetched({meeting}, {}));
            EXPECT_EQ(h.store.transcript(remote.meeting.id), std::nullopt);
            h.engine->handle(SyncEvent::fetched({transcript}, {}));
        }

        const std::optional<TranscriptDocument> here = h.store.transcript(remote.meeting.id);
        ASSERT_TRUE(here);
        EXPECT_EQ(here->generation, remote.generation);
        EXPECT_EQ(here->speakerInfo(SpeakerID{"spk-1"})->name, "Ada");
        EXPECT_EQ(here->speakerInfo(SpeakerID{"spk-1"})->colorIndex, 1);
        auto owner = [&](const UUID& line) {
            for (const Utterance& utterance : here->utterances)
                if (utterance.id == line)
                    return utterance.speaker;
            return std::optional<SpeakerID>();
        };
        EXPECT_EQ(owner(remote.moved), SpeakerID{"spk-2"});
        EXPECT_EQ(owner(remote.first), SpeakerID{"spk-1"});
        EXPECT_EQ(h.state.cachedRecord(RecordName::transcript(remote.generation)), std::nullopt);
        EXPECT_TRUE(h.state.pendingEntries().empty());
        EXPECT_EQ(h.state.shadow(RecordName::transcript(remote.generation)),
                  (Shadow{cloudFields, std::nullopt, std::nullopt}));
    }
}

TEST(LibrarySyncMeetingMerge, AMeetingThatKeepsChangingWaitsAndAppliesOnceItStops) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    const LibraryKey key = h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.transcript = false});
    MeetingRecord fetched = agreeOn(h, meeting.id);
    const std::optional<Shadow> agreedShadow = h.state.shadow(RecordName::meeting(meeting.id));
    fetched.facts.value.duration = 120;
    fetched.facts.at = later(h);

    // The user renames the meeting whenever the engine stamps its local change, so every write finds
    // meeting.json changed since it was read.
    int renames = 0;
    h.store.rename(meeting.id, "Edited here");
    h.whenTheClockIsRead = [&] { h.store.rename(meeting.id, "Edited here " + std::to_string(++renames)); };
    h.engine->handle(SyncEvent::fetched({cloudMeeting(key, fetched, meeting.id)}, {}));
    h.whenTheClockIsRead = nullptr;

    const RecordName name = RecordName::meeting(meeting.id);
    EXPECT_TRUE(log.contains("sync: couldn't apply " + name.text() + ", kept to try again: " + name.text() +
                             " kept changing while it was applied"));
    EXPECT_EQ(h.state.shadow(name), agreedShadow) << "no shadow takes the fetched copy as agreed";
    EXPECT_TRUE(h.state.pendingEntry(name));
    EXPECT_EQ(h.store.meeting(meeting.id).title, "Edited here " + std::to_string(renames));
    EXPECT_EQ(h.store.meeting(meeting.id).duration, 60);
    EXPECT_GE(renames, 5);

    h.engine->handle(SyncEvent::caughtUp());
    EXPECT_EQ(h.store.meeting(meeting.id).duration, 120);
    EXPECT_EQ(h.store.meeting(meeting.id).title, "Edited here " + std::to_string(renames));
    EXPECT_FALSE(h.state.pendingEntry(name));
    EXPECT_EQ(h.state.shadow(name)->agreed, RecordBody::encode(fetched));
}

TEST(LibrarySyncMeetingMerge, ATranscriptThatKeepsChangingLeavesTheRecordWaiting) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    const LibraryKey key = h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup");
    TranscriptDocument named = *h.store.transcript(meeting.id);
    named.setSpeaker(SpeakerInfo{"Speaker 1", 1}, SpeakerID{"spk-1"});
    h.store.save(named, meeting.id);
    MeetingRecord fetched = agreeOn(h, meeting.id);
    const std::optional<Shadow> agreedShadow = h.state.shadow(RecordName::meeting(meeting.id));
    fetched.facts.value.duration = 120;
    fetched.facts.at = later(h);
    fetched.speakerNames[SpeakerKey::speaker(generation, SpeakerID{"spk-1"})] = {SpeakerName{"Ada"}, later(h, 1)};

    // Renamed here, so each attempt stamps its local title; and the user edits the transcript whenever the
    // engine stamps, between its read and its write.
    h.store.rename(meeting.id, "Renamed here");
    int edits = 0;
    h.whenTheClockIsRead = [&] {
        TranscriptDocument edited = *h.store.transcript(meeting.id);
        edited.utterances.front().text = "Edited " + std::to_string(++edits);
        h.store.save(edited, meeting.id);
    };
    h.engine->handle(SyncEvent::fetched({cloudMeeting(key, fetched, meeting.id)}, {}));
    h.whenTheClockIsRead = nullptr;

    const RecordName name = RecordName::meeting(meeting.id);
    EXPECT_TRUE(log.contains(name.text() + " kept changing while it was applied"));
    EXPECT_EQ(h.state.shadow(name), agreedShadow);
    EXPECT_TRUE(h.state.pendingEntry(name));
    EXPECT_EQ(h.store.transcript(meeting.id)->utterances.front().text, "Edited " + std::to_string(edits));

    h.engine->handle(SyncEvent::caughtUp());
    const std::optional<TranscriptDocument> applied = h.store.transcript(meeting.id);
    EXPECT_EQ(applied->speakerInfo(SpeakerID{"spk-1"})->name, "Ada");
    EXPECT_EQ(applied->utterances.front().text, "Edited " + std::to_string(edits)) << "the user's edit stays";
    EXPECT_FALSE(h.state.pendingEntry(name));
}

TEST(LibrarySyncMeetingMerge, LineMovesMakeTheirSpeakersInTheOrderOfTheirKeys) {
    EngineHarness h;
    h.startSyncing();
    const Meeting meeting = newMeeting("Standup");
    h.store.create(meeting);
    const UUID generation = UUID::random();
    const UUID first = *UUID::parse("11111111-0000-4000-8000-000000000001");
    const UUID second = *UUID::parse("22222222-0000-4000-8000-000000000002");
    const TranscriptDocument transcript(
        {Utterance{second, AudioSource::system, SpeakerID{"spk-1"}, "Second", 1, 2, true},
         Utterance{first, AudioSource::system, SpeakerID{"spk-1"}, "First", 0, 1, true}},
        {{"spk-1", SpeakerInfo{"Speaker 1", 1}}}, generation);
    h.store.save(transcript, meeting.id);

    MeetingRecord record = meetingRecordOf(meeting, generation, later(h));
    record.speakerNames[SpeakerKey::line(generation, second)] = {SpeakerName{"spk-5"}, later(h)};
    record.speakerNames[SpeakerKey::line(generation, first)] = {SpeakerName{"spk-7"}, later(h)};
    record.speakerNames[SpeakerKey::line(generation, UUID::random())] = {SpeakerName{"spk-9"}, later(h)};
    record.speakerNames[SpeakerKey::line(UUID::random(), first)] = {SpeakerName{"spk-8"}, later(h)};
    ASSERT_TRUE(h.engine->applyMeetingTranscript(record, meeting, transcript));

    const TranscriptDocument applied = *h.store.transcript(meeting.id);
    EXPECT_EQ(applied.speakerInfo(SpeakerID{"spk-7"})->colorIndex, 2) << "its key sorts first";
    EXPECT_EQ(applied.speakerInfo(SpeakerID{"spk-5"})->colorIndex, 3);
    EXPECT_EQ(applied.speakerInfo(SpeakerID{"spk-9"}), std::nullopt) << "a line this transcript lacks";
    EXPECT_EQ(applied.speakerInfo(SpeakerID{"spk-8"}), std::nullopt) << "another generation's move";
    EXPECT_EQ(applied.correctedLines->size(), 2u);
}

TEST(LibrarySyncMeetingMerge, AWriteAgainstAMeetingOrTranscriptChangedSinceWritesNothing) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    (void)key;
    auto [meeting, generation] = test::addMeeting(h.store, "Standup");
    TranscriptDocument named = *h.store.transcript(meeting.id);
    named.setSpeaker(SpeakerInfo{"Speaker 1", 1}, SpeakerID{"spk-1"});
    h.store.save(named, meeting.id);
    const Meeting read = h.store.meeting(meeting.id);
    const std::optional<TranscriptDocument> transcript = h.store.transcript(meeting.id);
    h.store.rename(meeting.id, "Renamed meanwhile");
    const Meeting changed = h.store.meeting(meeting.id);

    MeetingRecord record = meetingRecordOf(read, generation, later(h));
    record.title.value = "From the record";
    EXPECT_FALSE(h.engine->writeMeetingRecord(record, meeting.id, read, transcript));
    EXPECT_EQ(h.store.meeting(meeting.id), changed);

    record.speakerNames[SpeakerKey::speaker(generation, SpeakerID{"spk-1"})] = {SpeakerName{"Ada"}, later(h)};
    TranscriptDocument stale = *transcript;
    stale.utterances.clear();
    EXPECT_FALSE(h.engine->applyMeetingTranscript(record, changed, stale));
    EXPECT_EQ(h.store.transcript(meeting.id), transcript);
    EXPECT_TRUE(h.engine->applyMeetingTranscript(record, changed, transcript));
    EXPECT_EQ(h.store.transcript(meeting.id)->speakerInfo(SpeakerID{"spk-1"}), (SpeakerInfo{"Ada", 1}));
}

} // namespace
} // namespace corvanel
