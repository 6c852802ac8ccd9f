#include "CorvanelSync/Tests/Engine/EngineTestSupport.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelSync/Encryption/EncryptedFile.h"
#include "CorvanelSync/Encryption/SealedPayload.h"
#include "CorvanelSync/Records/ActivityRecord.h"
#include "CorvanelSync/Records/SpeakerKey.h"
#include "CorvanelSync/Records/TranscriptRecord.h"
#include "CorvanelSync/Records/VoiceprintsRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace corvanel {
namespace {

using test::EngineHarness;
using test::MeetingParts;
using Shadow = SyncStateStore::Shadow;

const std::vector<std::uint8_t> fetchedFields = {9, 9};

std::vector<std::uint8_t> sealedFor(const LibraryKey& key, const RecordName& name, const std::vector<std::uint8_t>& plain) {
    return SealedPayload::seal(plain, key, name.text());
}

SyncRecord activityRecord(const LibraryKey& key, const UUID& meeting, const SpeakerActivity& activity) {
    const RecordName name = RecordName::activity(meeting);
    return SyncRecord{name, sealedFor(key, name, RecordBody::encode(ActivityRecord(meeting, activity))), std::nullopt,
                      fetchedFields};
}

// A transcript record as another computer sends it: its plain JSON encrypted into `folder`.
SyncRecord sealedTranscript(const LibraryKey& key, const std::filesystem::path& folder, const TranscriptRecord& record) {
    const UUID& meeting = record.meetingID;
    const RecordName name = RecordName::transcript(record.generation);
    const std::vector<std::uint8_t> plain = RecordBody::encode(record);
    const auto plainFile = folder / (name.text() + ".json");
    const auto asset = folder / (name.text() + ".cvf");
    AtomicFile::write(plainFile, std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    EncryptedFile::encrypt(plainFile, std::nullopt, asset, key, name.text());
    std::filesystem::remove(plainFile);
    JsonValue body = JsonValue::object();
    body["meeting"] = meeting.uuidString();
    return SyncRecord{name, sealedFor(key, name, RecordBody::bytes(body)), asset, fetchedFields};
}

SyncRecord transcriptRecord(const LibraryKey& key, const std::filesystem::path& folder, const UUID& meeting,
                            const UUID& generation, const std::string& line) {
    return sealedTranscript(
        key, folder,
        TranscriptRecord(meeting, generation,
                         {Utterance{UUID::random(), AudioSource::system, SpeakerID{"spk-1"}, line, 0, 1, true}}, {}));
}

// A meeting of another computer and its record naming `generation`.
std::pair<Meeting, MeetingRecord> meetingThere(const EngineHarness& h, const UUID& generation) {
    const Meeting meeting{.id = UUID::random(),
                          .title = "From there",
                          .createdAt = Date{728'000'000},
                          .duration = 60,
                          .localeIdentifier = "en_US",
                          .state = Meeting::State::transcribed};
    const HybridTimestamp at{HybridClock::wallMilliseconds(h.now()) + 60'000, 0, UUID::random()};
    MeetingFacts facts = MeetingFacts::of(meeting);
    facts.generation = generation;
    facts.owner = at.device;
    return {meeting, MeetingRecord({facts, at}, {meeting.title, at}, {}, {meeting.deletedAt, at}, false)};
}

SyncRecord sealedMeeting(const LibraryKey& key, const MeetingRecord& record, const UUID& id) {
    const RecordName name = RecordName::meeting(id);
    return SyncRecord{name, sealedFor(key, name, RecordBody::encode(record)), std::nullopt, fetchedFields};
}

const UUID movedLine = *UUID::parse("11111111-0000-4000-8000-000000000001");

TranscriptRecord twoSpeakers(const UUID& meeting, const UUID& generation) {
    return TranscriptRecord(meeting, generation,
                            {Utterance{movedLine, AudioSource::system, SpeakerID{"spk-1"}, "Moved", 0, 1, true},
                             Utterance{UUID::random(), AudioSource::microphone, SpeakerID{"spk-2"}, "Kept", 1, 2, true}},
                            {{"spk-1", SpeakerInfo{"Speaker 1", 1}}, {"spk-2", SpeakerInfo{"Speaker 2", 2}}});
}

TranscriptDocument documentOf(const TranscriptRecord& record) {
    return TranscriptDocument(record.utterances, record.speakers, record.generation);
}

TranscriptDocument named(TranscriptDocument document, const std::string& speaker, const SpeakerInfo& info) {
    document.setSpeaker(info, SpeakerID{speaker});
    return document;
}

std::string fileOf(EngineHarness& h, const Meeting& meeting) {
    return AtomicFile::read(h.store.transcriptURL(meeting.id));
}

SyncRecord voiceprintsRecord(const LibraryKey& key, const UUID& meeting, const UUID& generation, float value) {
    const RecordName name = RecordName::voiceprints(generation);
    const VoiceprintsRecord record(meeting, generation,
                                   {{"spk-1", Voiceprint{std::string(Voiceprint::currentModel), {value, value}, 3}}});
    return SyncRecord{name, sealedFor(key, name, RecordBody::encode(record)), std::nullopt, fetchedFields};
}

// Every file of the library but the sync folder and the log, with its bytes.
std::map<std::string, std::string> libraryFiles(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        if (relative.starts_with(".corvanel-sync") || relative.starts_with("logs") || !entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[relative] = bytes.str();
    }
    return files;
}

TEST(LibrarySyncIncoming, AFetchedActivityIsWrittenOnceAndTellsItsMeeting) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.activity = true});
    std::vector<std::set<UUID>> told;
    h.engine->setOnChange([&](const std::set<UUID>& meetings) { told.push_back(meetings); });

    const SpeakerActivity changed = test::smallActivity("Grace");
    h.engine->handle(SyncEvent::fetched({activityRecord(key, meeting.id, changed)}, {}));
    EXPECT_EQ(h.store.speakerActivity(meeting), changed);
    EXPECT_EQ(told, std::vector<std::set<UUID>>{{meeting.id}});
    EXPECT_EQ(h.state.shadow(RecordName::activity(meeting.id)),
              (Shadow{fetchedFields, RecordBody::encode(ActivityRecord(meeting.id, changed)), std::nullopt}));

    h.engine->handle(SyncEvent::fetched({activityRecord(key, meeting.id, changed)}, {}));
    EXPECT_EQ(told.size(), 1u) << "nothing changed, nothing told";
    EXPECT_TRUE(h.state.pendingEntries().empty());

    // Remembered voices are no meeting's files: a batch with one is told as an empty set.
    const RecordName voice = RecordName::voice(UUID::random());
    h.engine->handle(SyncEvent::fetched({SyncRecord{voice, sealedFor(key, voice, {'{', '}'}), std::nullopt, fetchedFields}}, {}));
    EXPECT_EQ(told, (std::vector<std::set<UUID>>{{meeting.id}, {}}));

    // A fetched key record goes to the key road, not among the waiting records.
    const SyncRecord keyRecord{RecordName::key(), *h.state.cachedRecord(RecordName::key()), std::nullopt, fetchedFields};
    h.engine->handle(SyncEvent::fetched({keyRecord}, {}));
    EXPECT_FALSE(h.state.pendingEntry(RecordName::key()));
    EXPECT_EQ(h.state.shadow(RecordName::key())->systemFields, fetchedFields);
}

TEST(LibrarySyncIncoming, WhatCannotApplyWaitsAndOnlyRealFailuresAreLogged) {
    struct Case {
        const char* what;
        std::function<SyncRecord(EngineHarness&, const LibraryKey&, const Meeting&, const UUID& generation)> record;
        bool logged;
        const char* says = nullptr;
    };
    const Case cases[] = {
        {"sealed with another key",
         [](EngineHarness&, const LibraryKey&, const Meeting& m, const UUID&) {
             return activityRecord(LibraryKey::generate(), m.id, test::smallActivity("Grace"));
         },
         false},
        {"a body that is no activity",
         [](EngineHarness&, const LibraryKey& key, const Meeting& m, const UUID&) {
             const RecordName name = RecordName::activity(m.id);
             return SyncRecord{name, sealedFor(key, name, {'{', '}'}), std::nullopt, fetchedFields};
         },
         true},
        {"one byte flipped",
         [](EngineHarness&, const LibraryKey& key, const Meeting& m, const UUID&) {
             SyncRecord record = activityRecord(key, m.id, test::smallActivity("Grace"));
             record.body[record.body.size() - 20] ^= 0x01;
             return record;
         },
         true},
        {"the body of another record's name",
         [](EngineHarness&, const LibraryKey& key, const Meeting& m, const UUID&) {
             SyncRecord record = activityRecord(key, UUID::random(), test::smallActivity("Grace"));
             record.name = RecordName::activity(m.id);
             return record;
         },
         true},
        {"a truncated transcript asset",
         [](EngineHarness& h, const LibraryKey& key, const Meeting& m, const UUID&) {
             SyncRecord record = transcriptRecord(key, h.folder.path(), m.id, UUID::random(), "Cut off");
             std::filesystem::resize_file(*record.asset, std::filesystem::file_size(*record.asset) - 10);
             return record;
         },
         true},
        {"a transcript without its asset",
         [](EngineHarness& h, const LibraryKey& key, const Meeting& m, const UUID&) {
             SyncRecord record = transcriptRecord(key, h.folder.path(), m.id, UUID::random(), "No file");
             record.asset.reset();
             return record;
         },
         true},
        // Larger than anything this app writes: refused unread, as damaged, at once and in little memory.
        {"a body larger than this app writes",
         [](EngineHarness&, const LibraryKey& key, const Meeting& m, const UUID&) {
             SyncRecord record = activityRecord(key, m.id, test::smallActivity("Grace"));
             record.body.resize(SealedPayload::largestSealed + 1);
             return record;
         },
         true, "sync: the encrypted data is 16777217 bytes, more than the 16777216 this app ever writes; refused as damaged"},
        {"a transcript asset larger than this app writes",
         [](EngineHarness& h, const LibraryKey& key, const Meeting& m, const UUID&) {
             SyncRecord record = transcriptRecord(key, h.folder.path(), m.id, UUID::random(), "Long");
             std::filesystem::resize_file(*record.asset, EncryptedFile::largestData + 1); // sparse
             return record;
         },
         true, "sync: the encrypted data is 67108865 bytes, more than the 67108864 this app ever writes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        test::LogCapture log(h.folder.path());
        const LibraryKey key = h.startSyncing();
        auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.voiceprints = true, .activity = true});
        const SyncRecord record = c.record(h, key, meeting, *generation);
        const auto before = libraryFiles(h.folder.path());

        EXPECT_NO_THROW(h.engine->handle(SyncEvent::fetched({record}, {})));
        EXPECT_EQ(libraryFiles(h.folder.path()), before);
        EXPECT_TRUE(h.state.pendingEntry(record.name));
        EXPECT_EQ(log.contains("sync: couldn't apply " + record.name.text() + ", kept to try again: "), c.logged);
        // What failed on its own bytes is counted for the user; a key not held here is not damage.
        EXPECT_EQ(h.engine->problems().damagedRecords, c.logged ? 1u : 0u);
        if (c.says)
            EXPECT_TRUE(log.contains(c.says)) << log.text();
    }
}

// Records refused as damaged are counted for the user while they wait: told as the count changes, the same
// count once however often the copy comes again, and cleared by a good copy or the server's deletion.
TEST(LibrarySyncIncoming, DamagedRecordsAreToldUntilAGoodCopyOrADeletionComes) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    std::vector<std::size_t> told;
    h.engine->setOnProblems([&](const LibrarySync::Problems& problems) { told.push_back(problems.damagedRecords); });
    auto [first, firstGeneration] = test::addMeeting(h.store, "Standup", {.activity = true});
    auto [second, secondGeneration] = test::addMeeting(h.store, "Review", {.activity = true});
    auto damaged = [&](const Meeting& meeting) {
        SyncRecord record = activityRecord(key, meeting.id, test::smallActivity("Grace"));
        record.body[record.body.size() - 20] ^= 0x01;
        return record;
    };
    h.engine->handle(SyncEvent::fetched({damaged(first), damaged(second)}, {}));
    h.engine->handle(SyncEvent::fetched({damaged(first)}, {}));
    EXPECT_EQ(h.engine->problems().damagedRecords, 2u);
    EXPECT_FALSE(h.engine->problems().keyMissing);

    h.engine->handle(SyncEvent::fetched({activityRecord(key, first.id, test::smallActivity("Grace"))}, {}));
    EXPECT_EQ(h.store.speakerActivity(first), test::smallActivity("Grace"));
    h.engine->handle(SyncEvent::fetched({}, {RecordName::activity(second.id)}));
    EXPECT_EQ(h.engine->problems().damagedRecords, 0u);
    EXPECT_EQ(told, (std::vector<std::size_t>{2, 1, 0}));
}

TEST(LibrarySyncIncoming, TranscriptsAreRefreshedKnownOrCachedForTheirMeeting) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup");

    // The meeting's own generation: nothing to write but the shadow of system fields.
    h.engine->handle(SyncEvent::fetched({transcriptRecord(key, h.folder.path(), meeting.id, *generation, "Same")}, {}));
    EXPECT_EQ(h.state.shadow(RecordName::transcript(*generation)), (Shadow{fetchedFields, std::nullopt, std::nullopt}));
    EXPECT_EQ(h.store.transcript(meeting.id)->utterances.front().text, "Hello from Standup");

    // Known here: only the system fields move.
    SyncRecord again = transcriptRecord(key, h.folder.path(), meeting.id, *generation, "Same");
    again.systemFields = std::vector<std::uint8_t>{7};
    again.asset.reset(); // not even looked at
    h.engine->handle(SyncEvent::fetched({again}, {}));
    EXPECT_EQ(h.state.shadow(RecordName::transcript(*generation))->systemFields, std::vector<std::uint8_t>{7});
    EXPECT_TRUE(h.state.pendingEntries().empty());

    // Another generation, or a meeting not here yet: it waits in the cache for its meeting record.
    const UUID elsewhere = UUID::random();
    const UUID absent = UUID::random();
    h.engine->handle(SyncEvent::fetched({transcriptRecord(key, h.folder.path(), meeting.id, elsewhere, "Newer"),
                                         transcriptRecord(key, h.folder.path(), absent, UUID::random(), "Absent")},
                                        {}));
    const auto cached = h.state.cachedRecord(RecordName::transcript(elsewhere));
    ASSERT_TRUE(cached);
    EXPECT_EQ(RecordBody::decode<TranscriptRecord>(*cached).utterances.front().text, "Newer");
    EXPECT_TRUE(h.state.hasShadow(RecordName::transcript(elsewhere)));
    EXPECT_TRUE(h.state.pendingEntries().empty());
    EXPECT_EQ(h.store.transcript(meeting.id)->utterances.front().text, "Hello from Standup");
}

// A batch's transcripts are opened on helper threads ahead of their turn: each is still applied in its
// place, and one that does not open fails alone, as it would by itself.
TEST(LibrarySyncIncoming, TranscriptsOpenedAheadApplyInTheirPlaceAndADamagedOneWaitsAlone) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    const LibraryKey key = h.startSyncing();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.activity = true});
    std::vector<SyncRecord> records;
    for (int i = 0; i < 7; ++i)
        records.push_back(
            transcriptRecord(key, h.folder.path(), UUID::random(), UUID::random(), "Line " + std::to_string(i)));
    std::filesystem::resize_file(*records[2].asset, std::filesystem::file_size(*records[2].asset) - 10);
    records[4].asset.reset();
    records[5] = transcriptRecord(LibraryKey::generate(), h.folder.path(), UUID::random(), UUID::random(), "Foreign");
    // Applied after the transcripts, whatever its place in the batch.
    records.insert(records.begin() + 1, activityRecord(key, meeting.id, test::smallActivity("Grace")));

    h.engine->handle(SyncEvent::fetched(records, {}));
    EXPECT_EQ(h.store.speakerActivity(meeting), test::smallActivity("Grace"));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const RecordName& name = records[i].name;
        if (name.kind() != RecordName::Kind::transcript)
            continue;
        SCOPED_TRACE(i);
        const bool fails = i == 3 || i == 5 || i == 6;
        EXPECT_EQ(h.state.pendingEntry(name).has_value(), fails);
        // One sealed under a key this computer does not hold waits for it without a line.
        EXPECT_EQ(log.contains("sync: couldn't apply " + name.text() + ", kept to try again: "), i == 3 || i == 5);
        const auto cached = h.state.cachedRecord(name);
        ASSERT_EQ(cached.has_value(), !fails);
        if (cached) {
            EXPECT_EQ(RecordBody::decode<TranscriptRecord>(*cached).utterances.front().text,
                      "Line " + std::to_string(i > 1 ? i - 1 : i));
        }
    }
}

// What a batch of meeting records leaves, applied as one batch (its records opened on helpers ahead of
// their turn) or one record a batch: the library's files, the shadows and waiting records of the names, the
// log's lines about them in their order, and what was queued.
struct MeetingBatchOutcome {
    std::map<std::string, std::string> files;
    std::vector<std::optional<Shadow>> shadows;
    std::vector<bool> waiting;
    std::vector<std::size_t> logged; // indexes of the records named by a line, in the log's order
    std::vector<RecordName> queued;
    bool operator==(const MeetingBatchOutcome&) const = default;
};

MeetingBatchOutcome applyMeetingBatch(const LibraryKey& key, const std::vector<SyncRecord>& records, bool together) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    h.startSyncing(key);
    if (together) {
        h.engine->handle(SyncEvent::fetched(records, {}));
    } else {
        for (const SyncRecord& record : records)
            h.engine->handle(SyncEvent::fetched({record}, {}));
    }
    MeetingBatchOutcome outcome{libraryFiles(h.folder.path()), {}, {}, {}, h.takeQueued()};
    const std::string text = log.text();
    std::vector<std::pair<std::size_t, std::size_t>> lines; // where in the log, which record
    for (std::size_t i = 0; i < records.size(); ++i) {
        outcome.shadows.push_back(h.state.shadow(records[i].name));
        outcome.waiting.push_back(h.state.pendingEntry(records[i].name).has_value());
        const std::string line = "sync: couldn't apply " + records[i].name.text() + ", kept to try again: ";
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            lines.emplace_back(at, i);
    }
    std::sort(lines.begin(), lines.end());
    for (const auto& [at, i] : lines)
        outcome.logged.push_back(i);
    return outcome;
}

// A batch's meeting records are opened and decoded on helper threads ahead of their turn, each still
// applied in its place: two versions of one meeting land in their order, and one that does not open
// waits alone, logged as it would be by itself. Nothing differs from applying them one by one.
TEST(LibrarySyncIncoming, MeetingRecordsOpenedAheadApplyInTheirOrderAndADamagedOneWaitsAlone) {
    EngineHarness maker;
    const LibraryKey key = LibraryKey::generate();
    const LibraryKey notHeld = LibraryKey::generate();
    std::vector<SyncRecord> records;
    std::vector<UUID> ids;
    std::optional<MeetingRecord> first;
    for (int i = 0; i < 6; ++i) {
        auto [meeting, record] = meetingThere(maker, UUID::random());
        record.title.value = "Meeting " + std::to_string(i);
        records.push_back(sealedMeeting(i == 2 ? notHeld : key, record, meeting.id));
        ids.push_back(meeting.id);
        if (i == 0)
            first = record;
    }
    records[1].body[records[1].body.size() - 20] ^= 0x01;
    records[3].body = sealedFor(key, records[3].name, {'{', '}'});
    // A later version of the first meeting, in the same batch.
    MeetingRecord later = *first;
    later.title = {"Meeting 0, renamed", HybridTimestamp{later.title.at.milliseconds + 1, 0, later.title.at.device}};
    records.push_back(sealedMeeting(key, later, ids[0]));
    // Applied after the meeting records, whatever its place in the batch.
    records.insert(records.begin() + 2, activityRecord(key, ids[5], test::smallActivity("Grace")));

    const MeetingBatchOutcome together = applyMeetingBatch(key, records, true);
    EXPECT_EQ(together, applyMeetingBatch(key, records, false));
    EXPECT_EQ(together.waiting, (std::vector<bool>{false, true, false, true, true, false, false, false}));
    EXPECT_EQ(together.logged, (std::vector<std::size_t>{1, 4})) << "one under a key not held here waits without a line";
    const std::string meeting0 = together.files.at(ids[0].uuidString() + ".meeting/meeting.json");
    EXPECT_NE(meeting0.find("Meeting 0, renamed"), std::string::npos);
    EXPECT_EQ(together.shadows[0]->agreed, RecordBody::encode(later));
    EXPECT_TRUE(together.files.contains(ids[5].uuidString() + ".meeting/speaker-activity.json"));
}

// The key a helper opened a record under is no longer in use at its turn when a key record earlier in the
// batch replaced it: the record is opened again under the key in use, as it would be without helpers.
TEST(LibrarySyncIncoming, MeetingRecordsOpenedAheadUnderAReplacedKeyOpenAgainAtTheirTurn) {
    EngineHarness maker;
    const LibraryKey before = LibraryKey::generate();
    const LibraryKey after = LibraryKey::generate();
    std::vector<SyncRecord> records;
    for (const LibraryKey* sealedWith : {&after, &after, &before}) {
        auto [meeting, record] = meetingThere(maker, UUID::random());
        records.push_back(sealedMeeting(*sealedWith, record, meeting.id));
    }
    const auto verifier = after.verifier();
    const KeyRecord keyRecord(after.id(), {verifier.begin(), verifier.end()}, RecoveryKey::generate().wrap(after),
                              Date{728'600'000});
    records.push_back(SyncRecord{RecordName::key(), RecordBody::encode(keyRecord), std::nullopt, fetchedFields});
    EngineHarness h;
    h.keys.save(after, true);
    h.startSyncing(before);
    h.engine->handle(SyncEvent::fetched(records, {}));
    EXPECT_EQ(h.engine->libraryKey()->id(), after.id());
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(h.state.pendingEntry(records[i].name).has_value(), i == 2);
        EXPECT_EQ(h.state.hasShadow(records[i].name), i != 2);
    }
}

// The first fetch of a library: the meeting records come first, then their transcripts, written from
// the documents the helpers encoded ahead. Each file holds the bytes of the document its meeting record
// makes: the names and line moves of its generation, those of the pending record over the agreed one.
TEST(LibrarySyncIncoming, TranscriptsEncodedAheadHoldWhatTheirMeetingRecordMakesOfThem) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    struct Case {
        std::map<std::string, SpeakerName> agreed;
        std::optional<SpeakerName> pending; // for spk-1
        std::function<TranscriptDocument(TranscriptDocument)> expected;
    };
    const UUID other = UUID::random();
    std::vector<Case> cases{
        {{{SpeakerKey::speaker(other, SpeakerID{"spk-1"}), SpeakerName{"Another generation's"}}},
         std::nullopt,
         [](TranscriptDocument document) { return document; }},
        {{{"spk-1", SpeakerName{"Ada", true, std::nullopt, std::nullopt}}, {"line", SpeakerName{"spk-2"}}},
         std::nullopt,
         [](TranscriptDocument document) {
             document.correct(movedLine, SpeakerID{"spk-2"}, std::nullopt);
             return named(document, "spk-1", SpeakerInfo{"Ada", 1, true});
         }},
        {{{"spk-1", SpeakerName{"Ada"}}},
         SpeakerName{"Grace", std::nullopt, "zoom", std::nullopt},
         [](TranscriptDocument document) {
             return named(document, "spk-1", SpeakerInfo{"Grace", 1, std::nullopt, "zoom"});
         }},
    };
    std::vector<SyncRecord> meetings, transcripts;
    std::vector<std::pair<Meeting, TranscriptRecord>> made;
    for (Case& c : cases) {
        const UUID generation = UUID::random();
        auto [meeting, record] = meetingThere(h, generation);
        for (const auto& [which, name] : c.agreed) {
            const std::string key = which == "line"  ? SpeakerKey::line(generation, movedLine)
                                    : which == "spk-1" ? SpeakerKey::speaker(generation, SpeakerID{"spk-1"})
                                                       : which;
            record.speakerNames[key] = {name, record.title.at};
        }
        meetings.push_back(sealedMeeting(key, record, meeting.id));
        made.emplace_back(meeting, twoSpeakers(meeting.id, generation));
        transcripts.push_back(sealedTranscript(key, h.folder.path(), made.back().second));
    }
    h.engine->handle(SyncEvent::fetched(meetings, {}));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!cases[i].pending)
            continue;
        // A name given here meanwhile, not sent yet.
        const RecordName name = RecordName::meeting(made[i].first.id);
        Shadow shadow = *h.state.shadow(name);
        MeetingRecord pending = RecordBody::decode<MeetingRecord>(*shadow.agreed);
        pending.speakerNames[SpeakerKey::speaker(made[i].second.generation, SpeakerID{"spk-1"})].value = *cases[i].pending;
        shadow.pending = RecordBody::encode(pending);
        h.state.saveShadow(shadow, name);
    }
    h.engine->handle(SyncEvent::fetched(transcripts, {}));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [meeting, record] = made[i];
        TranscriptDocument expected = cases[i].expected(documentOf(record));
        EXPECT_EQ(fileOf(h, meeting), expected.encoded());
        EXPECT_FALSE(h.state.cachedRecord(RecordName::transcript(record.generation)));
    }
    // The helpers wrote the files ahead, and every one was renamed into place.
    EXPECT_TRUE(std::filesystem::is_empty(h.folder.path() / ".transcripts-staging"));
}

// Transcript records told ahead of their batch are written early, once their meeting records are applied,
// and their turn takes those files only for the very bytes it makes. Whether told or not, a fetch leaves
// the same library files, shadows, waiting and cached records and log lines; what was written early for a
// record that never came, or for an engine that went first, is gone.
TEST(LibrarySyncIncoming, TranscriptsToldAheadLeaveWhatTheirTurnAloneWould) {
    EngineHarness maker;
    const LibraryKey key = LibraryKey::generate();
    std::vector<SyncRecord> meetings, transcripts;
    std::vector<std::pair<Meeting, TranscriptRecord>> made;
    for (int i = 0; i < 6; ++i) {
        const UUID generation = UUID::random();
        auto [meeting, record] = meetingThere(maker, generation);
        record.speakerNames[SpeakerKey::speaker(generation, SpeakerID{"spk-1"})] = {SpeakerName{"Ada"},
                                                                                    record.title.at};
        meetings.push_back(sealedMeeting(key, record, meeting.id));
        made.emplace_back(meeting, twoSpeakers(meeting.id, generation));
        transcripts.push_back(sealedTranscript(key, maker.folder.path(), made.back().second));
    }
    // One whose file is damaged, and one told that never comes.
    std::filesystem::resize_file(*transcripts[3].asset, std::filesystem::file_size(*transcripts[3].asset) - 10);
    const SyncRecord neverComes = transcriptRecord(key, maker.folder.path(), made[0].first.id, UUID::random(), "Never");
    std::vector<SyncRecord> told = transcripts;
    told.push_back(neverComes);

    enum class Told { no, beforeTheirMeetings, afterTheirMeetings, andTheEngineGoes };
    struct Outcome {
        std::map<std::string, std::string> files;
        std::vector<std::optional<Shadow>> shadows;
        std::vector<bool> waiting, cached;
        std::vector<bool> logged;
        bool operator==(const Outcome&) const = default;
    };
    auto fetch = [&](Told how) {
        EngineHarness h;
        test::LogCapture log(h.folder.path());
        h.startSyncing(key);
        if (how == Told::beforeTheirMeetings || how == Told::andTheEngineGoes)
            h.engine->comingUp(told);
        h.engine->handle(SyncEvent::fetched(meetings, {}));
        if (how == Told::andTheEngineGoes) {
            h.engine.reset();
            const auto staging = h.folder.path() / ".transcripts-staging";
            EXPECT_TRUE(!std::filesystem::exists(staging) || std::filesystem::is_empty(staging));
            return Outcome{};
        }
        if (how == Told::afterTheirMeetings)
            h.engine->comingUp(told);
        if (how != Told::no) {
            // Written early: each of the five that open and whose meeting record is here. A minute only
            // catches a hang.
            const auto staging = h.folder.path() / ".transcripts-staging";
            auto staged = [&] {
                std::error_code ignored;
                auto files = std::filesystem::directory_iterator(staging, ignored);
                return ignored ? 0 : std::distance(files, std::filesystem::directory_iterator());
            };
            for (int waited = 0; staged() < 5 && waited < 60'000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(staged(), 5);
        }
        // A transcript of another pass written here meanwhile: the one written early is no first transcript.
        h.store.save(documentOf(twoSpeakers(made[4].first.id, UUID::random())), made[4].first.id);
        // A name given here meanwhile, not sent yet: what was written early with the agreed one goes unused.
        const RecordName renamed = RecordName::meeting(made[1].first.id);
        Shadow shadow = *h.state.shadow(renamed);
        MeetingRecord pending = RecordBody::decode<MeetingRecord>(*shadow.agreed);
        pending.speakerNames[SpeakerKey::speaker(made[1].second.generation, SpeakerID{"spk-1"})].value =
            SpeakerName{"Grace"};
        shadow.pending = RecordBody::encode(pending);
        h.state.saveShadow(shadow, renamed);
        h.engine->handle(SyncEvent::fetched(transcripts, {}));
        h.engine->handle(SyncEvent::caughtUp());
        EXPECT_TRUE(std::filesystem::is_empty(h.folder.path() / ".transcripts-staging"));
        Outcome outcome{libraryFiles(h.folder.path()), {}, {}, {}, {}};
        for (const SyncRecord& record : told) {
            outcome.shadows.push_back(h.state.shadow(record.name));
            outcome.waiting.push_back(h.state.pendingEntry(record.name).has_value());
            outcome.cached.push_back(h.state.cachedRecord(record.name).has_value());
            outcome.logged.push_back(log.contains("sync: couldn't apply " + record.name.text()));
        }
        return outcome;
    };
    const Outcome alone = fetch(Told::no);
    EXPECT_EQ(alone.waiting, (std::vector<bool>{false, false, false, true, false, false, false}));
    EXPECT_EQ(alone.logged, alone.waiting);
    EXPECT_EQ(alone.files.at(made[1].first.id.uuidString() + ".meeting/transcript.json"),
              named(documentOf(made[1].second), "spk-1", SpeakerInfo{"Grace", 1}).encoded());
    for (const std::size_t i : {std::size_t(0), std::size_t(4)})
        EXPECT_EQ(alone.files.at(made[i].first.id.uuidString() + ".meeting/transcript.json"),
                  named(documentOf(made[i].second), "spk-1", SpeakerInfo{"Ada", 1}).encoded());
    for (const Told how : {Told::beforeTheirMeetings, Told::afterTheirMeetings}) {
        SCOPED_TRACE(how == Told::beforeTheirMeetings ? "told before their meetings" : "told after them");
        EXPECT_EQ(fetch(how), alone);
    }
    fetch(Told::andTheEngineGoes);
}

// A transcript that cannot be written ahead is written at its turn, from the bytes encoded ahead.
TEST(LibrarySyncIncoming, TranscriptsThatCannotBeWrittenAheadAreWrittenAtTheirTurn) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    // The store's first staging clears the folder; after it, a file in its place makes every one fail.
    h.store.stageTranscript("{}");
    std::filesystem::remove_all(h.folder.path() / ".transcripts-staging");
    AtomicFile::write(h.folder.path() / ".transcripts-staging", "in the way");
    std::vector<SyncRecord> meetings, transcripts;
    std::vector<std::pair<Meeting, TranscriptRecord>> made;
    for (int i = 0; i < 2; ++i) {
        const UUID generation = UUID::random();
        auto [meeting, record] = meetingThere(h, generation);
        meetings.push_back(sealedMeeting(key, record, meeting.id));
        made.emplace_back(meeting, twoSpeakers(meeting.id, generation));
        transcripts.push_back(sealedTranscript(key, h.folder.path(), made.back().second));
    }
    h.engine->handle(SyncEvent::fetched(meetings, {}));
    test::LogCapture log(h.folder.path());
    h.engine->handle(SyncEvent::fetched(transcripts, {}));
    for (const auto& [meeting, record] : made)
        EXPECT_EQ(fileOf(h, meeting), documentOf(record).encoded());
    EXPECT_TRUE(log.contains("sync: couldn't write the transcript of " + made[0].first.id.uuidString() +
                             " ahead, written at its turn: "));
    EXPECT_EQ(AtomicFile::read(h.folder.path() / ".transcripts-staging"), "in the way");
}

// Bytes encoded ahead go into the file only for a meeting record with the very names they were made with;
// for any other, the document that record makes is encoded at its turn.
TEST(LibrarySyncIncoming, BytesEncodedAheadAreWrittenOnlyForTheNamesTheyWereMadeWith) {
    EngineHarness h;
    h.startSyncing();
    for (const bool sameNames : {true, false}) {
        SCOPED_TRACE(sameNames);
        const UUID generation = UUID::random();
        auto [meeting, encodedWith] = meetingThere(h, generation);
        h.store.create(meeting);
        const TranscriptRecord arriving = twoSpeakers(meeting.id, generation);
        const std::string spk1 = SpeakerKey::speaker(generation, SpeakerID{"spk-1"});
        encodedWith.speakerNames[spk1] = {SpeakerName{"Ada"}, encodedWith.title.at};
        // Told apart from what any record makes of `arriving` by a line of its own.
        TranscriptDocument ahead = named(documentOf(arriving), "spk-1", SpeakerInfo{"Ada", 1});
        ahead.utterances.push_back(Utterance{UUID::random(), AudioSource::system, std::nullopt, "Ahead", 2, 3, true});
        MeetingRecord record = encodedWith;
        if (!sameNames)
            record.speakerNames[spk1].value = SpeakerName{"Grace"};

        ASSERT_TRUE(LibrarySyncProbe::applyWithEncodedAhead(*h.engine, record, meeting, arriving, ahead, encodedWith));
        EXPECT_EQ(fileOf(h, meeting), sameNames ? ahead.encoded()
                                                : named(documentOf(arriving), "spk-1", SpeakerInfo{"Grace", 1}).encoded());
    }
}

TEST(LibrarySyncIncoming, AComputerThatRecordsKeepsItsVoiceprintsAndAReaderTakesTheFetchedOnes) {
    for (LibrarySync::Role role : {LibrarySync::Role::mac, LibrarySync::Role::reader}) {
        SCOPED_TRACE(role == LibrarySync::Role::mac ? "mac" : "reader");
        EngineHarness h(role);
        const LibraryKey key = h.startSyncing();
        auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.voiceprints = true});
        auto [bare, bareGeneration] = test::addMeeting(h.store, "Without voiceprints");
        h.engine->handle(SyncEvent::fetched({voiceprintsRecord(key, meeting.id, *generation, 0.9f),
                                             voiceprintsRecord(key, bare.id, *bareGeneration, 0.7f)},
                                            {}));
        const float kept = h.store.voiceprints(meeting).at(SpeakerID{"spk-1"}).vector.front();
        EXPECT_EQ(kept, role == LibrarySync::Role::mac ? 0.5f : 0.9f);
        EXPECT_EQ(h.store.voiceprints(bare).at(SpeakerID{"spk-1"}).vector.front(), 0.7f);
        EXPECT_EQ(h.state.shadow(RecordName::voiceprints(*generation)), (Shadow{fetchedFields, std::nullopt, std::nullopt}));
    }
}

TEST(LibrarySyncIncoming, WhileSyncIsOffRecordsWaitAndNothingElseHappens) {
    EngineHarness h;
    const LibraryKey key = LibraryKey::generate();
    h.keys.save(key, true);
    h.seedIdentity(false, key.id());
    h.engine->start();
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.activity = true});
    int told = 0;
    h.engine->setOnChange([&](const std::set<UUID>&) { ++told; });
    const SyncRecord record = activityRecord(key, meeting.id, test::smallActivity("Grace"));

    h.engine->handle(SyncEvent::fetched({record}, {}));
    h.engine->handle(SyncEvent::sent({{record}, {}, {}, {}}));
    h.engine->handle(SyncEvent::caughtUp());
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(h.state.pendingEntry(record.name));
    EXPECT_EQ(h.store.speakerActivity(meeting), test::smallActivity());
    EXPECT_FALSE(h.state.hasShadow(record.name));
}

TEST(LibrarySyncIncoming, WaitingRecordsApplyOnceTheKeyIsThereAtStartAndOnCatchingUp) {
    EngineHarness h;
    test::LogCapture log(h.folder.path());
    const LibraryKey key = LibraryKey::generate();
    h.seedIdentity(true, key.id());
    h.engine->start(); // the key store does not have it yet
    ASSERT_EQ(h.engine->status(), LibrarySync::Status::locked);
    auto [meeting, generation] = test::addMeeting(h.store, "Standup", {.activity = true});
    auto [other, otherGeneration] = test::addMeeting(h.store, "Other", {.activity = true});
    const SyncRecord fetched = activityRecord(key, meeting.id, test::smallActivity("Grace"));
    const SyncRecord foreign = activityRecord(LibraryKey::generate(), other.id, test::smallActivity("Grace"));
    h.engine->handle(SyncEvent::fetched({fetched, foreign}, {}));
    EXPECT_FALSE(log.contains("sync: couldn't apply"));

    // The next start finds the key.
    h.keys.save(key, true);
    std::shared_ptr<LibrarySync> restarted = h.makeEngine(LibrarySync::Role::mac, h.keys, test::testHardware);
    std::vector<std::set<UUID>> told;
    restarted->setOnChange([&](const std::set<UUID>& meetings) { told.push_back(meetings); });
    restarted->start();
    EXPECT_EQ(h.store.speakerActivity(meeting), test::smallActivity("Grace"));
    EXPECT_EQ(told, std::vector<std::set<UUID>>{{meeting.id}});
    EXPECT_FALSE(h.state.pendingEntry(fetched.name));
    EXPECT_TRUE(h.state.pendingEntry(foreign.name)) << "waits for its own key";

    // Caught up: waiting entries are tried again.
    const SyncRecord later = activityRecord(key, other.id, test::smallActivity("Katherine"));
    h.state.savePending(later);
    restarted->handle(SyncEvent::caughtUp());
    EXPECT_EQ(h.store.speakerActivity(other), test::smallActivity("Katherine"));
    EXPECT_FALSE(log.contains("sync: couldn't apply waiting"));
}

// Two meetings of another computer with their transcripts, fetched in one batch.
struct FetchedPair {
    std::vector<SyncRecord> records;
    std::vector<std::pair<Meeting, TranscriptRecord>> made;

    // The transcripts' sealed files go to `assets`.
    FetchedPair(const EngineHarness& h, const LibraryKey& key, const std::filesystem::path& assets) {
        for (int i = 0; i < 2; ++i) {
            const UUID generation = UUID::random();
            auto [meeting, record] = meetingThere(h, generation);
            records.push_back(sealedMeeting(key, record, meeting.id));
            // Without speakers, so that the meeting record names none the library does not.
            made.emplace_back(meeting, TranscriptRecord(meeting.id, generation,
                                                        {Utterance{UUID::random(), AudioSource::system, std::nullopt,
                                                                   meeting.id.uuidString(), 0, 1, true}},
                                                        {}));
            records.push_back(sealedTranscript(key, assets, made.back().second));
        }
    }
    // Every meeting whole in the library, and nothing of this computer's to send about it.
    void expectApplied(EngineHarness& h) const {
        for (const auto& [meeting, transcript] : made) {
            EXPECT_EQ(h.store.meeting(meeting.id).title, meeting.title);
            EXPECT_EQ(fileOf(h, meeting), documentOf(transcript).encoded());
            EXPECT_TRUE(h.state.shadow(RecordName::meeting(meeting.id)));
        }
        for (const RecordName& name : h.takeQueued())
            EXPECT_NE(name.kind(), RecordName::Kind::meeting) << name.text();
        EXPECT_TRUE(h.state.pendingEntries().empty());
        const auto staging = h.folder.path() / ".meetings-staging";
        EXPECT_TRUE(!std::filesystem::exists(staging) || std::filesystem::is_empty(staging));
    }
};

// A landing that fails leaves meetings out of the library: their records wait and are applied again once
// the fetch has caught up, their transcripts too, and nothing takes them for deleted meanwhile.
TEST(LibrarySyncIncoming, ABatchThatCannotLandIsAppliedAgainAfterTheFetch) {
    EngineHarness h;
    const LibraryKey key = h.startSyncing();
    const FetchedPair fetched(h, key, h.folder.path());
    int moves = 0;
    h.store.setLandingSeam([&](MeetingStore::LandingStep step, const std::filesystem::path& path) {
        if (step == MeetingStore::LandingStep::movingIn && ++moves == 2)
            throw FileError::fromErrno(EIO, path, "move");
    });
    test::LogCapture log(h.folder.path());
    h.engine->handle(SyncEvent::fetched(fetched.records, {}));
    EXPECT_TRUE(log.contains("sync: couldn't write the fetched records into the library, kept to apply again: "));
    const std::vector<Meeting> listed = h.store.allMeetings();
    ASSERT_EQ(listed.size(), 1u);
    // The left-out meeting's records wait, with no shadow to say it was here: a scan meanwhile sends
    // nothing about it (expectApplied sees what was queued).
    EXPECT_EQ(h.state.pendingEntries().size(), 2u);
    for (const auto& [meeting, transcript] : fetched.made)
        EXPECT_EQ(h.state.shadow(RecordName::meeting(meeting.id)).has_value(), meeting.id == listed[0].id);
    h.engine->scan();

    h.store.setLandingSeam(nullptr);
    h.engine->handle(SyncEvent::caughtUp());
    fetched.expectApplied(h);
}

// A crash while a batch lands, seen by the next run: its shadows and the transport's token were not yet
// kept, so the batch comes again and is applied as if for the first time.
TEST(LibrarySyncIncoming, ACrashWhileABatchLandsLeavesItToBeFetchedAgain) {
    const struct {
        const char* name;
        MeetingStore::LandingStep step;
        bool atRoot;
        std::size_t listed; // meetings in the library the crash leaves
    } cases[] = {
        {"before the move-in", MeetingStore::LandingStep::movingIn, false, 0},
        {"after the move-in, before the shadows", MeetingStore::LandingStep::flushingFolder, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder crash;
        const auto crashed = crash.path() / "library";
        std::optional<LibraryKey> key;
        std::optional<FetchedPair> fetched;
        {
            EngineHarness h;
            key = h.startSyncing();
            fetched.emplace(h, *key, crash.path());
            h.store.setLandingSeam([&](MeetingStore::LandingStep step, const std::filesystem::path& path) {
                if (step == c.step && (path == h.folder.path()) == c.atRoot && !std::filesystem::exists(crashed))
                    std::filesystem::copy(h.folder.path(), crashed, std::filesystem::copy_options::recursive);
            });
            h.engine->handle(SyncEvent::fetched(fetched->records, {}));
            ASSERT_TRUE(std::filesystem::exists(crashed));
        }

        EngineHarness next;
        std::filesystem::copy(crashed, next.folder.path(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(next.store.allMeetings().size(), c.listed);
        for (const auto& [meeting, transcript] : fetched->made)
            EXPECT_FALSE(next.state.shadow(RecordName::meeting(meeting.id)));
        next.startSyncing(key);
        next.engine->handle(SyncEvent::fetched(fetched->records, {}));
        fetched->expectApplied(next);
    }
}

} // namespace
} // namespace corvanel
