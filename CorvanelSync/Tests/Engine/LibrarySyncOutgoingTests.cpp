/*
 * Asks the engine for outgoing records, one by name or several together, and checks what it hands
 * over. The tests fill a harness's store with meetings and write shadows by hand to set what the
 * cloud has agreed on and what is still staged. They then open the returned body or decrypt the
 * asset and compare it with the local data. Through the probe they also look at what the engine
 * remembers of a send: the plain body in flight and the path of the asset. Asset files lie in the
 * outgoing folder, so its listing shows what a run leaves behind.
 */
#include "CorvanelSync/Tests/Engine/EngineTestSupport.h"

#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelSync/Encryption/EncryptedFile.h"
#include "CorvanelSync/Records/DeviceRecord.h"
#include "CorvanelSync/Records/TranscriptRecord.h"

#include <gtest/gtest.h>

#include <set>

namespace corvanel {
namespace {

using test::EngineHarness;
using test::MeetingParts;
using Shadow = SyncStateStore::Shadow;

// Compared byte for byte with a sent record's system fields, which shows that these came out of
// the shadow.
const std::vector<std::uint8_t> serverFields = {4, 2};

// The meeting's current record as the cloud agreed on it.
MeetingRecord agree(EngineHarness& h, const UUID& meeting) {
    // The scan stages the built body as the shadow's pending one, which is read below. The queue
    // is drained so that its names don't mix with those of a later step.
    h.engine->scan();
    h.takeQueued();
    const RecordName name = RecordName::meeting(meeting);
    // Both optionals must hold a value, so the helper fits only a meeting whose record the scan
    // leaves staged.
    const std::vector<std::uint8_t> body = *h.state.shadow(name)->pending;
    // The values are the system fields, the agreed body and the pending body, in this order. What
    // was pending moves to the agreed place and nothing stays staged.
    h.state.saveShadow(Shadow{serverFields, body, std::nullopt}, name);
    return RecordBody::decode<MeetingRecord>(body);
}

MeetingRecord sentMeeting(EngineHarness& h, const UUID& meeting) {
    // Callers must set up a state in which a record goes: the expectation does not end the
    // function, and ASSERT_TRUE can't be used where a value is returned.
    std::optional<SyncRecord> record = h.engine->outgoingRecord(RecordName::meeting(meeting));
    EXPECT_TRUE(record);
    return RecordBody::decode<MeetingRecord>(h.engine->open(*record));
}

TEST(LibrarySyncOutgoing, WithSyncOffNothingGoes) {
    EngineHarness h;
    auto [meeting, generation] = test::addMeeting(h.store, "Standup");
    EXPECT_EQ(h.engine->outgoingRecord(RecordName::meeting(meeting.id)), std::nullopt) << "no identity";
    // Sync is started first, so that the second refusal comes from turnOff and not from the
    // missing identity.
    h.startWithKey();
    h.engine->turnOff();
    EXPECT_EQ(h.engine->outgoingRecord(RecordName::meeting(meeting.id)), std::nullopt) << "turned off";
}

TEST(LibrarySyncOutgoing, DevicesKeysAndAudioPartsByKind) {
    EngineHarness h;
    h.startSyncing();
    const UUID device = h.engine->loadIdentity().device;
    EXPECT_EQ(h.engine->outgoingRecord(RecordName::device(UUID::random())), std::nullopt) << "another device";
    EXPECT_EQ(h.engine->outgoingRecord(RecordName::playback(UUID::random(), 1, 0)), std::nullopt);
    EXPECT_EQ(h.engine->outgoingRecord(RecordName::track(UUID::random(), "system", 1, 0)), std::nullopt);

    std::optional<SyncRecord> own = h.engine->outgoingRecord(RecordName::device(device));
    ASSERT_TRUE(own);
    const DeviceRecord record = RecordBody::decode<DeviceRecord>(h.engine->open(*own));
    // Equality covers the time as well, so the record has to take it from the harness clock.
    EXPECT_EQ(record, DeviceRecord("Test computer", "Linux", "1.0", true, h.now()));
    EXPECT_EQ(own->systemFields, std::nullopt) << "no shadow, no system fields";

    std::optional<SyncRecord> key = h.engine->outgoingRecord(RecordName::key());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->body, *h.state.cachedRecord(RecordName::key())) << "the key record travels unsealed";
    // For the key record the body in flight is the body sent, as no sealing lies between them. For
    // a meeting it is the opened body.
    EXPECT_EQ(LibrarySyncProbe::inFlight(*h.engine).at(RecordName::key()), key->body);
    EXPECT_EQ(key->systemFields, std::vector<std::uint8_t>{1});
}

TEST(LibrarySyncOutgoing, WithoutAKeyEverySealedKindIsLoggedAndTheKeyRecordStillGoes) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    // Two different keys make the engine locked: the saved one has the id the identity names,
    // while the cached record belongs to another. The assert on the status keeps the later
    // refusals from having some other cause.
    LibraryKey key = LibraryKey::generate();
    h.keys.save(key, true);
    h.seedIdentity(true, key.id());
    h.cacheKeyRecord(LibraryKey::generate()); // another key's record: locked
    h.engine->start();
    ASSERT_EQ(h.engine->status(), LibrarySync::Status::locked);
    // Without a transcript there is no generation whose transcript the meeting record would have
    // to wait for. The missing key is then what holds it back.
    auto [meeting, none] = test::addMeeting(h.store, "Untranscribed", {.transcript = false});
    auto [transcribed, generation] = test::addMeeting(h.store, "Standup");
    const RecordName name = RecordName::meeting(meeting.id);

    EXPECT_EQ(h.engine->outgoingRecord(name), std::nullopt);
    EXPECT_EQ(h.engine->outgoingRecord(RecordName::transcript(*generation)), std::nullopt);
    EXPECT_TRUE(h.engine->outgoingRecord(RecordName::key()));
    EXPECT_TRUE(log.contains("sync: couldn't prepare " + name.text() + ": sync: there is no library key"));
    EXPECT_TRUE(log.contains("sync: couldn't prepare " + RecordName::transcript(*generation).text() + ": "));
    // A record that could not be sealed must not count as being sent.
    EXPECT_FALSE(LibrarySyncProbe::inFlight(*h.engine).contains(name));
}

TEST(LibrarySyncOutgoing, MeetingsGoAsBuiltAsTombstonesOrFromTheirShadow) {
    EngineHarness h;
    h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.transcript = false});
    const RecordName name = RecordName::meeting(meeting.id);
    const MeetingRecord agreed = agree(h, meeting.id);

    // No generation in the facts: as built, with the shadow's system fields.
    h.store.rename(meeting.id, "Standup, renamed");
    std::optional<SyncRecord> built = h.engine->outgoingRecord(name);
    ASSERT_TRUE(built);
    EXPECT_EQ(RecordBody::decode<MeetingRecord>(h.engine->open(*built)).title.value, "Standup, renamed");
    EXPECT_EQ(built->systemFields, serverFields);
    // The plain body is remembered as in flight, not the sealed bytes that travel.
    EXPECT_EQ(LibrarySyncProbe::inFlight(*h.engine).at(name), h.engine->open(*built));

    // A pending tombstone goes while the folder still reads, as long as the meeting stays deleted.
    MeetingRecord tombstone = agreed;
    tombstone.isTombstone = true;
    h.state.saveShadow(Shadow{serverFields, RecordBody::encode(agreed), RecordBody::encode(tombstone)}, name);
    // Without this the meeting would count as restored, and a tombstone staged before a restore is
    // not sent.
    h.store.setDeleted(meeting.id, LibrarySync::tombstoneDate);
    EXPECT_EQ(sentMeeting(h, meeting.id), tombstone);

    // Agreed as a tombstone while the meeting is still here: what was staged goes.
    MeetingRecord staged = agreed;
    // The folder's title is "Standup, renamed", so reading "Staged" in the sent record proves that
    // the body came from the shadow and was not built anew.
    staged.title.value = "Staged";
    h.state.saveShadow(Shadow{serverFields, RecordBody::encode(tombstone), RecordBody::encode(staged)}, name);
    EXPECT_EQ(sentMeeting(h, meeting.id), staged);

    // Gone here: the staged body goes as it is, and without one nothing does, silently.
    std::filesystem::remove_all(h.store.directory(meeting.id));
    h.state.saveShadow(Shadow{serverFields, RecordBody::encode(agreed), RecordBody::encode(staged)}, name);
    EXPECT_EQ(sentMeeting(h, meeting.id), staged);
    h.state.saveShadow(Shadow{serverFields, RecordBody::encode(agreed), std::nullopt}, name);
    EXPECT_EQ(h.engine->outgoingRecord(name), std::nullopt);
}

TEST(LibrarySyncOutgoing, TheFactsOfANewGenerationWaitForItsTranscriptInTheCloud) {
    EngineHarness h;
    h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup");
    // Not agreed at all yet: the meeting record goes once its transcript is saved.
    EXPECT_EQ(h.engine->outgoingRecord(RecordName::meeting(meeting.id)), std::nullopt);

    // Agreed before this computer claimed the generation: the agreed facts go until then.
    const MeetingRecord agreed = agree(h, meeting.id);
    MeetingRecord before = agreed;
    before.facts.value.generation.reset();
    before.facts.value.owner.reset();
    // A stamp unlike that of the local facts makes the comparison below tell which facts were
    // sent.
    before.facts.at = {1, 0, UUID::random()};
    h.state.saveShadow(Shadow{serverFields, RecordBody::encode(before), std::nullopt},
                       RecordName::meeting(meeting.id));
    // The sent record is mixed field by field: the title comes from the folder while the facts
    // stay the agreed ones.
    h.store.rename(meeting.id, "Standup, renamed");
    MeetingRecord sent = sentMeeting(h, meeting.id);
    EXPECT_EQ(sent.facts, before.facts);
    EXPECT_EQ(sent.title.value, "Standup, renamed");

    // System fields alone, without an agreed or a pending body, are enough for the transcript to
    // count as saved in the cloud.
    h.state.saveShadow(Shadow{serverFields, std::nullopt, std::nullopt}, RecordName::transcript(*generation));
    sent = sentMeeting(h, meeting.id);
    EXPECT_EQ(sent.facts.value.generation, generation);
}

TEST(LibrarySyncOutgoing, ATranscriptGoesAsAnEncryptedFileAndLeavesNoPlaintext) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.voiceprints = true});
    auto [other, otherGeneration] = test::addMeeting(h.store, "Other");
    const RecordName name = RecordName::transcript(*generation);
    EXPECT_EQ(h.engine->outgoingRecord(RecordName::transcript(UUID::random())), std::nullopt) << "no such generation";

    std::optional<SyncRecord> record = h.engine->outgoingRecord(name);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->asset);
    EXPECT_EQ(record->asset->parent_path(), h.state.directory() / "outgoing");
    EXPECT_EQ(record->asset->extension(), ".cvf");
    // The asset is read back with the library key and the text of the record's own name.
    const std::vector<std::uint8_t> plain = EncryptedFile::decryptedData(*record->asset, key, name.text());
    const TranscriptRecord transcript = RecordBody::decode<TranscriptRecord>(plain);
    EXPECT_EQ(transcript.meetingID, meeting.id);
    EXPECT_EQ(transcript.generation, *generation);
    EXPECT_EQ(transcript.utterances, h.store.transcript(meeting.id)->utterances);
    const std::vector<std::uint8_t> body = h.engine->open(*record);
    // The body names only the meeting. The utterances travel in the asset.
    EXPECT_EQ(std::string(body.begin(), body.end()), "{\"meeting\":\"" + meeting.id.uuidString() + "\"}");
    // An empty body marks the transcript as in flight without keeping its content in memory. The
    // asset's path is kept separately, and resetSessionState uses up both.
    EXPECT_EQ(LibrarySyncProbe::inFlight(*h.engine).at(name), std::vector<std::uint8_t>{});
    EXPECT_EQ(LibrarySyncProbe::sendingAssets(*h.engine).at(name), *record->asset);
    std::vector<std::filesystem::path> left;
    // Listed before any further record is asked for, so the transcript's asset is the one file to
    // expect.
    for (const auto& entry : std::filesystem::directory_iterator(h.state.directory() / "outgoing"))
        left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<std::filesystem::path>{*record->asset}) << "no plaintext stays";

    std::optional<SyncRecord> voiceprints = h.engine->outgoingRecord(RecordName::voiceprints(*generation));
    ASSERT_TRUE(voiceprints);
    EXPECT_EQ(LibrarySyncProbe::inFlight(*h.engine).at(RecordName::voiceprints(*generation)),
              std::vector<std::uint8_t>{});
    EXPECT_EQ(h.engine->outgoingRecord(RecordName::voiceprints(*otherGeneration)), std::nullopt) << "none to send";

    // Forgetting the run removes every asset, also when one is gone already.
    std::optional<SyncRecord> second = h.engine->outgoingRecord(RecordName::transcript(*otherGeneration));
    ASSERT_TRUE(second);
    std::filesystem::remove(*record->asset);
    h.engine->resetSessionState();
    EXPECT_FALSE(std::filesystem::exists(*second->asset));
    EXPECT_TRUE(LibrarySyncProbe::sendingAssets(*h.engine).empty());
    EXPECT_TRUE(LibrarySyncProbe::inFlight(*h.engine).empty());
}

// Several records asked for at once: the transcripts are made ahead on helpers, yet every record comes in
// its order as `record` makes it, and no file made ahead and not handed over stays.
TEST(LibrarySyncOutgoing, RecordsAskedForTogetherComeInOrderAsEachWouldAlone) {
    // With 99 the callback never stops the run, as the last of the seven indexes is 6. With 2 it
    // stops the run at the third record, while later transcripts may already have been made ahead.
    for (std::size_t stopAfter : {std::size_t(99), std::size_t(2)}) {
        SCOPED_TRACE(stopAfter);
        EngineHarness h;
        const LibraryKey key = h.startSyncing();
        std::vector<std::pair<Meeting, UUID>> meetings;
        for (int i = 0; i < 5; ++i) {
            auto [meeting, generation] = test::addMeeting(h.store, "Meeting " + std::to_string(i));
            meetings.emplace_back(meeting, *generation);
        }
        h.engine->scan(); // the index learns each generation's meeting
        // Removed after the scan, so the index still knows the generation but its file can't be
        // read. Index 3 below therefore brings no record.
        std::filesystem::remove(h.store.transcriptURL(meetings[3].first.id)); // gone since
        // Indexes 0, 2, 4 and 6 bring a transcript. Index 1 is another computer's device, 3 has
        // lost its file and 5 is an unknown generation. Meeting 3 is asked for before meeting 2,
        // so the order of the names differs from that in which the meetings were added.
        const std::vector<RecordName> names = {
            RecordName::transcript(meetings[0].second), RecordName::device(UUID::random()),
            RecordName::transcript(meetings[1].second), RecordName::transcript(meetings[3].second),
            RecordName::transcript(meetings[2].second), RecordName::transcript(UUID::random()),
            RecordName::transcript(meetings[4].second)};

        std::vector<std::size_t> order;
        std::vector<std::filesystem::path> handed;
        // The callback runs for names without a record too, with an empty optional, so the indexes
        // arrive without gaps.
        h.engine->records(names, [&](std::size_t index, std::optional<SyncRecord> record) {
            order.push_back(index);
            const RecordName& name = names[index];
            const bool expected = name.kind() == RecordName::Kind::transcript && index != 3 && index != 5;
            EXPECT_EQ(record.has_value(), expected) << index;
            if (record && expected) {
                EXPECT_EQ(record->name, name);
                handed.push_back(*record->asset);
                const auto transcript = RecordBody::decode<TranscriptRecord>(
                    EncryptedFile::decryptedData(*record->asset, key, name.text()));
                // Follows the list of names: index 4 is meeting 2, and index 6 is meeting 4.
                const Meeting& meeting = index == 0 ? meetings[0].first
                                         : index == 2 ? meetings[1].first
                                         : index == 4 ? meetings[2].first
                                                      : meetings[4].first;
                EXPECT_EQ(transcript.meetingID, meeting.id);
                EXPECT_EQ(transcript.utterances, h.store.transcript(meeting.id)->utterances);
                EXPECT_EQ(LibrarySyncProbe::sendingAssets(*h.engine).at(name), *record->asset);
            }
            // Returning false ends the run after the record just handed over: with stopAfter 2 the
            // callback sees 0, 1 and 2.
            return index < stopAfter;
        });
        std::vector<std::size_t> expectedOrder;
        // For stopAfter 2 this is min(7, 3), so 0, 1, 2. For 99 it is min(7, 100), so all seven.
        for (std::size_t i = 0; i < std::min(names.size(), stopAfter + 1); ++i)
            expectedOrder.push_back(i);
        EXPECT_EQ(order, expectedOrder);
        // Sets are compared because a directory is listed in no particular order. With stopAfter 2
        // only the files of indexes 0 and 2 were handed over, so one made ahead for 4 or 6 must be
        // gone.
        std::set<std::filesystem::path> left;
        for (const auto& entry : std::filesystem::directory_iterator(h.state.directory() / "outgoing"))
            left.insert(entry.path());
        EXPECT_EQ(left, std::set<std::filesystem::path>(handed.begin(), handed.end()));
    }
}

TEST(LibrarySyncOutgoing, ActivityGoesWhileTheMeetingReadsAndHasSome) {
    EngineHarness h;
    h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.activity = true});
    // This meeting exists and reads, so its refusal below comes from the missing activity alone.
    auto [quiet, quietGeneration] = test::addMeeting(h.store, "Quiet");
    std::optional<SyncRecord> record = h.engine->outgoingRecord(RecordName::activity(meeting.id));
    ASSERT_TRUE(record);
    EXPECT_EQ(RecordBody::decode<ActivityRecord>(h.engine->open(*record)), ActivityRecord(meeting.id, test::smallActivity()));
    EXPECT_EQ(h.engine->outgoingRecord(RecordName::activity(quiet.id)), std::nullopt);
    EXPECT_EQ(h.engine->outgoingRecord(RecordName::activity(UUID::random())), std::nullopt);
}

} // namespace
} // namespace corvanel
