/*
 * Runs the engine's housekeeping against a test store, sync state and transport, and follows
 * deleted meetings until only a tombstone is left in the cloud. A purge goes in stages: a run
 * lists the meeting's other records as purging and queues a pending tombstone; once that is
 * agreed, by being sent or fetched, the folder goes and the listed records are deleted. Purges
 * wait for a complete fetch, which is why catchUp comes before the runs that should purge. Retired
 * records go by their own date and need no fetch.
 */
#include "CorvanelSync/Tests/Engine/EngineTestSupport.h"

#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelSync/Encryption/SealedPayload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

// A namespace of its own: the test build compiles neighbouring files as one.
namespace corvanel::housekeepingRuns {

using test::EngineHarness;
using Shadow = SyncStateStore::Shadow;
using Status = LibrarySync::Status;

// 30 days of 86'400 seconds each, with no calendar involved.
constexpr double thirtyDays = 2'592'000;

// A day well after the harness's wall clock, in whole seconds as meeting.json keeps them.
const Date purgeDay{730'000'000};

MeetingRecord pendingTombstoneOf(EngineHarness& h, const UUID& meeting) {
    std::optional<MeetingRecord> tombstone = h.engine->pendingTombstone(meeting);
    EXPECT_TRUE(tombstone);
    return tombstone.value_or(MeetingRecord{});
}

// Stands for the end of a complete fetch. The engine may run housekeeping within this call, at its
// own clock's time and not at purgeDay, so tests that check a run at purgeDay delete their
// meetings only after it.
void catchUp(EngineHarness& h) { h.engine->handleEvent(SyncEvent::caughtUp()); }

// Sends until the transport has nothing left, as its automatic sync would.
void sendAll(EngineHarness& h) {
    // Several rounds are needed because an accepted record can queue deletions of its own; the
    // limit of five keeps a transport that never empties from hanging the test.
    for (int round = 0; round < 5 && !(h.transport->pendingSaves().empty() && h.transport->pendingDeletes().empty());
         ++round)
        h.transport->sendChanges();
}

// For a purge at 730'000'000 the limit is 727'408'000: the meeting deleted at that second goes,
// the one deleted at 727'408'001 stays. The one marked with tombstoneDate goes in the same run.
TEST(LibrarySyncHousekeeping, AMeetingIsPurgedThirtyDaysAfterItsDeletionToTheSecond) {
    EngineHarness h;
    h.startSyncing();
    catchUp(h);
    auto [due, dueGeneration] = test::addMeeting(h.store, "Due", {.activity = true});
    auto [early, earlyGeneration] = test::addMeeting(h.store, "A second early");
    auto [kept, keptGeneration] = test::addMeeting(h.store, "Never deleted");
    auto [forGood, forGoodGeneration] = test::addMeeting(h.store, "Deleted for good");
    h.store.setDeleted(due.id, purgeDay.addingTimeInterval(-thirtyDays));
    h.store.setDeleted(early.id, purgeDay.addingTimeInterval(-thirtyDays + 1));
    h.store.setDeleted(forGood.id, LibrarySync::tombstoneDate);
    // Drops anything queued so far, so that only the run's own entries are compared below.
    h.takeQueued();

    h.engine->runHousekeeping(purgeDay);
    EXPECT_EQ(LibrarySyncProbe::lastHousekeeping(*h.engine), purgeDay);
    EXPECT_FALSE(LibrarySyncProbe::purgeWaitsForFetch(*h.engine));
    const std::map<UUID, std::vector<RecordName>> purging = h.state.purging();
    EXPECT_EQ(purging.size(), 2u);
    // The names come from the meeting's id and generation, not from the files it has: voiceprints
    // are listed though only activity was asked for.
    EXPECT_EQ(purging.at(due.id), (std::vector<RecordName>{RecordName::activity(due.id),
                                                           RecordName::transcript(*dueGeneration),
                                                           RecordName::voiceprints(*dueGeneration)}));
    EXPECT_TRUE(purging.contains(forGood.id));
    std::vector<RecordName> queued = h.takeQueued();
    std::sort(queued.begin(), queued.end(), [](const RecordName& a, const RecordName& b) { return a.text() < b.text(); });
    std::vector<RecordName> expected{RecordName::meeting(due.id), RecordName::meeting(forGood.id)};
    std::sort(expected.begin(), expected.end(), [](const RecordName& a, const RecordName& b) { return a.text() < b.text(); });
    EXPECT_EQ(queued, expected);

    // The tombstone is the meeting's record as built, with nothing of its audio left.
    const MeetingRecord tombstone = pendingTombstoneOf(h, due.id);
    EXPECT_TRUE(tombstone.isTombstone);
    EXPECT_EQ(tombstone.title.value, "Due");
    EXPECT_EQ(tombstone.deleted.value, purgeDay.addingTimeInterval(-thirtyDays));
    EXPECT_EQ(tombstone.facts.value.generation, dueGeneration);
    EXPECT_EQ(tombstone.facts.value.media, MediaManifest{});
    EXPECT_TRUE(h.store.meeting(due.id).deletedAt) << "the folder stays until the tombstone is agreed";

    // A later run only queues it again and leaves the purge list as it is.
    const std::uint64_t listed = test::inodeOf(h.state.directory() / "purging.json");
    h.engine->runHousekeeping(purgeDay);
    // A file replaced by a rename gets a new inode, so an unchanged number means the list was not
    // written again.
    EXPECT_EQ(test::inodeOf(h.state.directory() / "purging.json"), listed);
    EXPECT_EQ(h.takeQueued().size(), 2u);
}

// Two kinds of cleaning have different conditions: retired records only need their date to come,
// while a purge waits until a fetch has completed, and a flag remembers that it was held back.
TEST(LibrarySyncHousekeeping, BeforeTheFirstCompleteFetchOnlyRetiredRecordsGo) {
    EngineHarness h;
    h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Deleted");
    h.store.setDeleted(meeting.id, LibrarySync::tombstoneDate);
    const RecordName retired = RecordName::activity(UUID::random());
    h.state.addRetired({retired}, h.now());
    const RecordName later = RecordName::activity(UUID::random());
    // Dated one second after the run's time, so it has to stay while the record dated exactly now
    // goes.
    h.state.addRetired({later}, h.now().addingTimeInterval(1));

    h.engine->runHousekeeping(h.now());
    EXPECT_TRUE(LibrarySyncProbe::purgeWaitsForFetch(*h.engine));
    EXPECT_TRUE(h.state.purging().empty());
    EXPECT_EQ(h.transport->state().pendingDeletes, std::vector<RecordName>{retired}) << "due at its very date";

    // Catching up runs it at once, and once more within the hour only when the purge waits again.
    catchUp(h);
    EXPECT_FALSE(LibrarySyncProbe::purgeWaitsForFetch(*h.engine));
    EXPECT_TRUE(h.state.purging().contains(meeting.id));
    const std::optional<Date> ran = LibrarySyncProbe::lastHousekeeping(*h.engine);
    // Catching up leaves housekeeping alone until an hour has passed since the last run: at 3'599
    // seconds the date stands, and one second more makes 3'600 and moves it.
    h.advance(3599);
    catchUp(h);
    EXPECT_EQ(LibrarySyncProbe::lastHousekeeping(*h.engine), ran);
    h.advance(1);
    catchUp(h);
    EXPECT_EQ(LibrarySyncProbe::lastHousekeeping(*h.engine), h.now());
}

// Of these four statuses only pausedStorageFull lets a run through; in the others it ends before
// its date is noted, so lastHousekeeping stays unset.
TEST(LibrarySyncHousekeeping, NothingHappensUnlessSyncIsOnOrOnlyPausedForSpace) {
    for (Status status : {Status::off, Status::locked, LibrarySync::paused(LibrarySync::PauseReason::accountChanged),
                          Status::pausedStorageFull}) {
        SCOPED_TRACE(int(LibrarySync::code(status)));
        EngineHarness h;
        h.startSyncing();
        h.state.addRetired({RecordName::activity(UUID::random())}, Date::distantPast());
        LibrarySyncProbe::setStatus(*h.engine, status);
        h.engine->runHousekeeping(h.now());
        const bool runs = status == Status::pausedStorageFull;
        EXPECT_EQ(LibrarySyncProbe::lastHousekeeping(*h.engine).has_value(), runs);
        EXPECT_EQ(h.transport->state().pendingDeletes.size(), runs ? 1u : 0u);
    }
}

// Two ways into a purge are tried and both must stay shut for a reader: a deleted meeting in its
// library without audio of its own, and an agreed deletion whose folder isn't here. The tests
// around it show the harness's default role purging both.
TEST(LibrarySyncHousekeeping, AReaderPurgesOnlyMeetingsWithItsOwnAudio) {
    EngineHarness h(LibrarySync::Role::reader);
    h.startSyncing();
    catchUp(h);
    auto [synced, generation] = test::addMeeting(h.store, "Synced here");
    h.store.setDeleted(synced.id, LibrarySync::tombstoneDate);
    // Known to the cloud and gone from this library: a reader's library is no deletion of its own.
    const UUID gone = UUID::random();
    MeetingRecord agreed;
    agreed.deleted = {LibrarySync::tombstoneDate, HybridTimestamp{1, 0, UUID()}};
    h.state.saveShadow(Shadow{std::vector<std::uint8_t>{1}, RecordBody::encode(agreed), std::nullopt},
                       RecordName::meeting(gone));
    h.takeQueued();

    h.engine->runHousekeeping(purgeDay);
    EXPECT_TRUE(h.state.purging().empty());
    EXPECT_TRUE(h.takeQueued().empty());
    EXPECT_NO_THROW(h.store.meeting(synced.id));
}

// Without a folder the purge list is put together from the shadow and the media state: three names
// from id and generation, part 0 of the agreed track in revision 1, and parts 0 and 1 of revision
// 2, six in all.
TEST(LibrarySyncHousekeeping, AMeetingWhoseFolderIsGonePurgesWhatItsRecordAndMediaStateName) {
    EngineHarness h;
    h.startSyncing();
    catchUp(h);
    const UUID meeting = UUID::random(), recent = UUID::random(), generation = UUID::random();
    MeetingRecord agreed;
    agreed.title.value = "Deleted while sync was off";
    agreed.facts.value.generation = generation;
    agreed.facts.value.media.tracks["system"] = MediaFile::track(10, {1}, {MediaPart{0, 10, {1}}});
    agreed.deleted = {purgeDay.addingTimeInterval(-thirtyDays), HybridTimestamp{1, 0, UUID()}};
    h.state.saveShadow(Shadow{std::vector<std::uint8_t>{1}, RecordBody::encode(agreed), std::nullopt},
                       RecordName::meeting(meeting));
    // A newer revision of the track that the agreed record never listed.
    MediaManifest media;
    media.tracks["system"] = MediaFile::track(20, {2}, {MediaPart{0, 10, {2}}, MediaPart{10, 10, {3}}}, 2);
    h.state.saveMediaState(media, meeting);
    MeetingRecord tooRecent = agreed;
    // One second short of thirty days; the comparison of the whole map below shows that it isn't
    // purged.
    tooRecent.deleted.value = purgeDay.addingTimeInterval(-thirtyDays + 1);
    h.state.saveShadow(Shadow{std::vector<std::uint8_t>{1}, RecordBody::encode(tooRecent), std::nullopt},
                       RecordName::meeting(recent));
    h.takeQueued();

    h.engine->runHousekeeping(purgeDay);
    EXPECT_EQ(h.state.purging(),
              (std::map<UUID, std::vector<RecordName>>{
                  {meeting,
                   {RecordName::activity(meeting), RecordName::transcript(generation), RecordName::voiceprints(generation),
                    RecordName::track(meeting, "system", 1, 0), RecordName::track(meeting, "system", 2, 0),
                    RecordName::track(meeting, "system", 2, 1)}}}));
    MeetingRecord tombstone = agreed;
    tombstone.isTombstone = true;
    tombstone.facts.value.media = {};
    EXPECT_EQ(pendingTombstoneOf(h, meeting), tombstone);
    EXPECT_EQ(h.takeQueued(), std::vector<RecordName>{RecordName::meeting(meeting)});
}

TEST(LibrarySyncHousekeeping, AFailedWriteIsLoggedAndTriedAgainByTheNextRun) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    h.startSyncing();
    catchUp(h);
    auto [meeting, generation] = test::addMeeting(h.store, "Deleted");
    h.store.setDeleted(meeting.id, LibrarySync::tombstoneDate);
    h.takeQueued();
    // Lets the sync state write nothing from here on, so the purge fails at its first write;
    // nullopt below lifts the limit.
    h.state.setWritesLeft(0);
    h.engine->runHousekeeping(purgeDay);
    h.state.setWritesLeft(std::nullopt);
    EXPECT_TRUE(log.contains("sync: couldn't purge " + RecordName::meeting(meeting.id).text() + ": "));
    EXPECT_TRUE(h.takeQueued().empty());
    // A direct call isn't held back by the hour that catching up waits, so the same date serves
    // for the second try.
    h.engine->runHousekeeping(purgeDay);
    EXPECT_TRUE(h.engine->pendingTombstone(meeting.id));
}

// Follows one meeting all the way: upload, deletion, tombstone, clearing of the server. The
// records' presence on the server is asserted first, since a cleared server at the end would prove
// nothing if they had never arrived.
TEST(LibrarySyncHousekeeping, APurgedMeetingLeavesOnlyItsTombstoneInTheCloud) {
    EngineHarness h;
    h.startSyncing();
    // The audio parts below are saved through h.media ahead of the engine's first send, so the
    // zones are made by hand.
    h.server->createZones({SyncZone::library, SyncZone::transcripts, SyncZone::media});
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.voiceprints = true, .activity = true});
    // Its audio went up as two parts of one track.
    MediaManifest media;
    media.tracks["microphone"] = MediaFile::track(20, {1}, {MediaPart{0, 10, {1}}, MediaPart{10, 10, {2}}});
    h.state.saveMediaState(media, meeting.id);
    const std::vector<RecordName> parts{RecordName::track(meeting.id, "microphone", 1, 0),
                                        RecordName::track(meeting.id, "microphone", 1, 1)};
    for (const RecordName& part : parts)
        ASSERT_TRUE(h.media.save({SyncRecord{part, {1, 2, 3}, std::nullopt, std::nullopt}}).empty());
    h.engine->scan();
    sendAll(h);
    ASSERT_TRUE(h.server->record(RecordName::transcript(*generation)));
    ASSERT_TRUE(h.server->record(RecordName::activity(meeting.id)));
    ASSERT_EQ(h.engine->meetingFacts(meeting.id)->media, media);

    // Deleted for good while sync runs; the first complete fetch lets the purge start.
    h.store.setDeleted(meeting.id, LibrarySync::tombstoneDate);
    h.engine->scan();
    sendAll(h);
    // No fetch had completed until now, so the scans so far could only sync the deletion; this
    // call is what starts the purge.
    catchUp(h);
    ASSERT_TRUE(h.engine->pendingTombstone(meeting.id));
    EXPECT_TRUE(h.transport->pendingSaves().contains(RecordName::meeting(meeting.id)));

    std::vector<std::set<UUID>> told;
    h.engine->setOnChange([&](const std::set<UUID>& meetings) { told.push_back(meetings); });
    sendAll(h);
    EXPECT_EQ(told, (std::vector<std::set<UUID>>{{meeting.id}}));
    EXPECT_FALSE(std::filesystem::exists(h.store.directory(meeting.id)));
    EXPECT_TRUE(h.state.purging().empty());
    EXPECT_TRUE(h.state.retired().empty());
    EXPECT_FALSE(h.state.mediaState(meeting.id));
    std::vector<RecordName> left;
    for (const auto& [name, record] : h.server->records())
        if (name.kind() != RecordName::Kind::key && name.kind() != RecordName::Kind::device)
            left.push_back(name);
    EXPECT_EQ(left, std::vector<RecordName>{RecordName::meeting(meeting.id)});
    const MeetingRecord agreed = *h.engine->agreedMeetingRecord(meeting.id);
    EXPECT_TRUE(agreed.isTombstone);
    EXPECT_EQ(agreed.facts.value.media, MediaManifest{});
    for (const RecordName& name : {RecordName::transcript(*generation), RecordName::voiceprints(*generation),
                                   RecordName::activity(meeting.id)})
        EXPECT_FALSE(h.state.shadow(name)) << name.text();
}

// A purge doesn't depend on this computer's own send: the fetched tombstone counts as agreed, the
// folder goes at once and the three listed names turn into pending deletions.
TEST(LibrarySyncHousekeeping, AFetchedTombstoneOfAMeetingBeingPurgedFinishesThePurge) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    catchUp(h);
    auto [meeting, generation] = test::addMeeting(h.store, "Deleted");
    h.store.setDeleted(meeting.id, LibrarySync::tombstoneDate);
    h.engine->runHousekeeping(purgeDay);
    const MeetingRecord tombstone = pendingTombstoneOf(h, meeting.id);
    h.takeQueued();

    // Another computer's tombstone of the same meeting got there first.
    const RecordName name = RecordName::meeting(meeting.id);
    // Sealed with the library's key under the record's name so that the engine can open it; the
    // body equals this computer's own pending tombstone.
    h.engine->handleEvent(SyncEvent::fetched(
        {SyncRecord{name, SealedPayload::seal(RecordBody::encode(tombstone), key, name.text()), std::nullopt,
                    std::vector<std::uint8_t>{5}}},
        {}));
    EXPECT_FALSE(std::filesystem::exists(h.store.directory(meeting.id)));
    EXPECT_TRUE(h.state.purging().empty());
    EXPECT_EQ(h.transport->pendingDeletes(),
              (std::unordered_set<RecordName>{RecordName::activity(meeting.id), RecordName::transcript(*generation),
                                              RecordName::voiceprints(*generation)}));
    EXPECT_EQ(h.engine->pendingTombstone(meeting.id), std::nullopt);
}

// A media transport that answers deletions only, counting its requests.
class DeletingMedia : public MediaTransport {
public:
    std::vector<std::size_t> requests;
    std::optional<std::size_t> failingRequest; // 1-based
    std::unordered_set<RecordName> refused;

    Failures save(const std::vector<SyncRecord>&, bool) override { return {}; }
    std::optional<std::vector<std::uint8_t>> storedBody(const RecordName&) override { return std::nullopt; }
    std::optional<SyncRecord> fetch(const RecordName&, const Progress&) override { return std::nullopt; }
    // Notes the request before it may throw, so the count that failingRequest is compared with
    // starts at 1. An unset failingRequest equals no count and never throws.
    Failures deleteRecords(const std::vector<RecordName>& names) override {
        requests.push_back(names.size());
        if (failingRequest == requests.size())
            throw std::runtime_error("The request timed out.");
        Failures failures;
        for (const RecordName& name : names)
            if (refused.contains(name))
                failures.emplace(name, SyncSendFailure::retryLater());
        return failures;
    }
};

// 301 parts are the fewest that need a second request: 300 and then 1. The transcript is no audio
// part and goes through the transport, and the playback part is due a second too late.
TEST(LibrarySyncHousekeeping, RetiredAudioPartsGoInRequestsOfThreeHundred) {
    EngineHarness h;
    const UUID meeting = UUID::random();
    std::vector<RecordName> parts;
    for (int index = 0; index < 301; ++index)
        parts.push_back(RecordName::track(meeting, "system", 1, index));
    const RecordName notYet = RecordName::playback(meeting, 2, 0);
    const RecordName transcript = RecordName::transcript(UUID::random());

    struct Case {
        const char* what;
        std::optional<std::size_t> failingRequest;
        bool refuseOne;
        std::size_t left;
    };
    // A failed second request leaves just its single part, since the 300 already deleted are taken
    // off the list. A refused part stays alone too, whichever request carried it.
    for (const Case& c : {Case{"all deleted", std::nullopt, false, 0}, Case{"the second request fails", 2, false, 1},
                          Case{"one part refused", std::nullopt, true, 1}}) {
        SCOPED_TRACE(c.what);
        // A log folder of its own for each case, so the line of the second case can't be found in
        // the third.
        test::LogCapture log(h.folder.path() / c.what);
        DeletingMedia media;
        media.failingRequest = c.failingRequest;
        if (c.refuseOne)
            media.refused = {parts[7]};
        LibrarySync engine(h.store, h.state, h.keys, *h.transport, &media, LibrarySync::Role::mac, test::testHardware,
                           std::nullopt, "Test computer", "Linux", "1.0", [&] { return h.now(); });
        // Clears what the case before left behind, such as the transcript and the later part.
        h.state.saveRetired({});
        h.state.addRetired(parts, h.now());
        h.state.addRetired({transcript}, h.now());
        h.state.addRetired({notYet}, h.now().addingTimeInterval(1));
        h.takeQueued();

        engine.deleteRetiredParts(h.now(), std::nullopt);
        EXPECT_EQ(media.requests, (std::vector<std::size_t>{300, 1}));
        EXPECT_EQ(h.transport->state().pendingDeletes, std::vector<RecordName>{transcript}) << "through the transport";
        const std::unordered_map<RecordName, Date> retired = h.state.retired();
        EXPECT_EQ(retired.size(), c.left + 2) << "the transcript until its deletion is confirmed, and the later part";
        EXPECT_TRUE(retired.contains(notYet));
        // Only a failed request is logged this way, with the number of parts it carried; a refused
        // part stays without this line.
        EXPECT_EQ(log.contains("sync: 1 retired audio parts stay on your sync server for now: The request timed out."),
                  c.failingRequest.has_value());
    }

    // Only the names asked for, and without a media transport the parts stay.
    LibrarySync withoutMedia(h.store, h.state, h.keys, *h.transport, nullptr, LibrarySync::Role::mac,
                             test::testHardware, std::nullopt, "Test computer", "Linux", "1.0", [&] { return h.now(); });
    h.state.saveRetired({});
    h.state.addRetired(parts, h.now());
    h.state.addRetired({transcript}, h.now());
    h.takeQueued();
    // The part asked for has no transport to go through, and the transcript wasn't asked for, so
    // all 301 + 1 = 302 stay.
    withoutMedia.deleteRetiredParts(h.now(), std::unordered_set<RecordName>{parts[0]});
    EXPECT_TRUE(h.transport->state().pendingDeletes.empty());
    EXPECT_EQ(h.state.retired().size(), 302u);
}

} // namespace corvanel::housekeepingRuns
