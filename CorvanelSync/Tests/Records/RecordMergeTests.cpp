/*
 * Pins how two diverged copies of a meeting, voice or word record are merged against the copy both
 * sides last agreed on. The helpers build records that differ only in the fields under test, and
 * each result is compared with the side that should win. The ordinary rule is that a side still
 * equal to the agreed value yields to the other; otherwise the later stamp wins, and equal stamps
 * go to local. Meeting facts, tombstones, the schema and the text of a word have rules of their
 * own. Since ties and some fields favour one side, the argument order agreed, local, remote
 * matters.
 */
#include "CorvanelSync/Records/MeetingRecord.h"
#include "CorvanelSync/Records/VoiceRecord.h"
#include "CorvanelSync/Records/WordRecord.h"
#include "CorvanelSync/Tests/Printers.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

const UUID idA = *UUID::parse("A0000000-0000-4000-8000-000000000001");
const UUID idB = *UUID::parse("B0000000-0000-4000-8000-000000000002");

// The counter stays 0, so stamps made here are told apart by their milliseconds and, where given,
// the device.
HybridTimestamp at(std::int64_t milliseconds, const UUID& device = idA) {
    return {milliseconds, 0, device};
}

// 0 stands for no generation. Other values must be a single digit, because the prefix leaves room
// for just one more character in the last group of the UUID.
std::optional<UUID> generation(int n) {
    if (n == 0)
        return std::nullopt;
    return UUID::parse("6E000000-0000-4000-8000-00000000000" + std::to_string(n));
}

// Duration is there to tell two values of the same generation apart, and the stamp is independent
// of both, so a case can pair a newer generation with an earlier stamp.
Clocked<MeetingFacts> facts(int gen, double duration, std::int64_t stamp) {
    MeetingFacts value;
    value.localeIdentifier = "en_US";
    value.state = "enhanced";
    value.duration = duration;
    value.generation = generation(gen);
    return {value, at(stamp)};
}

// Everything except the facts and the title is the same in each record built here, so those fields
// cannot influence a case by accident.
MeetingRecord record(Clocked<MeetingFacts> facts, Clocked<std::string> title = {"Title", at(1)}) {
    return MeetingRecord(std::move(facts), std::move(title), {}, {std::nullopt, at(1)}, false);
}

TEST(MeetingRecordMerge, FactsFollowTheFetchedGenerationWhenBothMadeANewOne) {
    struct Case {
        const char* name;
        std::optional<Clocked<MeetingFacts>> agreed;
        Clocked<MeetingFacts> local;
        Clocked<MeetingFacts> remote;
        bool remoteWins;
    };
    // In the first case both sides left generation 1, local for 2 at stamp 9 and remote for 3 at
    // stamp 5: remote wins although 9 is later. If both moved to generation 2, the stamps decide
    // again, so 9 beats 5. Without an agreed record nobody can be said to have made a new
    // generation, and the later stamp wins even though the generations differ.
    const Case cases[] = {
        {"three generations: remote, even when local is later", facts(1, 10, 1), facts(2, 10, 9),
         facts(3, 10, 5), true},
        {"a first generation on both sides counts too", facts(0, 10, 1), facts(2, 10, 9), facts(3, 10, 5),
         true},
        {"same new generation: the later stamp", facts(1, 10, 1), facts(2, 20, 9), facts(2, 30, 5), false},
        {"same new generation, remote later", facts(1, 10, 1), facts(2, 20, 5), facts(2, 30, 9), true},
        {"local unchanged: remote by the ordinary rule", facts(1, 10, 1), facts(1, 10, 1), facts(3, 10, 0),
         true},
        {"remote unchanged, local earlier: local", facts(1, 10, 5), facts(2, 10, 1), facts(1, 10, 5), false},
        {"nothing agreed: the later stamp", std::nullopt, facts(2, 10, 9), facts(3, 10, 5), false},
        {"nothing agreed, equal stamps: local", std::nullopt, facts(2, 10, 5), facts(3, 10, 5), false},
    };
    for (const Case& c : cases) {
        Clocked<MeetingFacts> merged = MeetingRecord::mergeFacts(c.agreed, c.local, c.remote);
        // The whole clocked value is compared, so the winner must bring its own stamp along and
        // not receive a new one.
        EXPECT_EQ(merged, c.remoteWins ? c.remote : c.local) << c.name;
        std::optional<MeetingRecord> agreed;
        if (c.agreed)
            agreed = record(*c.agreed);
        // Runs the same case through the full merge, which must pass the agreed record's facts on
        // to mergeFacts and not merge them by the ordinary rule.
        EXPECT_EQ(MeetingRecord::merge(agreed, record(c.local), record(c.remote)).facts, merged) << c.name;
    }
}

TEST(MeetingRecordMerge, NamesKeepEveryKeyAndTombstonesStay) {
    Clocked<SpeakerName> dana{{"Dana"}, at(1)};
    Clocked<SpeakerName> danaLater{{"Dana Smith"}, at(5, idB)};
    Clocked<SpeakerName> kim{{"Kim"}, at(3)};
    struct Case {
        const char* name;
        // Empty means there is no agreed record at all, while an empty map means an agreed record
        // without names. For a key that both sides hold, the two lead to the same result: the
        // later stamp.
        std::optional<std::map<std::string, Clocked<SpeakerName>>> agreed;
        std::map<std::string, Clocked<SpeakerName>> local;
        std::map<std::string, Clocked<SpeakerName>> remote;
        std::map<std::string, Clocked<SpeakerName>> merged;
    };
    // The merge works key by key over the names of both sides. When local still holds the agreed
    // entry of stamp 5 and remote holds one of stamp 1, remote's is taken: it is the side that
    // changed, and the stamps are not consulted.
    const Case cases[] = {
        {"disjoint keys both stay", std::nullopt, {{"K1", dana}}, {{"K2", kim}}, {{"K1", dana}, {"K2", kim}}},
        {"a key gone from one side is no deletion",
         std::map<std::string, Clocked<SpeakerName>>{{"K1", dana}, {"K2", kim}},
         {{"K1", dana}},
         {{"K2", kim}},
         {{"K1", dana}, {"K2", kim}}},
        {"equal entries: local's", std::nullopt, {{"K", dana}}, {{"K", dana}}, {{"K", dana}}},
        {"local still agreed: remote's",
         std::map<std::string, Clocked<SpeakerName>>{{"K", danaLater}},
         {{"K", danaLater}},
         {{"K", dana}},
         {{"K", dana}}},
        {"nothing agreed: the later stamp",
         std::nullopt,
         {{"K", danaLater}},
         {{"K", dana}},
         {{"K", danaLater}}},
        {"agreed record without the key: the later stamp",
         std::map<std::string, Clocked<SpeakerName>>{},
         {{"K", dana}},
         {{"K", danaLater}},
         {{"K", danaLater}}},
    };
    for (const Case& c : cases) {
        std::optional<MeetingRecord> agreed;
        if (c.agreed) {
            // The facts are identical in all three records, which leaves the names as the only
            // difference.
            agreed = record(facts(1, 1, 1));
            agreed->speakerNames = *c.agreed;
        }
        MeetingRecord local = record(facts(1, 1, 1));
        local.speakerNames = c.local;
        MeetingRecord remote = record(facts(1, 1, 1));
        remote.speakerNames = c.remote;
        EXPECT_EQ(MeetingRecord::merge(agreed, local, remote).speakerNames, c.merged) << c.name;
    }

    // A tombstone on either side is enough. The pair true, false shows that this is not the
    // ordinary rule: local equals the agreed record there, so the ordinary rule would take
    // remote's false and bring the meeting back.
    for (auto [local, remote] : {std::pair{false, true}, {true, false}, {false, false}, {true, true}}) {
        MeetingRecord mine = record(facts(1, 1, 1));
        mine.isTombstone = local;
        MeetingRecord theirs = record(facts(1, 1, 1));
        theirs.isTombstone = remote;
        EXPECT_EQ(MeetingRecord::merge(mine, mine, theirs).isTombstone, local || remote);
    }
}

TEST(MeetingRecordMerge, SchemaIsLocalsAndTitleAndDeletionMergeApart) {
    // Each side changes a different field, and both changes must survive, because a record is
    // merged field by field and not taken whole from one side.
    MeetingRecord agreed = record(facts(1, 1, 1), {"Old", at(1)});
    MeetingRecord local = agreed;
    local.schema = 2;
    local.title = {"Renamed here", at(4)};
    MeetingRecord remote = agreed;
    remote.deleted = {Date{800000000}, at(3, idB)};
    MeetingRecord merged = MeetingRecord::merge(agreed, local, remote);
    EXPECT_EQ(merged.schema, 2);
    EXPECT_EQ(merged.title, local.title);
    EXPECT_EQ(merged.deleted, remote.deleted);
    // With the sides exchanged, the record of schema 1 is the local one, so the higher number on
    // the other side is not taken over.
    EXPECT_EQ(MeetingRecord::merge(agreed, remote, local).schema, 1)
        << "as the remote side, the schema is local's";
}

// Without a date the entry has a null value but keeps its stamp, which is how a removed sample is
// recorded. Otherwise the date is what makes two samples differ.
Clocked<std::optional<RememberedVoice::Sample>> sampleEntry(std::optional<double> added, std::int64_t stamp,
                                                            const UUID& device = idA) {
    if (!added)
        return {std::nullopt, at(stamp, device)};
    return {RememberedVoice::Sample{.meetingID = idA,
                                    .speaker = SpeakerID{"spk-1"},
                                    .voiceprint = Voiceprint{.model = "m", .vector = {1}, .speech = 1},
                                    .added = Date{*added}},
            at(stamp, device)};
}

// Only the name takes the given stamp. Aliases, renamed and forgotten are all stamped 1 and equal
// between records, so they stay neutral in a merge.
VoiceRecord voice(const char* name, std::int64_t stamp, const UUID& device = idA) {
    VoiceRecord record;
    record.name = {name, at(stamp, device)};
    record.aliases = {{}, at(1)};
    record.renamed = {std::nullopt, at(1)};
    record.forgotten = {false, at(1)};
    return record;
}

TEST(VoiceRecordMerge, FieldsAndSamplesMergeOnTheirOwn) {
    struct Case {
        const char* name;
        std::optional<std::pair<const char*, std::int64_t>> agreed;
        std::pair<const char*, std::int64_t> local;
        std::pair<const char*, std::int64_t> remote;
        const char* merged;
    };
    // In the third case local is still the agreed Base of stamp 5 and remote was changed at stamp
    // 2. Remote wins: comparing stamps alone would have kept Base and lost the one real change.
    const Case cases[] = {
        {"nothing agreed: the later stamp", std::nullopt, {"Local", 2}, {"Remote", 3}, "Remote"},
        {"nothing agreed, equal stamps: local", std::nullopt, {"Local", 3}, {"Remote", 3}, "Local"},
        {"changed on one side only, though earlier",
         std::pair{"Base", 5},
         {"Base", 5},
         {"Remote", 2},
         "Remote"},
        {"remote unchanged", std::pair{"Base", 5}, {"Local", 2}, {"Base", 5}, "Local"},
    };
    for (const Case& c : cases) {
        std::optional<VoiceRecord> agreed;
        if (c.agreed)
            agreed = voice(c.agreed->first, c.agreed->second);
        VoiceRecord merged = VoiceRecord::merge(agreed, voice(c.local.first, c.local.second),
                                                voice(c.remote.first, c.remote.second));
        EXPECT_EQ(merged.name.value, c.merged) << c.name;
    }

    VoiceRecord agreed = voice("Dana", 1);
    agreed.samples["kept"] = sampleEntry(10, 1);
    agreed.samples["removed"] = sampleEntry(20, 1);
    VoiceRecord local = agreed;
    // The sample is removed by a null entry of stamp 4 under the same key, not by erasing the key.
    // Remote still has the agreed entry, so local's change is the one that counts.
    local.samples["removed"] = sampleEntry(std::nullopt, 4);
    local.samples["local only"] = sampleEntry(30, 4);
    VoiceRecord remote = agreed;
    remote.samples["remote null"] = sampleEntry(std::nullopt, 2, idB);
    // Local left this sample as agreed, so the merge takes the new date, 11 in place of 10.
    remote.samples["kept"] = sampleEntry(11, 3, idB);
    VoiceRecord merged = VoiceRecord::merge(agreed, local, remote);
    // The union of the keys: kept, removed, local only and remote null. Null entries are counted,
    // as they stay in the merged record.
    EXPECT_EQ(merged.samples.size(), 4u);
    EXPECT_EQ(merged.samples.at("removed"), local.samples.at("removed")) << "a removal stays removed";
    EXPECT_EQ(merged.samples.at("local only"), local.samples.at("local only"));
    EXPECT_EQ(merged.samples.at("remote null"), remote.samples.at("remote null"));
    EXPECT_EQ(merged.samples.at("kept"), remote.samples.at("kept"));
    std::optional<RememberedVoice> remembered = merged.rememberedVoice(idB);
    // Stops the test here if no voice comes back, since the following lines dereference it.
    ASSERT_TRUE(remembered);
    // Two of the four entries are null, which leaves kept with date 11 and local only with date
    // 30.
    ASSERT_EQ(remembered->samples.size(), 2u) << "a null entry adds no sample";
    EXPECT_EQ(remembered->samples[0].added, Date{11});
    EXPECT_EQ(remembered->samples[1].added, Date{30});
}

TEST(VoiceRecordMerge, ForgottenOnOneRenamedOnTheOther) {
    VoiceRecord agreed = voice("Dana", 1);
    agreed.samples["s"] = sampleEntry(10, 1);
    VoiceRecord forgotten = agreed;
    forgotten.forgotten = {true, at(5)};
    forgotten.samples["s"] = sampleEntry(std::nullopt, 5);
    VoiceRecord renamed = agreed;
    renamed.name = {"Dana Smith", at(6, idB)};
    // Both argument orders must agree, since either device may be the one that merges. The two
    // edits touch different fields, so neither displaces the other: the new name is kept in the
    // record although the voice stays forgotten.
    for (const VoiceRecord& merged :
         {VoiceRecord::merge(agreed, forgotten, renamed), VoiceRecord::merge(agreed, renamed, forgotten)}) {
        EXPECT_TRUE(merged.forgotten.value);
        EXPECT_EQ(merged.name.value, "Dana Smith");
        EXPECT_FALSE(merged.samples.at("s").value);
        // No voice is handed out any more: the record is forgotten and its one sample is null.
        EXPECT_EQ(merged.rememberedVoice(idA), std::nullopt);
    }
}

TEST(VoiceRecordMerge, WhichVoicesAreKept) {
    VoiceRecord bare = voice("Dana", 1);
    EXPECT_EQ(bare.rememberedVoice(idA), std::nullopt) << "no samples, not the user";
    VoiceRecord you = voice("Sam", 1);
    // The same kind of record without samples is kept when the identifier is the user's own.
    EXPECT_EQ(you.rememberedVoice(RememberedVoice::yourID())->name, "Sam");
    // The name " you ", spaces included, does not count as a name worth keeping. With no samples
    // and no aliases either, nothing comes back, but a single alias is enough to change that.
    VoiceRecord unnamed = voice(" you ", 1);
    EXPECT_EQ(unnamed.rememberedVoice(RememberedVoice::yourID()), std::nullopt);
    unnamed.aliases.value = {"Sam W."};
    EXPECT_TRUE(unnamed.rememberedVoice(RememberedVoice::yourID()));
}

TEST(WordRecordMerge, TextFromTheFetchedSideRemovalMerged) {
    // Both sides changed the text, while only local changed the removal. The text and its date
    // come from remote as a pair, and the removal follows the ordinary rule: remote's still equals
    // the agreed one, so local's true wins.
    WordRecord agreed("Acme", Date{1}, {false, at(1)});
    WordRecord local("ACME", Date{1}, {true, at(5)});
    WordRecord remote("Acme Cloud", Date{2}, {false, at(1)});
    WordRecord merged = WordRecord::merge(agreed, local, remote);
    EXPECT_EQ(merged.text, "Acme Cloud");
    EXPECT_EQ(merged.added, Date{2});
    EXPECT_EQ(merged.removed, local.removed);
    EXPECT_EQ(merged.word(idA), std::nullopt);
    // With nothing agreed the stamps decide, so a word present at stamp 9 outlives a removal at
    // stamp 5.
    EXPECT_EQ(WordRecord::merge(std::nullopt, local, WordRecord("Acme", Date{1}, {false, at(9, idB)}))
                  .removed.value,
              false);
    // The record holds no identifier of its own; word puts the one it is given into the result.
    EXPECT_EQ(remote.word(idA), (Vocabulary::Word{idA, "Acme Cloud", Date{2}}));
}

} // namespace
