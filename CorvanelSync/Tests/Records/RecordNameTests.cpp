/*
 * Pins the text form of record names, the type and zone each name maps to, and the exact spelling
 * of the zones. One table drives parse, and each accepted name is written back with text, so a row
 * covers reading and writing together. Several spellings can be read as the same name, but text
 * produces one of them. The later tests rely on equal names being interchangeable, whether built
 * by a factory function or parsed.
 */
#include "CorvanelSync/Records/RecordName.h"
#include "CorvanelSync/Records/SyncZone.h"

#include "CorvanelSync/Tests/Printers.h"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace corvanel;

namespace {

// Upper case is the spelling text writes, so the lower-case row in the table has to come back in
// this form.
const std::string U = "5E1F5E1F-0000-4000-8000-00000000000A";
const UUID id = *UUID::parse(U);

} // namespace

TEST(RecordNameTest, ParseTable) {
    using std::string;
    // Revision 1 of a track is written without an "r" field, so ".S.0" reads as revision 1 while
    // ".S.r1.0" and ".S.r0.1" are refused. Playback names must carry the field, and there 0 and
    // negative revisions are accepted. For both kinds the last number may not be negative.
    struct Case {
        // The row with a zero byte passes its length, 6, to the string constructor; without it the
        // text would end at that byte and the case would test something else.
        string text;
        // Empty means that parse must refuse the text.
        std::optional<RecordName> name;
        std::optional<string> written; // the text form of the parsed name when it differs from the input
    } cases[] = {
        {"key", RecordName::key(), {}},
        {"key.1", {}, {}},
        {"Key", {}, {}},
        {"", {}, {}},
        {"meeting." + U, RecordName::meeting(id), {}},
        {"meeting.5e1f5e1f-0000-4000-8000-00000000000a", RecordName::meeting(id), "meeting." + U},
        {"Meeting." + U, {}, {}},
        {"meeting." + U + ".json", {}, {}},
        {"meeting.5E1F5E1F00004000800000000000000A", {}, {}},
        {"meeting", {}, {}},
        {"meeting.", {}, {}},
        {"transcript." + U, RecordName::transcript(id), {}},
        {"voiceprints." + U, RecordName::voiceprints(id), {}},
        {"activity." + U, RecordName::activity(id), {}},
        {"voice." + U, RecordName::voice(id), {}},
        {"word." + U, RecordName::word(id), {}},
        {"device." + U, RecordName::device(id), {}},
        {"track." + U + ".S.0", RecordName::track(id, "S", 1, 0), {}},
        {"track." + U + ".S.r1.0", {}, {}},
        {"track." + U + ".S.r2.0", RecordName::track(id, "S", 2, 0), {}},
        {"track." + U + ".microphone.r12.3", RecordName::track(id, "microphone", 12, 3), {}},
        {"track." + U + "..0", {}, {}},
        {"track." + U + ".S.-1", {}, {}},
        {"track." + U + ".S.r0.1", {}, {}},
        {"track." + U + ".a/b.0", {}, {}},
        {"track." + U + ".../x.0", {}, {}},
        {"track." + U + "./.0", {}, {}},
        {"track." + U + string(".a\0b.0", 6), {}, {}},
        {"playback." + U + ".r0.3", RecordName::playback(id, 0, 3), {}},
        {"playback." + U + ".r-2.3", RecordName::playback(id, -2, 3), {}},
        {"playback." + U + ".r.3", {}, {}},
        {"playback." + U + ".3.3", {}, {}},
        {"playback." + U + ".r1.-1", {}, {}},
        {"playback." + U + ".r1.+4", RecordName::playback(id, 1, 4), "playback." + U + ".r1.4"},
        {"playback." + U + ".r+-1.4", {}, {}},
        {"playback." + U + ".r1.007", RecordName::playback(id, 1, 7), "playback." + U + ".r1.7"},
        {"playback." + U + ".r1.9223372036854775807", RecordName::playback(id, 1, INT64_MAX), {}},
        {"playback." + U + ".r1.9223372036854775808", {}, {}},
        {"playback." + U + ".r-9223372036854775808.0", RecordName::playback(id, INT64_MIN, 0), {}},
        {"playback." + U + ".r1.0.", {}, {}},
    };
    for (const auto& c : cases) {
        // Numbers are read as 64-bit integers: 9223372036854775807 is accepted and one more is
        // refused instead of wrapping round. A plus sign or leading zeros are tolerated in the
        // last field but not kept, so "+4" is written back as 4 and "007" as 7.
        auto parsed = RecordName::parse(c.text);
        EXPECT_EQ(parsed, c.name) << c.text;
        // Refused texts have nothing to write back.
        if (parsed) {
            EXPECT_EQ(parsed->text(), c.written.value_or(c.text)) << c.text;
        }
    }
}

TEST(RecordNameTest, TextFormAndWhatDoesNotReadBack) {
    EXPECT_EQ(RecordName::track(id, "S", 1, 3).text(), "track." + U + ".S.3");
    EXPECT_EQ(RecordName::track(id, "S", 2, 3).text(), "track." + U + ".S.r2.3");
    EXPECT_EQ(RecordName::playback(id, 1, 0).text(), "playback." + U + ".r1.0");
    // The factory functions accept values that parse does not, so a name can be built whose text
    // is no way back to it. The dot in "a.b", for instance, reads as one more separator. The check
    // passes whether parse gives nothing or a different name.
    for (const RecordName& name : {RecordName::track(id, "S", 0, 0), RecordName::track(id, "a.b", 1, 0),
                                   RecordName::playback(id, 1, -1)}) {
        EXPECT_NE(RecordName::parse(name.text()), name) << name.text();
    }
}

// Tracks and playback belong to the media zone and transcripts to their own; the other kinds in
// the table share the library zone.
TEST(RecordNameTest, ZoneRecordTypeEqualityAndHash) {
    struct Case {
        RecordName name;
        const char* recordType;
        SyncZone zone;
    } cases[] = {
        {RecordName::meeting(id), "Meeting", SyncZone::library},
        {RecordName::transcript(id), "Transcript", SyncZone::transcripts},
        {RecordName::voiceprints(id), "Voiceprints", SyncZone::library},
        {RecordName::activity(id), "SpeakerActivity", SyncZone::library},
        {RecordName::voice(id), "Voice", SyncZone::library},
        {RecordName::word(id), "Voice", SyncZone::library},
        {RecordName::device(id), "Device", SyncZone::library},
        {RecordName::playback(id, 1, 0), "Playback", SyncZone::media},
        {RecordName::track(id, "system", 1, 0), "Track", SyncZone::media},
        {RecordName::key(), "LibraryKey", SyncZone::library},
    };
    // Filled from the table, so its final size shows that no two rows compare equal, although
    // nearly all of them carry the same identifier.
    std::unordered_set<RecordName> names;
    for (const auto& c : cases) {
        EXPECT_EQ(c.name.recordType(), c.recordType) << c.name.text();
        EXPECT_EQ(c.name.zone(), c.zone) << c.name.text();
        names.insert(c.name);
    }
    // The same identifier under different kinds names different records.
    EXPECT_EQ(names.size(), std::size(cases));
    EXPECT_NE(RecordName::voice(id), RecordName::word(id));
    // The track's own name is part of its identity, not just the meeting and the numbers.
    EXPECT_NE(RecordName::track(id, "system", 1, 0), RecordName::track(id, "microphone", 1, 0));
    // A lookup in a hash set succeeds only if hash and equality agree, so a parsed name must hash
    // like the one built by the factory function.
    EXPECT_TRUE(names.contains(*RecordName::parse("word." + U)));
}

TEST(RecordNameTest, JsonIsTheTextAndBadTextFailsWithItsName) {
    EXPECT_EQ(RecordName::meeting(id).json(), JsonValue("meeting." + U));
    EXPECT_EQ(RecordName::fromJson(JsonValue("key"), "name"), RecordName::key());
    // Caught by hand because the code and the message are checked as well as the type. FAIL covers
    // the path on which nothing is thrown.
    try {
        RecordName::fromJson(JsonValue("meeting"), "name");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.code(), DecodingError::Code::dataCorrupted);
        // The message quotes the rejected text, not the "name" label passed as the second
        // argument.
        EXPECT_STREQ(error.what(), "Not a record name: meeting");
    }
    // A value that is not text fails with the same error type, so callers need one handler for
    // both.
    EXPECT_THROW(RecordName::fromJson(JsonValue(3), "name"), DecodingError);
}

TEST(SyncZoneTest, RawValuesAreExact) {
    EXPECT_EQ(syncZone("Library"), SyncZone::library);
    EXPECT_EQ(syncZone("Transcripts"), SyncZone::transcripts);
    EXPECT_EQ(syncZone("Media"), SyncZone::media);
    // Matching is case-sensitive: the raw values begin with a capital although the enumerators do
    // not.
    EXPECT_EQ(syncZone("library"), std::nullopt);
    EXPECT_EQ(syncZone(""), std::nullopt);
    // Comparing arrays fixes the order of the zones as well as their number.
    EXPECT_EQ(allSyncZones(), (std::array{SyncZone::library, SyncZone::transcripts, SyncZone::media}));
    // A zone is written to JSON as its raw value, so it reads back, while the lower-case text on
    // the next line is refused with an error rather than an empty result.
    EXPECT_EQ(syncZoneFromJson(json(SyncZone::media), "zone"), SyncZone::media);
    EXPECT_THROW(syncZoneFromJson(JsonValue("media"), "zone"), DecodingError);
}
