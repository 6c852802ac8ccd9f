/*
 * Runs the engine's scan pass and checks which record names it queues and which bodies it stages.
 * The tests shape the library through the store, the shadows or the files on disk, then scan and
 * drain the queue with takeQueued, so that one pass's names are not counted for the next. To play
 * the cloud's agreement they move a staged body to the shadow's agreed place, after which a pass
 * queues that record only once something differs. As the queue holds just names, several tests
 * also read the pending bodies and their stamps to see what a pass changed.
 */
#include "CorvanelSync/Tests/Engine/EngineTestSupport.h"

#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelSync/Records/DeviceRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace corvanel {
namespace {

using test::EngineHarness;
using test::MeetingParts;
using Shadow = SyncStateStore::Shadow;
using Status = LibrarySync::Status;

bool holds(const std::vector<RecordName>& names, const RecordName& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// This computer's record as the cloud agreed on it a moment ago: it is not due again.
void agreeOnDevice(EngineHarness& h) {
    // Needs the identity, so it is called after startSyncing. The values equal those the engine
    // puts into its own device record. Without this the device's name would be queued too and
    // upset the tests that compare the whole queue.
    const UUID device = h.engine->loadIdentity().device;
    DeviceRecord record("Test computer", "Linux", "1.0", true, h.now());
    h.state.saveShadow(Shadow{std::vector<std::uint8_t>{1}, RecordBody::encode(record), std::nullopt},
                       RecordName::device(device));
}

TEST(LibrarySyncQueueing, OnlyOnOrAFullStorageLetsAPassRun) {
    struct Case {
        Status status;
        bool runs;
    };
    const Case cases[] = {
        {Status::off, false},           {Status::locked, false},
        {Status::pausedSignedOut, false}, {Status::pausedAccountChanged, false},
        {Status::pausedDeletedFromICloud, false}, {Status::pausedStorageFull, true},
        {Status::on, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        EngineHarness h;
        h.startSyncing();
        auto [meeting, generation] = test::addMeeting(h.store, "Standup");
        // The status is forced after a complete start with a meeting in place, so it alone decides
        // whether the pass runs.
        LibrarySyncProbe::setStatus(*h.engine, c.status);
        h.engine->scan();
        EXPECT_EQ(holds(h.takeQueued(), RecordName::meeting(meeting.id)), c.runs);
        EXPECT_EQ(h.state.hasShadow(RecordName::meeting(meeting.id)), c.runs) << "nothing read or staged";
    }
}

TEST(LibrarySyncQueueing, TheKeyRecordGoesAloneUntilTheCloudHoldsIt) {
    struct Case {
        const char* what;
        // When false, the cached key record belongs to a freshly generated key, so there is no
        // record of this computer's own key to send.
        bool cachedRecordOfTheKey;
        std::optional<Shadow> keyShadow;
        std::vector<RecordName> queued; // empty: nothing; else exactly these
        // When set, the list above is not compared, since the pass then queues more than the
        // meeting. Only the meeting's name is looked for.
        bool everything;
    };
    const std::vector<std::uint8_t> fields = {1};
    // The shadow's system fields tell that the cloud holds the key record. With a body but no
    // system fields the key still goes alone; with both, the pass goes on to the meetings.
    const Case cases[] = {
        {"no key shadow", true, std::nullopt, {RecordName::key()}, false},
        {"a key shadow without system fields", true, Shadow{std::nullopt, fields, std::nullopt}, {RecordName::key()},
         false},
        {"a cached record of another key", false, std::nullopt, {}, false},
        {"the cloud holds it", true, Shadow{fields, fields, std::nullopt}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        // startSyncing would not do here: it leaves the key record with system fields, which is
        // the state that only the last case wants.
        LibraryKey key = h.startWithKey();
        h.cacheKeyRecord(c.cachedRecordOfTheKey ? key : LibraryKey::generate());
        h.engine->start();
        if (c.keyShadow)
            h.state.saveShadow(*c.keyShadow, RecordName::key());
        auto [meeting, generation] = test::addMeeting(h.store, "Standup");
        h.engine->scan();
        const std::vector<RecordName> queued = h.takeQueued();
        if (c.everything)
            EXPECT_TRUE(holds(queued, RecordName::meeting(meeting.id)));
        else
            EXPECT_EQ(queued, c.queued);
    }
}

TEST(LibrarySyncQueueing, EachMeetingQueuesWhatItHoldsInOrder) {
    EngineHarness h;
    h.startSyncing();
    agreeOnDevice(h);
    auto [full, fullGeneration] = test::addMeeting(h.store, "Full", {.voiceprints = true, .activity = true});
    auto [bare, bareGeneration] = test::addMeeting(h.store, "Without voiceprints");
    // Has an activity but no transcript, which shows that the activity alone is not queued.
    auto [untranscribed, none] = test::addMeeting(h.store, "Untranscribed", {.transcript = false, .activity = true});
    // A transcript from before generations: reconciling gives it one.
    auto [older, olderGeneration] = test::addMeeting(h.store, "Older", {.transcript = false});
    h.store.save(TranscriptDocument({}, {}, std::nullopt), older.id);
    // Being purged: neither reconciled nor read.
    auto [purged, purgedGeneration] = test::addMeeting(h.store, "Purged", {.transcript = false});
    h.store.save(TranscriptDocument({}, {}, std::nullopt), purged.id);
    h.store.setDeleted(purged.id, LibrarySync::tombstoneDate);
    h.state.addPurging(purged.id, {RecordName::activity(purged.id)});

    h.engine->scan();
    // One entry, although several transcripts are queued: the zone is asked for once.
    EXPECT_EQ(h.transport->state().pendingZones, std::vector<SyncZone>{SyncZone::transcripts});
    const std::vector<RecordName> queued = h.takeQueued();
    // Read after the scan, which gave the older transcript its generation. The purged meeting's
    // transcript must still have none.
    const std::optional<UUID> reconciled = h.store.transcriptHeader(older.id)->generation;
    ASSERT_TRUE(reconciled);
    EXPECT_EQ(h.store.transcriptHeader(purged.id)->generation, std::nullopt);

    auto positionOf = [&](const RecordName& name) { return std::find(queued.begin(), queued.end(), name) - queued.begin(); };
    // The meeting's record comes last because the facts of a new generation wait until its
    // transcript is saved. Positions one apart also mean that no other meeting's names come
    // between.
    const std::vector<RecordName> fullNames = {
        RecordName::transcript(*fullGeneration), RecordName::voiceprints(*fullGeneration),
        RecordName::activity(full.id), RecordName::meeting(full.id)};
    for (std::size_t i = 1; i < fullNames.size(); ++i)
        EXPECT_EQ(positionOf(fullNames[i]), positionOf(fullNames[i - 1]) + 1) << fullNames[i].text();
    EXPECT_TRUE(holds(queued, RecordName::transcript(*bareGeneration)));
    EXPECT_FALSE(holds(queued, RecordName::voiceprints(*bareGeneration))) << "no voiceprints, no record";
    EXPECT_FALSE(holds(queued, RecordName::activity(untranscribed.id))) << "activity goes with a transcript";
    EXPECT_TRUE(holds(queued, RecordName::meeting(untranscribed.id)));
    EXPECT_TRUE(holds(queued, RecordName::transcript(*reconciled)));
    EXPECT_TRUE(holds(queued, RecordName::meeting(purged.id)));
    // Counts the names that carry the purged meeting's id, so its activity queued beside the
    // meeting record would make two.
    EXPECT_EQ(std::count_if(queued.begin(), queued.end(),
                            [&](const RecordName& name) { return name.id() == purged.id; }),
              1);
    EXPECT_FALSE(holds(queued, RecordName::device(h.engine->loadIdentity().device))) << "agreed a moment ago";
}

// The headers are read ahead on helpers; each meeting still queues what a read at its own turn finds.
TEST(LibrarySyncQueueing, TranscriptsReadAheadQueueAsTheyReadAtTheirTurn) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    h.startSyncing();
    agreeOnDevice(h);
    enum class Kind { whole, damaged, unreadable, withoutGeneration };
    std::map<UUID, std::pair<Kind, std::optional<UUID>>> meetings;
    // More meetings than helpers, so that several are read ahead of the one in turn.
    for (int i = 0; i < 24; ++i) {
        // Cycles through the four kinds, so 24 meetings give six of each, and neighbours in the
        // order of adding differ in kind.
        const Kind kind = static_cast<Kind>(i % 4);
        auto [meeting, generation] = test::addMeeting(h.store, "Meeting " + std::to_string(i));
        const std::filesystem::path file = h.store.transcriptURL(meeting.id);
        if (kind == Kind::damaged) {
            std::ofstream(file, std::ios::trunc) << "{ not json";
        } else if (kind == Kind::unreadable) {
            // A directory in the file's place exists but can't be read as a file, whatever rights
            // the test runs with.
            std::filesystem::remove(file);
            std::filesystem::create_directory(file);
        } else if (kind == Kind::withoutGeneration) {
            // Written behind the store's back: the header it keeps is of the file as it was.
            std::ofstream(file, std::ios::trunc) << TranscriptDocument({}, {}, std::nullopt).encoded();
        }
        meetings[meeting.id] = {kind, generation};
    }

    h.engine->scan();
    std::vector<RecordName> expected;
    // The expected order is that of the store's listing, which need not be the order in which the
    // meetings were added.
    for (const Meeting& listed : h.store.meetingsOnDisk().meetings) {
        const auto& [kind, generation] = meetings.at(listed.id);
        // A damaged or unreadable transcript adds no name of its own, yet the meeting's record is
        // still expected for all four kinds.
        if (kind == Kind::whole)
            expected.push_back(RecordName::transcript(*generation));
        if (kind == Kind::withoutGeneration) {
            // The generation is made during the scan, so it can only be looked up afterwards. The
            // one addMeeting returned was overwritten with the file.
            const std::optional<UUID> reconciled = h.store.transcriptHeader(listed.id)->generation;
            ASSERT_TRUE(reconciled);
            expected.push_back(RecordName::transcript(*reconciled));
        }
        expected.push_back(RecordName::meeting(listed.id));
    }
    EXPECT_EQ(h.takeQueued(), expected);

    const std::string written = log.text();
    for (const auto& [id, meeting] : meetings) {
        if (meeting.first != Kind::damaged)
            continue;
        // Reconciling must not replace a file it can't parse, or what could still be recovered
        // from it would be lost.
        std::ifstream in(h.store.transcriptURL(id));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{ not json") << "left as it is";
        const std::string line = "the transcript header of " + id.uuidString() + " is damaged";
        const std::size_t first = written.find(line);
        EXPECT_NE(first, std::string::npos);
        // A second hit would mean that both the read ahead and the read in turn had logged the
        // damage. If the line is missing altogether, first + 1 wraps round to 0 and this search
        // finds nothing either, so only the expectation above fails.
        EXPECT_EQ(written.find(line, first + 1), std::string::npos) << "told once";
    }
}

TEST(LibrarySyncQueueing, NoTranscriptNoZoneAndNothingToSendNoCall) {
    EngineHarness h;
    h.startSyncing();
    // With the device agreed and no meeting in the store, nothing is left that the first scan
    // could queue.
    agreeOnDevice(h);
    h.engine->scan();
    EXPECT_TRUE(h.transport->state().pendingSaves.empty());

    auto [meeting, generation] = test::addMeeting(h.store, "Untranscribed", {.transcript = false});
    h.engine->scan();
    // Compared as a whole, so a name besides the meeting's would fail the test.
    EXPECT_EQ(h.transport->state().pendingSaves, std::vector<RecordName>{RecordName::meeting(meeting.id)});
    EXPECT_TRUE(h.transport->state().pendingZones.empty());
}

TEST(LibrarySyncQueueing, AReaderSendsTranscriptsOnlyOfMeetingsWithAudioHere) {
    // In the harness's default role a meeting added the same way queues its transcript, so the
    // role makes the difference here.
    EngineHarness h(LibrarySync::Role::reader);
    h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Heard elsewhere", {.voiceprints = true});
    h.engine->scan();
    const std::vector<RecordName> queued = h.takeQueued();
    EXPECT_FALSE(holds(queued, RecordName::transcript(*generation)));
    EXPECT_FALSE(holds(queued, RecordName::voiceprints(*generation)));
    EXPECT_TRUE(holds(queued, RecordName::meeting(meeting.id)));
}

TEST(LibrarySyncQueueing, AnActivityInStepIsNotStagedAgain) {
    EngineHarness h;
    h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.activity = true});
    const RecordName name = RecordName::activity(meeting.id);
    h.engine->scan();
    EXPECT_TRUE(holds(h.takeQueued(), name));

    // The cloud agreed on it: the next pass finds it in step and remembers that.
    Shadow shadow = *h.state.shadow(name);
    // The staged bytes themselves become the agreed body, so the next pass has no difference to
    // find.
    h.state.saveShadow(Shadow{std::vector<std::uint8_t>{1}, shadow.pending, std::nullopt}, name);
    h.engine->scan();
    EXPECT_FALSE(holds(h.takeQueued(), name));

    // Remembered in step, the activity is not compared with its shadow again, even a damaged one.
    std::ofstream(h.shadowFile(name)) << "damaged";
    h.engine->scan();
    EXPECT_FALSE(holds(h.takeQueued(), name));

    // A changed activity is staged and queued.
    h.store.saveSpeakerActivity(test::smallActivity("Grace"), meeting);
    h.engine->scan();
    EXPECT_TRUE(holds(h.takeQueued(), name));
}

// The pass builds a meeting's record and compares it from one read of its shadow: each body, damaged or
// stale, still counts as it would in either place alone.
TEST(LibrarySyncQueueing, AMeetingIsComparedWithItsAgreedBodyAsThatDecodes) {
    // Not complete JSON, so it can't be decoded as a record in either place of the shadow.
    const std::vector<std::uint8_t> damaged = {'{', 'x'};
    enum class Staged { nothing, damaged, staleTombstone };
    struct Case {
        const char* name;
        bool agreedDecodes;
        Staged staged;
        bool queued;
    };
    // In the first three cases the agreed body equals what the folder gives, so nothing is queued
    // whatever is staged. In the last there is nothing to compare with, so the record counts as
    // changed.
    for (const Case& c : {Case{"in step", true, Staged::nothing, false},
                          Case{"in step under a damaged staged body", true, Staged::damaged, false},
                          Case{"in step under a tombstone staged before a restore", true, Staged::staleTombstone, false},
                          Case{"an agreed body that does not decode", false, Staged::nothing, true}}) {
        EngineHarness h;
        h.startSyncing();
        auto [meeting, generation] = test::addMeeting(h.store, "Standup");
        const RecordName name = RecordName::meeting(meeting.id);
        h.engine->scan();
        h.takeQueued();
        // The meeting is not touched after this scan, so the next pass should build the same
        // record again, and these bytes can serve as the agreed body.
        const std::vector<std::uint8_t> built = *h.state.shadow(name)->pending;
        std::optional<std::vector<std::uint8_t>> staged;
        if (c.staged == Staged::damaged)
            staged = damaged;
        if (c.staged == Staged::staleTombstone) {
            // The meeting is not marked as deleted in the store, which makes this tombstone a
            // stale one.
            MeetingRecord tombstone = RecordBody::decode<MeetingRecord>(built);
            tombstone.isTombstone = true;
            staged = RecordBody::encode(tombstone);
        }
        h.state.saveShadow(Shadow{std::vector<std::uint8_t>{1}, c.agreedDecodes ? built : damaged, staged}, name);

        h.engine->scan();
        EXPECT_EQ(holds(h.takeQueued(), name), c.queued) << c.name;
        const std::optional<Shadow> shadow = h.state.shadow(name);
        ASSERT_TRUE(shadow) << c.name;
        if (!c.queued) {
            // Being in step also clears the staged body, so a damaged or stale one does not stay
            // behind to be sent later.
            EXPECT_EQ(shadow->pending, std::nullopt) << c.name;
            continue;
        }
        ASSERT_TRUE(shadow->pending) << c.name;
        // The staged body is built anew from the folder, since the damaged agreed one offers
        // nothing to carry over.
        const MeetingRecord pending = RecordBody::decode<MeetingRecord>(*shadow->pending);
        EXPECT_EQ(pending.title.value, "Standup") << c.name;
        EXPECT_FALSE(pending.isTombstone) << c.name;
    }
}

TEST(LibrarySyncQueueing, AGoneFolderIsTombstonedEachPassUntilAgreedAndAnUnreadableOneNever) {
    EngineHarness h;
    h.startSyncing();
    auto [gone, goneGeneration] = test::addMeeting(h.store, "Gone", {.transcript = false});
    auto [damaged, damagedGeneration] = test::addMeeting(h.store, "Damaged", {.transcript = false});
    h.engine->scan();
    h.takeQueued();
    // Both meetings are agreed first, so the cloud knows them and a missing folder is a deletion
    // to pass on.
    for (const Meeting* meeting : {&gone, &damaged}) {
        const RecordName name = RecordName::meeting(meeting->id);
        h.state.saveShadow(Shadow{std::vector<std::uint8_t>{1}, h.state.shadow(name)->pending, std::nullopt}, name);
    }
    std::filesystem::remove_all(h.store.directory(gone.id));
    // The folder is still there and only its content can't be read. That is no proof of a
    // deletion, so no tombstone may be staged.
    std::ofstream(h.store.directory(damaged.id) / "meeting.json", std::ios::trunc) << "{ not json";

    // The clock stands at .9 of a second, so the expected whole second shows that the deletion
    // date is cut off and not rounded up to 1'700'000'001.
    h.seconds = Date::fromTimeIntervalSince1970(1'700'000'000.9).timeIntervalSinceReferenceDate;
    std::vector<HybridTimestamp> stamps;
    for (int pass = 0; pass < 2; ++pass) {
        h.engine->scan();
        const std::vector<RecordName> queued = h.takeQueued();
        EXPECT_TRUE(holds(queued, RecordName::meeting(gone.id)));
        EXPECT_FALSE(holds(queued, RecordName::meeting(damaged.id)));
        const MeetingRecord pending = RecordBody::decode<MeetingRecord>(*h.state.shadow(RecordName::meeting(gone.id))->pending);
        ASSERT_TRUE(pending.deleted.value);
        EXPECT_EQ(pending.deleted.value->timeIntervalSince1970(), 1'700'000'000);
        stamps.push_back(pending.deleted.at);
        // The second pass runs at about .95, still within the same second. The deletion date
        // therefore stays equal while the stamp has to grow.
        h.advance(0.05);
    }
    EXPECT_GT(stamps[1], stamps[0]) << "stamped again each pass";
    EXPECT_EQ(h.engine->pendingTombstone(damaged.id), std::nullopt);
}

TEST(LibrarySyncQueueing, ARestoredMeetingLeavesThePurgeAndGoesAsItIs) {
    EngineHarness h;
    h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Restored", {.transcript = false});
    const RecordName name = RecordName::meeting(meeting.id);
    h.engine->scan();
    h.takeQueued();
    const std::vector<std::uint8_t> agreed = *h.state.shadow(name)->pending;
    MeetingRecord tombstone = RecordBody::decode<MeetingRecord>(agreed);
    tombstone.isTombstone = true;
    // The state of a purge under way: the cloud still has the living meeting, the tombstone is
    // staged, and the activity is listed for removal.
    h.state.saveShadow(Shadow{std::vector<std::uint8_t>{1}, agreed, RecordBody::encode(tombstone)}, name);
    h.state.addPurging(meeting.id, {RecordName::activity(meeting.id)});

    // Still deleted: the tombstone goes.
    h.store.setDeleted(meeting.id, LibrarySync::tombstoneDate);
    h.engine->scan();
    EXPECT_TRUE(holds(h.takeQueued(), name));
    // While the meeting stays deleted, a pass must not take it off the purge list.
    EXPECT_TRUE(h.state.purging().contains(meeting.id));
    EXPECT_TRUE(RecordBody::decode<MeetingRecord>(h.engine->open(*h.engine->outgoingRecord(name))).isTombstone);

    // Restored from Recently Deleted before the tombstone was sent.
    h.store.setDeleted(meeting.id, std::nullopt);
    // Asked before the next scan, so the tombstone is already held back when the record is made
    // and does not depend on a pass to clear it.
    EXPECT_FALSE(RecordBody::decode<MeetingRecord>(h.engine->open(*h.engine->outgoingRecord(name))).isTombstone);
    h.engine->scan();
    // The scan then tidies up: the purge entry goes, so the activity is no longer due for removal,
    // and the staged tombstone is dropped.
    EXPECT_FALSE(h.state.purging().contains(meeting.id));
    EXPECT_EQ(h.engine->pendingTombstone(meeting.id), std::nullopt);
    EXPECT_FALSE(holds(h.takeQueued(), name)) << "an ordinary meeting again, in step with its agreed copy";
    // A change after the restore must be staged like any other, with no trace of the tombstone
    // left in the body.
    h.store.rename(meeting.id, "Restored and renamed");
    h.engine->scan();
    EXPECT_TRUE(holds(h.takeQueued(), name));
    EXPECT_FALSE(RecordBody::decode<MeetingRecord>(*h.state.shadow(name)->pending).isTombstone);
}

TEST(LibrarySyncQueueing, AStagedLibraryOfTwoHundredMeetingsScansAgainWithoutAStamp) {
    EngineHarness h;
    h.startSyncing();
    std::vector<std::pair<Meeting, std::optional<UUID>>> meetings;
    // Every third meeting has an activity: 0, 3 and so on up to 198, which makes 67 of the 200.
    for (int i = 0; i < 200; ++i)
        meetings.push_back(test::addMeeting(h.store, "Meeting " + std::to_string(i), {.activity = i % 3 == 0}));

    h.engine->scan();
    const std::vector<RecordName> first = h.takeQueued();
    for (const auto& [meeting, generation] : meetings) {
        EXPECT_TRUE(holds(first, RecordName::meeting(meeting.id)));
        EXPECT_TRUE(holds(first, RecordName::transcript(*generation)));
    }
    // The device is queued here because agreeOnDevice was not called.
    EXPECT_TRUE(holds(first, RecordName::device(h.engine->loadIdentity().device)));

    // Each meeting must have a pending body when this is called. That holds throughout, as nothing
    // here is agreed and the staged bodies stay pending.
    auto pendingBodies = [&] {
        std::map<UUID, std::vector<std::uint8_t>> bodies;
        for (const auto& [meeting, generation] : meetings)
            bodies[meeting.id] = *h.state.shadow(RecordName::meeting(meeting.id))->pending;
        return bodies;
    };
    const auto staged = pendingBodies();
    const HybridTimestamp clock = h.engine->loadIdentity().clock.last;
    // A minute passes, so a tick during the second scan would show as a later last stamp, and a
    // body stamped anew would differ from the staged one.
    h.advance(60);
    h.engine->scan();
    EXPECT_EQ(h.engine->loadIdentity().clock.last, clock) << "no tick";
    // Compares the encoded bytes, so a changed stamp counts as much as a changed value.
    EXPECT_EQ(pendingBodies(), staged);

    const Meeting& renamed = meetings[17].first;
    h.store.rename(renamed.id, "Renamed");
    h.engine->scan();
    const auto restaged = pendingBodies();
    for (const auto& [id, body] : restaged) {
        // The meetings left alone keep their staged bytes, even though the clock has moved on and
        // one neighbour is staged anew.
        if (id != renamed.id) {
            EXPECT_EQ(body, staged.at(id));
            continue;
        }
        MeetingRecord before = RecordBody::decode<MeetingRecord>(staged.at(id));
        MeetingRecord after = RecordBody::decode<MeetingRecord>(body);
        EXPECT_EQ(after.title.value, "Renamed");
        EXPECT_GT(after.title.at, before.title.at);
        // Puts the old title back together with its stamp. The records are then equal only if no
        // other field was changed or stamped.
        after.title = before.title;
        EXPECT_EQ(after, before) << "only the title is stamped anew";
    }
}

} // namespace
} // namespace corvanel
