/*
 * Holds transcripts to an exact file form and to the rules for editing and showing them. Stored
 * fixtures must come back byte for byte, damage must fail the whole document, and a header must
 * stay readable when just the lines are damaged. The direct writer, encoded(), is compared with
 * the slower route through a JsonValue, using the awkward values from the shared header, and must
 * match it in errors as well as in bytes. The remaining tests build small documents in code to
 * check equality, reading order, speaker corrections, identifiers and clock text.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/TranscriptHeader.h"
#include "CorvanelCore/Tests/Transcript/AwkwardTranscripts.h"
#include "CorvanelCore/Transcript/TimedWord.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace corvanel;

namespace {

// CORVANEL_FIXTURES has to be defined by the build as the path of the fixtures folder.
std::string fixture(const char* name) {
    return AtomicFile::read(std::string(CORVANEL_FIXTURES) + "/Transcripts/" + name);
}

// The text must be a valid UUID, as the optional is dereferenced without a check.
UUID id(const char* text) { return *UUID::parse(text); }

// Text and finality are fixed, so lines built here differ just in ID, source, times and speaker.
Utterance documentLine(const char* uuid, AudioSource source, double start, double end,
                       std::optional<SpeakerID> speaker = std::nullopt) {
    return Utterance{id(uuid), source, std::move(speaker), "text", start, end, true};
}

// Written in capitals because uuidString() gives capitals and these strings are compared with the
// keys of correctedLines. Their first two characters differ, which the ordering tests use as short
// labels.
constexpr const char* lineA = "A1F0C3D2-1111-4222-8333-444455556666";
constexpr const char* lineB = "B2E1D4C3-2222-4333-9444-555566667777";
constexpr const char* lineC = "C3D2E5B4-3333-4444-A555-666677778888";

} // namespace

TEST(TranscriptJsonTest, GoldenFilesRoundTripByteForByte) {
    for (const char* name :
         {"several-speakers.json", "corrected-lines.json", "no-generation.json", "empty-corrections.json"}) {
        SCOPED_TRACE(name);
        std::string bytes = fixture(name);
        TranscriptDocument document = TranscriptDocument::decoded(bytes);
        // Comparing bytes also catches changes in member order, spacing, escaping and number form,
        // which comparing decoded documents would miss.
        EXPECT_EQ(document.encoded(), bytes);
        EXPECT_EQ(TranscriptDocument::decoded(document.encoded()), document);
    }
}

TEST(TranscriptJsonTest, WritesOptionalMembersOnlyWhenPresent) {
    // Built in code, so the writer is checked on its own and not only against what it read.
    TranscriptDocument document({Utterance{id("E5B4A7F6-5555-4666-8777-88889999AAAA"), AudioSource::system,
                                           std::nullopt, "Nobody's voice was found for this line.", 0.25, 1.75,
                                           true},
                                 Utterance{id("F6A5B8E7-6666-4777-9888-9999AAAABBBB"),
                                           AudioSource::microphone, std::nullopt, "", 0, 0.0001, true}},
                                {}, std::nullopt);
    EXPECT_EQ(document.encoded(), fixture("no-generation.json"));

    TranscriptDocument read = TranscriptDocument::decoded(fixture("several-speakers.json"));
    EXPECT_EQ(read.generation, id("0B5C1A2E-7D4F-4E3A-9C1B-2F6A8D0E4C11"));
    EXPECT_FALSE(read.correctedLines);
    // An assertion rather than an expectation, because the checks below index into the lines.
    ASSERT_EQ(read.utterances.size(), 4u);
    EXPECT_EQ(read.utterances[2].text, "我们下周再讨论。\nNew line\ttab \\ backslash");
    EXPECT_EQ(read.utterances[2].source, AudioSource::system);
    EXPECT_FALSE(read.utterances[3].isFinal);
    // recognized is stored as false here, which is not the same as absent: the missing meetingApp
    // is nullopt.
    EXPECT_EQ(read.speakers.at("spk-2"),
              (SpeakerInfo{"Björn \"BJ\" Ek", 2, false, std::nullopt, true}));
    EXPECT_TRUE(read.speakers.at("spk-2").isAutomaticallyNamed());
    EXPECT_FALSE(read.speakers.at("spk-10").isAutomaticallyNamed());
}

TEST(TranscriptJsonTest, ReaderAcceptsAnyLayoutAndTakesNullAsAbsent) {
    // The members are out of the writer's order, the UUID is in lower case, and "confidence" and
    // "future" are unknown. None of this may stop the reader, so files with extra members stay
    // readable.
    auto document = TranscriptDocument::decoded(
        R"({"utterances":[{"text":"hi","isFinal":true,"start":1,"end":2,"source":"microphone",)"
        R"("id":"a1f0c3d2-1111-4222-8333-444455556666","speaker":null,"confidence":0.9}],)"
        R"("speakers":{"you":{"name":"You","colorIndex":0,"recognized":null}},"generation":null,)"
        R"("correctedLines":null,"future":[1,2]})");
    ASSERT_EQ(document.utterances.size(), 1u);
    EXPECT_EQ(document.utterances[0].id, id(lineA));
    EXPECT_FALSE(document.utterances[0].speaker);
    EXPECT_FALSE(document.speakers.at("you").recognized);
    EXPECT_FALSE(document.generation);
    EXPECT_FALSE(document.correctedLines);
}

TEST(TranscriptJsonTest, DamagedFilesFailAsAWholeButLineDamageKeepsTheHeader) {
    const std::string valid = fixture("corrected-lines.json");
    // Replaces the first match only. If the fixture no longer holds the text, the expectation
    // names it and replace() then throws, so a case cannot pass on an undamaged file.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = valid;
        auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // headerReads tells where the damage lies. Wrong types or missing members inside the lines
    // spare the header, while faults in speakers, generation or corrections do not. The time 1e400
    // sits in a line yet fails both readers: the number itself cannot be read, whereas "1" as text
    // is valid JSON of the wrong type.
    struct Case {
        const char* name;
        std::string bytes;
        bool headerReads;
    } cases[] = {
        {"line without isFinal", fixture("damaged-lines.json"), true},
        {"unknown source", replaced("\"source\" : \"system\"", "\"source\" : \"speakers\""), true},
        {"line id not a UUID", replaced("\"id\" : \"A1F0C3D2", "\"id\" : \"X1F0C3D2"), true},
        {"start as text", replaced("\"start\" : 1,", "\"start\" : \"1\","), true},
        {"utterances not an array", R"({"utterances":{},"speakers":{}})", true},
        {"utterances missing", R"({"speakers":{}})", true},
        {"speakers missing", R"({"utterances":[]})", false},
        {"fractional colour index", replaced("\"colorIndex\" : 1,", "\"colorIndex\" : 1.5,"), false},
        {"speaker name missing", replaced("\"name\" : \"Dana\"", "\"nickname\" : \"Dana\""), false},
        {"generation not a UUID", replaced("\"5E1F5E1F-0000", "\"5E1F5E1F0000"), false},
        {"corrected speaker not text", replaced("\"B2E1D4C3-2222-4333-9444-555566667777\" : \"you\"",
                                                "\"B2E1D4C3-2222-4333-9444-555566667777\" : 7"),
         false},
        {"not JSON", valid.substr(0, valid.size() - 1), false},
        {"time beyond a double", replaced("\"start\" : 1,", "\"start\" : 1e400,"), false},
        {"not an object", "[]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(TranscriptDocument::decoded(c.bytes), DecodingError);
        if (c.headerReads) {
            TranscriptHeader header = TranscriptHeader::decoded(c.bytes);
            // The short literal cases have no speakers, so looking up spk-1 would give an empty
            // optional. Cases made from fixtures are longer than 100 bytes and do have that
            // speaker.
            if (c.bytes.size() > 100) {
                EXPECT_EQ(header.speakerInfo(SpeakerID::cluster(1))->colorIndex, 1);
            }
        } else {
            EXPECT_THROW(TranscriptHeader::decoded(c.bytes), DecodingError);
        }
    }
}

TEST(TranscriptJsonTest, HeaderParseKeepsNoLines) {
    // Only the top-level member is dropped; a member of the same name deeper down stays.
    JsonValue parsed = JsonObject::parse(R"({"utterances":[{"id":1}],"speakers":{"utterances":{"name":"x"}}})",
                                         {"utterances"});
    EXPECT_FALSE(parsed.contains("utterances"));
    EXPECT_TRUE(parsed["speakers"].contains("utterances"));
    // Dropping a member does not excuse its syntax: an array cut short inside it still fails the
    // parse.
    EXPECT_THROW(JsonObject::parse(R"({"utterances":[)", {"utterances"}), DecodingError);
}

TEST(TranscriptJsonTest, HeaderIsTheDocumentWithoutItsLines) {
    TranscriptHeader damaged = TranscriptHeader::decoded(fixture("damaged-lines.json"));
    EXPECT_EQ(damaged.generation, id("5E1F5E1F-0000-4000-8000-00000000000A"));
    EXPECT_EQ(damaged.speakerInfo(SpeakerID::cluster(1)), (SpeakerInfo{"Dana", 1}));
    // Corrections belong to the header, so they can be read even though the lines they refer to
    // are damaged.
    EXPECT_EQ(damaged.correctedLines, (std::map<std::string, SpeakerID>{{lineA, SpeakerID::cluster(1)}}));

    TranscriptDocument document = TranscriptDocument::decoded(fixture("corrected-lines.json"));
    TranscriptHeader header = TranscriptHeader::decoded(fixture("corrected-lines.json"));
    // Both routes to a header must agree: reading it straight from the bytes, and taking it from a
    // decoded document.
    EXPECT_EQ(header, TranscriptHeader(document));
    EXPECT_EQ(header.correctedLines->at(lineB), SpeakerID::you());
    // An unknown speaker gives an empty optional, so callers have to check before using the
    // result.
    EXPECT_FALSE(header.speakerInfo(SpeakerID{"spk-9"}));
}

TEST(TranscriptJsonTest, TimeThatIsNotFiniteCannotBeWritten) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        // JSON has no NaN or infinity. The whole write fails, so no file with an unreadable time
        // comes out.
        TranscriptDocument document({documentLine(lineA, AudioSource::system, 0, bad)}, {}, std::nullopt);
        EXPECT_THROW(document.encoded(), EncodingError);
    }
}

TEST(TranscriptJsonTest, WrittenStraightFromTheValuesAsTheirJsonValueIsWritten) {
    for (const TranscriptDocument& document : awkward::documents()) {
        SCOPED_TRACE(document.utterances.size());
        // The JsonValue route is the reference. A change to either writer has to keep the other in
        // step, down to escapes and number forms.
        EXPECT_EQ(document.encoded(), JsonWriter::pretty(document.json()));
    }

    // A time that is not finite fails with the same error, the first one in the file's order: a line's end
    // is written before its start.
    auto failure = [](const auto& write) -> std::string {
        try {
            write();
        } catch (const EncodingError& error) {
            return error.what();
        }
        return "written";
    };
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // The last two pairs have both times bad, which shows which one is reported. With {inf, -nan}
    // it must be the end's error, as the end is written first.
    const struct {
        double start, end;
    } times[] = {{nan, 0}, {0, inf}, {-inf, 1}, {inf, -nan}, {nan, -inf}};
    for (const auto& time : times) {
        // The bad line is placed first and then second, so a failure after some output has been
        // made is covered too.
        for (std::size_t at : {0, 1}) {
            TranscriptDocument document({documentLine(lineA, AudioSource::system, 0, 1),
                                         documentLine(lineB, AudioSource::system, 1, 2)},
                                        awkward::speakers(), std::nullopt);
            document.utterances[at].start = time.start;
            document.utterances[at].end = time.end;
            const std::string expected = failure([&] { JsonWriter::pretty(document.json()); });
            // Without this check the test would also pass if both writers wrongly accepted the
            // time.
            EXPECT_NE(expected, "written");
            EXPECT_EQ(failure([&] { document.encoded(); }), expected);
        }
    }
}

TEST(TranscriptJsonTest, TimedWordsKeepTheirTimes) {
    TimedWord word{"a/b", 1.25, 2};
    // Pins the layout: members in alphabetical order, a space on both sides of the colon, whole
    // numbers without a fraction, and a slash written as \/.
    EXPECT_EQ(JsonWriter::pretty(word.json()), "{\n  \"end\" : 2,\n  \"start\" : 1.25,\n  \"text\" : \"a\\/b\"\n}");
    EXPECT_EQ(TimedWord::fromJson(word.json(), "word"), word);
    // A shift moves both ends by the same amount: 1.25 - 0.25 = 1 and 2 - 0.25 = 1.75, so the word
    // keeps its length.
    EXPECT_EQ(word.shifted(-0.25), (TimedWord{"a/b", 1, 1.75}));
    EXPECT_THROW(TimedWord::fromJson(JsonValue::parse(R"({"text":"x","start":1})"), "word"), DecodingError);
}

TEST(TranscriptDocumentTest, CorrectedLinesAbsentIsNotEmpty) {
    TranscriptDocument absent = TranscriptDocument::decoded(R"({"utterances":[],"speakers":{}})");
    TranscriptDocument empty = TranscriptDocument::decoded(fixture("empty-corrections.json"));
    ASSERT_TRUE(empty.correctedLines);
    EXPECT_TRUE(empty.correctedLines->empty());
    EXPECT_FALSE(absent.correctedLines);
    // An empty record and a missing one are written differently, so equality has to tell them
    // apart as well.
    EXPECT_NE(absent, empty);
    EXPECT_FALSE(absent.isEqual(empty));
}

TEST(TranscriptDocumentTest, TextsCompareCanonically) {
    // A name typed with a combining accent and the same name precomposed are one name; a line's times
    // compare as numbers, so a NaN time never equals itself.
    Utterance composed = documentLine(lineA, AudioSource::system, 0, 1, SpeakerID::cluster(1));
    composed.text = "caf\u00e9";
    Utterance decomposed = composed;
    decomposed.text = "cafe\u0301";
    EXPECT_EQ(composed, decomposed);
    // Dropping the accent altogether makes a different text. This equality is stricter than the
    // folding used for voice names.
    decomposed.text = "cafe";
    EXPECT_NE(composed, decomposed);
    EXPECT_EQ((SpeakerInfo{"Jos\u00e9", 1, std::nullopt, "Caf\u00e9"}),
              (SpeakerInfo{"Jose\u0301", 1, std::nullopt, "Cafe\u0301"}));
    EXPECT_NE((SpeakerInfo{"Jos\u00e9", 1, std::nullopt, "Meet"}), (SpeakerInfo{"Jos\u00e9", 1}));
    // U+00C5 and the angstrom sign U+212B are different code points with the same canonical form.
    EXPECT_EQ((TimedWord{"\u00c5", 0, 1}), (TimedWord{"\u212b", 0, 1}));

    TranscriptDocument a({composed}, {}, std::nullopt);
    TranscriptDocument b = a;
    b.utterances[0].text = "cafe\u0301";
    EXPECT_TRUE(a.isEqual(b));
    // Both documents get the same NaN, and their texts still match canonically, so the time alone
    // makes them unequal.
    b.utterances[0].end = std::nan("");
    a.utterances[0].end = std::nan("");
    EXPECT_FALSE(a.isEqual(b));
}

TEST(TranscriptDocumentTest, ReadingOrder) {
    // start, then end, then microphone before system, then place in the document
    TranscriptDocument document(
        {documentLine(lineA, AudioSource::system, 5, 6), documentLine(lineB, AudioSource::system, 1, 3),
         documentLine(lineC, AudioSource::microphone, 1, 3),
         documentLine("D4C3F6A5-4444-4555-B666-777788889999", AudioSource::system, 1, 2),
         documentLine("E5B4A7F6-5555-4666-8777-88889999AAAA", AudioSource::system, 1, 3),
         documentLine("F6A5B8E7-6666-4777-9888-9999AAAABBBB", AudioSource::microphone, 0, 9)},
        {}, std::nullopt);
    std::vector<std::string> order;
    for (const auto& utterance : document.sortedUtterances())
        order.push_back(utterance.id.uuidString().substr(0, 2));
    // F6 starts at 0 and comes first despite ending last. D4, C3, B2 and E5 all start at 1: D4
    // ends sooner, C3 is the microphone's, and B2 stands before E5 in the document. A1 starts at
    // 5.
    EXPECT_EQ(order, (std::vector<std::string>{"F6", "D4", "C3", "B2", "E5", "A1"}));
    EXPECT_EQ(document.utterances[0].id, id(lineA)); // the document itself keeps its order
}

// A time that is not a number sorts before every other, as the earliest one would, so the order stays a
// strict weak one and comes out the same whatever the document's order.
TEST(TranscriptDocumentTest, ReadingOrderPutsNaNTimesFirst) {
    double nan = std::nan("");
    std::vector<Utterance> lines = {
        documentLine(lineA, AudioSource::system, 2, 3), documentLine(lineB, AudioSource::system, nan, 1),
        documentLine(lineC, AudioSource::system, 1, 2),
        documentLine("D4C3F6A5-4444-4555-B666-777788889999", AudioSource::system, nan, nan),
        documentLine("E5B4A7F6-5555-4666-8777-88889999AAAA", AudioSource::system, nan, 0.5)};
    // No two lines tie on both times, so place in the document never decides and reversing the
    // input must not change the result.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        std::vector<Utterance> given = lines;
        if (reversed)
            std::reverse(given.begin(), given.end());
        std::vector<std::string> order;
        for (const auto& utterance : TranscriptDocument(given, {}, std::nullopt).sortedUtterances())
            order.push_back(utterance.id.uuidString().substr(0, 2));
        // Three lines have a NaN start, so their ends decide: D4's NaN, then 0.5, then 1. The
        // numbered starts 1 and 2 follow.
        EXPECT_EQ(order, (std::vector<std::string>{"D4", "E5", "B2", "C3", "A1"}));
    }
}

TEST(TranscriptDocumentTest, CorrectMovesOneLineAndRecordsIt) {
    TranscriptDocument document({documentLine(lineA, AudioSource::system, 0, 1, SpeakerID::cluster(1)),
                                 documentLine(lineB, AudioSource::system, 1, 2, SpeakerID::cluster(1))},
                                {}, std::nullopt);
    // A copy, not a reference, since the corrections below change the line in place.
    Utterance before = document.utterances[0];

    // No speakers yet: the new entry gets the default name and colour 1; "you" gets "You".
    EXPECT_TRUE(document.correct(id(lineA), SpeakerID::cluster(7), std::nullopt));
    EXPECT_EQ(document.speakers.at("spk-7"), (SpeakerInfo{"Speaker 7", 1}));
    EXPECT_TRUE(document.correct(id(lineB), SpeakerID::you(), std::nullopt));
    // The next colour is one above the highest in use: spk-7 took 1, so "you" gets 2.
    EXPECT_EQ(document.speakers.at("you"), (SpeakerInfo{"You", 2}));

    // A second correction of a line replaces its record; an existing entry ignores the given info.
    EXPECT_TRUE(document.correct(id(lineA), SpeakerID::you(), SpeakerInfo{"Ignored", 9}));
    EXPECT_EQ(document.speakers.at("you"), (SpeakerInfo{"You", 2}));
    EXPECT_EQ(*document.correctedLines,
              (std::map<std::string, SpeakerID>{{lineA, SpeakerID::you()}, {lineB, SpeakerID::you()}}));

    // Given info is stored as it is for a speaker without an entry.
    SpeakerInfo dana{"Dana", 5, std::nullopt, "Teams", std::nullopt};
    EXPECT_TRUE(document.correct(id(lineB), SpeakerID::line(id(lineB)), dana));
    // The speaker ID is made from the line's own ID, which gives the line a speaker of its own.
    // The colour 5 is kept as given, not replaced by the next free one.
    EXPECT_EQ(document.speakerInfo(SpeakerID::line(id(lineB))), dana);
    EXPECT_EQ(document.nextColorIndex(), 6);

    Utterance after = document.utterances[0];
    EXPECT_EQ(after.speaker, SpeakerID::you());
    // Putting the old speaker back lets a single comparison show that no other field changed.
    after.speaker = before.speaker;
    EXPECT_EQ(after, before); // place, text and times stay

    TranscriptDocument unchanged = document;
    // lineC is not in the document. The call reports false and must leave no speaker entry or
    // correction record behind.
    EXPECT_FALSE(document.correct(id(lineC), SpeakerID::you(), std::nullopt));
    EXPECT_EQ(document, unchanged);
}

TEST(TranscriptDocumentTest, NextColourIndexCannotOverflow) {
    TranscriptDocument document;
    document.setSpeaker(SpeakerInfo{"Max", std::numeric_limits<std::int64_t>::max()}, SpeakerID::cluster(1));
    // Adding one to the largest 64-bit value would overflow, which is undefined for signed
    // integers, so the index stays at the maximum. A new speaker may then share a colour.
    EXPECT_EQ(document.nextColorIndex(), std::numeric_limits<std::int64_t>::max());
    document.setSpeaker(SpeakerInfo{"Low", -4}, SpeakerID::cluster(1));
    // The second call replaces the entry of the same speaker, so the maximum is gone and -4 is the
    // highest. -4 + 1 = -3 shows that negative indexes are not raised to 1, the value for a
    // document without speakers.
    EXPECT_EQ(document.nextColorIndex(), -3);
}

TEST(SpeakerIDTest, FormsOrdinalsAndDefaultNames) {
    struct Case {
        SpeakerID speaker;
        const char* raw;
        const char* ordinal;
        const char* defaultName;
        // isVoice holds for exactly "you" and for the prefixes "spk-" and "live-". Case and the
        // hyphen matter: "You" and "spk" are not voices, while a bare "spk-" is.
        bool isVoice;
    } cases[] = {
        {SpeakerID::you(), "you", "you", "You", true},
        {SpeakerID::cluster(7), "spk-7", "7", "Speaker 7", true},
        {SpeakerID{"live-3"}, "live-3", "3", "Speaker 3", true},
        {SpeakerID::line(id(lineA)), "spk-line-A1F0C3D2-1111-4222-8333-444455556666", "444455556666",
         "Speaker 444455556666", true},
        {SpeakerID{"spk-alone-2"}, "spk-alone-2", "2", "Speaker 2", true},
        {SpeakerID{"spk-"}, "spk-", "spk", "Speaker spk", true},
        {SpeakerID{""}, "", "?", "Speaker ?", false},
        {SpeakerID{"--"}, "--", "?", "Speaker ?", false},
        {SpeakerID{"Dana"}, "Dana", "Dana", "Speaker Dana", false},
        {SpeakerID{"You"}, "You", "You", "Speaker You", false},
        {SpeakerID{"spk"}, "spk", "spk", "Speaker spk", false},
        {SpeakerID{"a--b-"}, "a--b-", "b", "Speaker b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(c.speaker.rawValue, c.raw);
        // The ordinal is the last non-empty part between hyphens, so "a--b-" gives "b" and a
        // line's ID gives the final group of its UUID. With no such part it is "?".
        EXPECT_EQ(c.speaker.ordinal(), c.ordinal);
        EXPECT_EQ(c.speaker.defaultName(), c.defaultName);
        EXPECT_EQ(c.speaker.isVoice(), c.isVoice);
    }
    EXPECT_EQ(SpeakerID::cluster(12).json(), JsonValue("spk-12"));
    // An ID is a JSON string; a number is refused rather than converted.
    EXPECT_THROW(SpeakerID::fromJson(JsonValue(12), "speaker"), DecodingError);
}

TEST(TimestampTest, RoundsHalvesUpAndShowsHoursFromAnHour) {
    // Rounding comes before the split into hours, minutes and seconds, so 59.5 shows as 01:00 and
    // not 00:60, and 3599.5 already gains an hour. Negative, NaN and infinite times show as zero.
    // 1e300 is held at 9.2e18 seconds, just under the 64-bit limit: 2555555555555555 * 3600 + 33 *
    // 60 + 20.
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},         {-5, "00:00"},          {std::nan(""), "00:00"},
        {-std::numeric_limits<double>::infinity(), "00:00"},
        {std::numeric_limits<double>::infinity(), "00:00"},
        {0.49, "00:00"},      {0.5, "00:01"},         {59.5, "01:00"},
        {61, "01:01"},        {3599.4, "59:59"},      {3599.49, "59:59"},
        {3599.5, "1:00:00"},  {3600, "1:00:00"},      {3661, "1:01:01"},
        {36000, "10:00:00"},  {1e300, "2555555555555555:33:20"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranscriptDocument::timestamp(c.seconds), c.text) << c.seconds;
        // The free function and the static method must agree, so each case goes through both.
        EXPECT_EQ(timestampText(c.seconds), c.text) << c.seconds;
    }
}
