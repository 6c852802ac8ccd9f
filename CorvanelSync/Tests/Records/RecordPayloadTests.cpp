/*
 * Checks the JSON bodies of the sync record payloads, and the text form of speaker keys, with
 * GoogleTest. Golden fixtures are decoded, compared field by field and encoded again, and the
 * result has to equal the file byte for byte. The failing cases start from a body that decodes,
 * change or remove one member, and write it back with the sorted compact writer, so a
 * DecodingError can be put down to that member. Small helpers turn byte vectors into strings and
 * back, which lets the tests handle bodies as readable text. The transcript tests also hold two
 * ways of encoding the same record to one output.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Tests/Transcript/AwkwardTranscripts.h"
#include "CorvanelSync/Records/ActivityRecord.h"
#include "CorvanelSync/Records/DeviceRecord.h"
#include "CorvanelSync/Records/KeyRecord.h"
#include "CorvanelSync/Records/MeetingRecord.h"
#include "CorvanelSync/Records/SpeakerKey.h"
#include "CorvanelSync/Records/TranscriptRecord.h"
#include "CorvanelSync/Records/VoiceRecord.h"
#include "CorvanelSync/Records/VoiceprintsRecord.h"
#include "CorvanelSync/Records/WordRecord.h"
#include "CorvanelSync/Tests/Printers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace corvanel;

namespace {

// CORVANEL_FIXTURES has to be defined by the build as something a path can be made from; the
// golden bodies are read from its Records folder.
const std::filesystem::path fixtures = std::filesystem::path(CORVANEL_FIXTURES) / "Records";

// The braces pick the vector's iterator-pair constructor, since a string iterator does not convert
// to a byte. The text is copied byte for byte, with no terminator added.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}
// The length comes from the vector's range, so a zero byte inside a body would not cut the string
// short. Inside this function the parameter hides the helper of the same name.
std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// T cannot be deduced from a string, so callers name the record type. A DecodingError passes
// straight through, which is what the EXPECT_THROW checks rely on.
template <typename T> T decoded(const std::string& body) {
    return RecordBody::decode<T>(bytes(body));
}
template <typename T> std::string encoded(const T& payload) {
    return text(RecordBody::encode(payload));
}

// Every way of taking one member out of an object somewhere inside the body: the path of object keys
// leading to it, and the member's name.
struct Removal {
    // Object keys from the root down to the object that holds the member. An empty path means the
    // member sits at the top level of the body.
    std::vector<std::string> path;
    std::string key;
};

// Parses the body, walks a pointer down the path and erases the member in place, so that value
// itself is changed. The result is written in the same sorted compact form the encoder is expected
// to give, which is why callers can compare it with encoded() as plain text.
std::string without(const std::string& body, const Removal& removal) {
    JsonValue value = JsonObject::parse(body);
    JsonValue* object = &value;
    for (const std::string& step : removal.path)
        object = &(*object)[step];
    // Guards the tables of names below. A misspelt optional member would otherwise leave the body
    // whole, and its round trip would pass without having tested anything.
    EXPECT_TRUE(object->contains(removal.key)) << removal.key;
    object->erase(removal.key);
    return JsonWriter::sortedCompact(value);
}

// S2 is greater than S1 in each of its three parts, so the two stamps cannot be mistaken for one
// another when a test checks which clocked value carries which. The values match those in the
// golden files.
const HybridTimestamp S1{1700000000000, 0, *UUID::parse("D0000000-0000-4000-8000-000000000001")};
const HybridTimestamp S2{1700000000500, 1, *UUID::parse("D0000000-0000-4000-8000-000000000002")};
// Two transcript generations. The speaker keys start with one of them, which lets the same speaker
// ID appear twice in one map of names.
const UUID generation1 = *UUID::parse("6E000000-0000-4000-8000-000000000001");
const UUID generation2 = *UUID::parse("6E000000-0000-4000-8000-000000000002");

// The field checks come before the byte comparison because a decoder and an encoder that swapped
// two fields in the same way would still give back the golden text.
TEST(MeetingRecordBody, GoldenBodyDecodesAndEncodesToTheSameBytes) {
    std::string golden = AtomicFile::read(fixtures / "meeting-record.json");
    MeetingRecord record = decoded<MeetingRecord>(golden);

    EXPECT_EQ(record.schema, 1);
    EXPECT_TRUE(record.isTombstone);
    // Both sides are optionals with a date: the distant past is a real deletion date here and
    // differs from std::nullopt, which would mean no deletion.
    EXPECT_EQ(record.deleted, (Clocked<std::optional<Date>>{Date::distantPast(), S2}));
    EXPECT_EQ(record.title, (Clocked<std::string>{"Weekly sync", S1}));
    const MeetingFacts& facts = record.facts.value;
    EXPECT_EQ(record.facts.at, S1);
    EXPECT_EQ(facts.createdAt, Date{762000000.5});
    EXPECT_EQ(facts.state, "enhanced");
    EXPECT_EQ(facts.generation, generation2);
    EXPECT_EQ(facts.event->series, "weekly/7");
    EXPECT_EQ(facts.pauses, (std::vector<Meeting::Pause>{{.at = 60, .duration = 5.5}}));
    // This has to be an ASSERT, since the next line indexes the second part and must not run on a
    // shorter list. That part is expected to begin exactly one part size into the track.
    ASSERT_EQ(facts.media.tracks.at("system").parts.size(), 2u);
    EXPECT_EQ(facts.media.tracks.at("system").parts[1].offset, MediaFile::partSize);
    EXPECT_EQ(facts.media.playback->revision, 2);
    EXPECT_EQ(record.speakerNames.size(), 4u);
    // The ID spk-1 is looked up under both generations and gives two different names, so the
    // generation is part of the identity. The flags are optionals as well: the false in the second
    // entry is a stored value and not the same as std::nullopt.
    EXPECT_EQ(record.speakerNames.at(SpeakerKey::speaker(generation1, SpeakerID{"spk-1"})),
              (Clocked<SpeakerName>{{"Dana", std::nullopt, "Zoom", std::nullopt}, S1}));
    EXPECT_EQ(record.speakerNames.at(SpeakerKey::speaker(generation2, SpeakerID{"spk-1"})),
              (Clocked<SpeakerName>{{"Dana Smith", false, std::nullopt, true}, S2}));
    EXPECT_EQ(record.speakerNames.at(
                  SpeakerKey::line(generation2, *UUID::parse("11111111-2222-4333-8444-555555555555"))),
              (Clocked<SpeakerName>{{"Lee"}, S2}));

    // Comparing text rather than records also pins the order of members, the number format and the
    // leaving out of absent optionals.
    EXPECT_EQ(encoded(record), golden);
}

// Takes members out one at a time. Required ones must make decoding throw, while optional ones
// must decode and stay absent when the record is encoded again.
TEST(MeetingRecordBody, EveryRequiredKeyIsRequired) {
    std::string golden = AtomicFile::read(fixtures / "meeting-record.json");
    const Removal removals[] = {
        {{}, "schema"},
        {{}, "facts"},
        {{}, "title"},
        {{}, "speakerNames"},
        {{}, "deleted"},
        {{}, "isTombstone"},
        {{"deleted"}, "value"},
        {{"deleted"}, "at"},
        {{"title"}, "at"},
        {{"facts"}, "value"},
        {{"facts", "value"}, "createdAt"},
        {{"facts", "value"}, "duration"},
        {{"facts", "value"}, "localeIdentifier"},
        {{"facts", "value"}, "state"},
        {{"facts", "value"}, "media"},
        {{"facts", "value", "media"}, "tracks"},
        {{"facts", "value", "event"}, "title"},
        {{"speakerNames", "6E000000-0000-4000-8000-000000000002/you", "value"}, "name"},
    };
    for (const Removal& removal : removals)
        EXPECT_THROW(decoded<MeetingRecord>(without(golden, removal)), DecodingError) << removal.key;

    // Optional facts may go, and an extra member is read past and not written again.
    for (const char* optional :
         {"automaticTitle", "capture", "event", "generation", "laterOrigins", "origin", "owner", "pauses",
          "playbackGeneration", "playbackRevision", "trackStartOffsets"}) {
        MeetingRecord record = decoded<MeetingRecord>(without(golden, {{"facts", "value"}, optional}));
        // The expected text has no such member at all, so an encoder that wrote an absent optional
        // as null would fail here.
        EXPECT_EQ(encoded(record), without(golden, {{"facts", "value"}, optional})) << optional;
    }
    JsonValue extra = JsonObject::parse(golden);
    extra["comment"] = "from a newer version";
    // An explicit null for an optional fact has to read like an absent one. Neither this null nor
    // the unknown comment member comes back, so the expected body is the golden one without its
    // generation.
    extra["facts"]["value"]["generation"] = nullptr;
    MeetingRecord read = decoded<MeetingRecord>(JsonWriter::sortedCompact(extra));
    EXPECT_FALSE(read.facts.value.generation);
    EXPECT_EQ(encoded(read), without(golden, {{"facts", "value"}, "generation"}));
}

// Replaces one member's value per case. A body that decodes must also encode to the same text,
// apart from the null optional treated separately at the end of the loop.
TEST(MeetingRecordBody, TypesAndNullsAsBodiesHoldThem) {
    std::string golden = AtomicFile::read(fixtures / "meeting-record.json");
    struct Case {
        const char* name;
        std::vector<std::string> path;
        std::string key;
        JsonValue value;
        bool decodes;
    };
    // Null is accepted for the deletion date, which is optional, but not for the title, which is
    // plain text. The first case leaves isTombstone true beside a null deletion and expects both
    // back, so the flag is carried as its own member and not worked out from the date. Dates are
    // bounded on both sides: 3e11 seconds is roughly 9,500 years after the reference date and is
    // refused, while 0 is an ordinary value.
    const Case cases[] = {
        {"a deletion of null is no deletion", {"deleted"}, "value", nullptr, true},
        {"schema 2 is read", {}, "schema", 2, true},
        {"no names is an empty object", {}, "speakerNames", JsonValue::object(), true},
        {"an unknown state text is kept", {"facts", "value"}, "state", "Enhanced", true},
        {"a null recognised reads as absent",
         {"speakerNames", "6E000000-0000-4000-8000-000000000002/spk-1", "value"},
         "recognized",
         nullptr,
         true},
        {"a date as ISO-8601 text", {"facts", "value"}, "createdAt", "2025-03-04T09:05:00Z", false},
        {"createdAt 0 is the reference date", {"facts", "value"}, "createdAt", 0, true},
        // Beyond year 9999 the meeting.json written from it could not be read back.
        {"createdAt 3e11 is past year 9999", {"facts", "value"}, "createdAt", 3e11, false},
        {"createdAt 1e300 fits no date", {"facts", "value"}, "createdAt", 1e300, false},
        {"a deletion before the distant past", {"deleted"}, "value", -63114076801.0, false},
        {"a tombstone flag as text", {}, "isTombstone", "true", false},
        {"a null title", {"title"}, "value", nullptr, false},
        {"media without tracks", {"facts", "value"}, "media", JsonValue{{"playback", nullptr}}, false},
        {"media with no tracks and no playback",
         {"facts", "value"},
         "media",
         JsonValue{{"tracks", JsonValue::object()}},
         true},
        {"names as a list", {}, "speakerNames", JsonValue::array(), false},
    };
    for (const Case& c : cases) {
        JsonValue value = JsonObject::parse(golden);
        JsonValue* object = &value;
        for (const std::string& step : c.path)
            object = &(*object)[step];
        (*object)[c.key] = c.value;
        std::string body = JsonWriter::sortedCompact(value);
        if (!c.decodes) {
            EXPECT_THROW(decoded<MeetingRecord>(body), DecodingError) << c.name;
            continue;
        }
        // Declared outside the assertion because the macro runs its statement in an inner block,
        // and the record is still needed afterwards. A failure here ends the whole test, including
        // the cases after it.
        MeetingRecord record;
        ASSERT_NO_THROW(record = decoded<MeetingRecord>(body)) << c.name;
        // Written back, a null optional is left out; a clocked value keeps its null.
        if (c.value.is_null() && c.path.size() > 1 && c.path[0] == "speakerNames") {
            // Of the cases that decode, this is reached just by the null recognized flag: the null
            // deletion has a path of one step and keeps its null. The pointer still refers into
            // value, so erasing through it and writing value again gives the expected text.
            object->erase(c.key);
            body = JsonWriter::sortedCompact(value);
        }
        EXPECT_EQ(encoded(record), body) << c.name;
    }
}

// Covers both directions: building keys from a generation and a speaker or line, and reading them
// back, including text that is not a proper key.
TEST(SpeakerKey, MakingAndParsing) {
    const UUID line = *UUID::parse("11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(SpeakerKey::speaker(std::nullopt, SpeakerID::you()), "none/you");
    EXPECT_EQ(SpeakerKey::speaker(generation1, SpeakerID{"spk-2"}),
              "6E000000-0000-4000-8000-000000000001/spk-2");
    EXPECT_EQ(SpeakerKey::line(generation1, line),
              "6E000000-0000-4000-8000-000000000001/line:11111111-2222-4333-8444-555555555555");

    using Speaker = SpeakerKey::Speaker;
    struct Case {
        const char* key;
        std::optional<Speaker> speaker;
        std::optional<SpeakerKey::Line> line;
    };
    // The split is at the first slash, so "…/spk-1/x" gives the speaker ID "spk-1/x". A first part
    // that is no UUID, even an empty one, reads as no generation instead of failing, but an empty
    // ID after the slash gives nothing. Line keys also parse as speakers whose ID begins with
    // "line:", so code that must tell the two apart has to ask parseLine.
    const Case cases[] = {
        {"none/you", Speaker{std::nullopt, SpeakerID::you()}, std::nullopt},
        {"none/", std::nullopt, std::nullopt},
        {"no slash", std::nullopt, std::nullopt},
        {"not-a-uuid/spk-1", Speaker{std::nullopt, SpeakerID{"spk-1"}}, std::nullopt},
        {"6e000000-0000-4000-8000-000000000001/spk-1/x", Speaker{generation1, SpeakerID{"spk-1/x"}},
         std::nullopt},
        {"6E000000-0000-4000-8000-000000000001/line:11111111-2222-4333-8444-555555555555",
         Speaker{generation1, SpeakerID{"line:11111111-2222-4333-8444-555555555555"}},
         SpeakerKey::Line{generation1, line}},
        {"none/line:11111111-2222-4333-8444-555555555555",
         Speaker{std::nullopt, SpeakerID{"line:11111111-2222-4333-8444-555555555555"}},
         SpeakerKey::Line{std::nullopt, line}},
        {"none/line:not-a-uuid", Speaker{std::nullopt, SpeakerID{"line:not-a-uuid"}}, std::nullopt},
        {"/spk-1", Speaker{std::nullopt, SpeakerID{"spk-1"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpeakerKey::parse(c.key), c.speaker) << c.key;
        EXPECT_EQ(SpeakerKey::parseLine(c.key), c.line) << c.key;
    }
    // Lower-case UUID text after "line:" reads too.
    EXPECT_EQ(SpeakerKey::parseLine("none/line:abcdef00-2222-4333-8444-555555555555")->line,
              *UUID::parse("ABCDEF00-2222-4333-8444-555555555555"));
}

// A removed sample keeps its key in the map with a null value, so the golden body has two entries
// but one voiceprint to compare.
TEST(VoiceRecordBody, GoldenBodyWithARemovedSample) {
    std::string golden = AtomicFile::read(fixtures / "voice-record.json");
    VoiceRecord record = decoded<VoiceRecord>(golden);
    EXPECT_EQ(record.name, (Clocked<std::string>{"Dana", S2}));
    EXPECT_EQ(record.aliases.value, (std::vector<std::string>{"Dana S.", "D/S"}));
    EXPECT_EQ(record.renamed, (Clocked<std::optional<Date>>{std::nullopt, S1}));
    EXPECT_FALSE(record.forgotten.value);
    ASSERT_EQ(record.samples.size(), 2u);
    EXPECT_EQ(record.samples.at("5E1F5E1F-0000-4000-8000-00000000000A/spk-1").value, std::nullopt);
    const auto& sample = record.samples.at("5E1F5E1F-0000-4000-8000-00000000000B/spk-2").value;
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->added, Date{762000000.25});
    EXPECT_EQ(sample->voiceprint.vector, (std::vector<float>{0.6f, 0.8f}));
    // Rebuilds the map key from the sample's own meeting and speaker. It has to match the key the
    // sample was stored under, or one sample could end up under two entries.
    EXPECT_EQ(VoiceRecord::sampleKey(*sample), "5E1F5E1F-0000-4000-8000-00000000000B/spk-2");
    EXPECT_EQ(encoded(record), golden);

    // The value members of renamed and of the first sample are null in the golden body, yet taking
    // them out must still throw. Null says there is no value; an absent member makes the body
    // invalid.
    const Removal removals[] = {
        {{}, "schema"},
        {{}, "name"},
        {{}, "aliases"},
        {{}, "renamed"},
        {{}, "samples"},
        {{}, "forgotten"},
        {{"renamed"}, "value"},
        {{"samples", "5E1F5E1F-0000-4000-8000-00000000000A/spk-1"}, "value"},
        {{"samples", "5E1F5E1F-0000-4000-8000-00000000000B/spk-2", "value"}, "voiceprint"},
        {{"samples", "5E1F5E1F-0000-4000-8000-00000000000B/spk-2", "value"}, "added"},
    };
    for (const Removal& removal : removals)
        EXPECT_THROW(decoded<VoiceRecord>(without(golden, removal)), DecodingError) << removal.key;
    // The sample's meeting application is the one optional member.
    std::string noApp =
        without(golden, {{"samples", "5E1F5E1F-0000-4000-8000-00000000000B/spk-2", "value"}, "meetingApp"});
    EXPECT_EQ(encoded(decoded<VoiceRecord>(noApp)), noApp);
}

// These payloads are encoded from small values instead of being read from fixtures. The lambda in
// each case hides the record type behind one std::function signature, so a single loop can serve
// all six.
TEST(RecordBodies, EveryKeyOfTheOtherPayloadsIsRequired) {
    const UUID meeting = *UUID::parse("5E1F5E1F-0000-4000-8000-00000000000A");
    Utterance line{.id = *UUID::parse("11111111-2222-4333-8444-555555555555"),
                   .source = AudioSource::system,
                   .speaker = SpeakerID{"spk-1"},
                   .text = "Hello",
                   .start = 1,
                   .end = 2};
    SpeakerActivity activity;
    activity.app = "zoom";
    struct Case {
        const char* kind;
        std::string body;
        std::function<void(const std::string&)> decode;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"transcript",
         encoded(TranscriptRecord(meeting, generation1, {line},
                                  {{"spk-1", SpeakerInfo{.name = "Dana", .colorIndex = 1}}})),
         [](const std::string& body) { decoded<TranscriptRecord>(body); },
         {"schema", "meetingID", "generation", "utterances", "speakers"}},
        {"voiceprints",
         encoded(VoiceprintsRecord(meeting, generation1,
                                   {{"spk-1", Voiceprint{.model = "m", .vector = {1}, .speech = 2}}})),
         [](const std::string& body) { decoded<VoiceprintsRecord>(body); },
         {"schema", "meetingID", "generation", "voiceprints"}},
        {"activity",
         encoded(ActivityRecord(meeting, activity)),
         [](const std::string& body) { decoded<ActivityRecord>(body); },
         {"schema", "meetingID", "activity"}},
        {"word",
         encoded(WordRecord("Acme", Date{762000000.5}, {false, S1})),
         [](const std::string& body) { decoded<WordRecord>(body); },
         {"schema", "text", "added", "removed"}},
        {"device",
         encoded(DeviceRecord("Laptop", "Linux", "0.1.0", true, Date{762000000.5})),
         [](const std::string& body) { decoded<DeviceRecord>(body); },
         {"schema", "name", "platform", "appVersion", "canProcess", "lastSeen"}},
        {"key",
         encoded(KeyRecord(meeting, std::vector<std::uint8_t>(32, 7), std::vector<std::uint8_t>(40, 9),
                           Date{1.5})),
         [](const std::string& body) { decoded<KeyRecord>(body); },
         {"schema", "keyID", "verifier", "recoveryWrapped", "created"}},
    };
    for (const Case& c : cases) {
        // Shows first that the whole body decodes. Without this, the throws below might come from
        // something other than the key taken out.
        EXPECT_NO_THROW(c.decode(c.body)) << c.kind;
        for (const std::string& key : c.keys)
            EXPECT_THROW(c.decode(without(c.body, {{}, key})), DecodingError) << c.kind << " without " << key;
    }

    // Dates are seconds with their fraction, data is base64 with padding, the key record is plain JSON.
    EXPECT_EQ(cases[5].body,
              R"({"created":1.5,"keyID":"5E1F5E1F-0000-4000-8000-00000000000A","recoveryWrapped":")"
              R"(CQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQ==","schema":1,"verifier":")"
              R"(BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwc="})");
    EXPECT_EQ(decoded<DeviceRecord>(cases[4].body).lastSeen, Date{762000000.5});
}

// The record's own encoded() and the generic RecordBody::encode() have to agree byte for byte on
// each awkward document, and on the error text for a value that cannot be written.
TEST(RecordBodies, TranscriptRecordsAreWrittenStraightFromTheValuesAsTheirJsonValueIsWritten) {
    const UUID meeting = *UUID::parse("5E1F5E1F-0000-4000-8000-00000000000A");
    for (const TranscriptDocument& document : awkward::documents()) {
        SCOPED_TRACE(document.utterances.size());
        // A record needs a generation but a document may have none, so a fixed one stands in. Both
        // encoders get the same record, so the choice does not affect the comparison.
        const TranscriptRecord record(meeting, document.generation.value_or(generation1), document.utterances,
                                      document.speakers);
        EXPECT_EQ(text(record.encoded()), encoded(record));
    }

    TranscriptRecord record(meeting, generation1, awkward::lines(), {});
    // JSON has no form for infinity or NaN. One line gets both, in different members, so the two
    // encoders also have to agree on which error they report. The index needs at least four
    // awkward lines.
    record.utterances[3].end = std::numeric_limits<double>::infinity();
    record.utterances[3].start = std::nan("");
    std::string expected;
    try {
        RecordBody::encode(record);
    } catch (const EncodingError& error) {
        expected = error.what();
    }
    // The text stays empty if the generic encoder did not throw. Checking it here keeps the later
    // comparison from resting on an error that did not happen.
    EXPECT_NE(expected, "");
    try {
        record.encoded();
        ADD_FAILURE() << "written";
    } catch (const EncodingError& error) {
        EXPECT_EQ(error.what(), expected);
    }
}

// The order of utterances is part of a record's value, while the order in which speakers were
// added to the JSON object must not reach the bytes.
TEST(RecordBodies, TranscriptRecordsCompareLinesInOrderAndEncodeSorted) {
    const UUID meeting = *UUID::parse("5E1F5E1F-0000-4000-8000-00000000000A");
    Utterance a{.id = UUID::random(), .text = "a", .start = 0, .end = 1};
    Utterance b{.id = UUID::random(), .text = "b", .start = 1, .end = 2};
    EXPECT_NE(TranscriptRecord(meeting, generation1, {a, b}, {}),
              TranscriptRecord(meeting, generation1, {b, a}, {}));

    std::map<std::string, SpeakerInfo> forward{{"spk-1", {.name = "A"}}, {"spk-2", {.name = "B"}}};
    TranscriptRecord record(meeting, generation1, {a}, forward);
    // Adds the speakers as spk-2 and then spk-1, the opposite of the map's order. The bytes must
    // still equal the normal encoding, so sorting has to happen when the body is written.
    JsonValue reversed = JsonValue::object();
    reversed["spk-2"] = forward.at("spk-2").json();
    reversed["spk-1"] = forward.at("spk-1").json();
    JsonValue body = record.json();
    body["speakers"] = reversed;
    EXPECT_EQ(text(RecordBody::bytes(body)), encoded(record));

    // A transcript with no lines and no speakers is still a valid record: its empty containers
    // must decode rather than count as absent keys.
    TranscriptRecord empty(meeting, generation1, {}, {});
    EXPECT_EQ(decoded<TranscriptRecord>(encoded(empty)), empty);
}

} // namespace
