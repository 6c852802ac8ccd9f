/*
 * Feeds a table of JSON bodies to the two ways of decoding a transcript record and compares the
 * results as text. The general RecordBody decoder gives the reference for each case,
 * TranscriptRecord::decoded must match it, and decodedFast must give a record just for the cases
 * marked fast. The helpers build the bodies by varying one part of a plain one, and turn records
 * into text that can be compared.
 */
#include "CorvanelCore/Tests/Transcript/ExactTranscriptText.h"
#include "CorvanelSync/Records/RecordBody.h"
#include "CorvanelSync/Records/TranscriptRecord.h"

#include <gtest/gtest.h>

namespace transcript_record_decoding_tests {

using namespace corvanel;
using corvanel::exact::exactText;
using corvanel::exact::outcome;

// Records are compared through this text, so a difference in a field left out of it goes
// unnoticed: a field added to the record has to be added here too.
std::string exactRecord(const TranscriptRecord& record) {
    return std::to_string(record.schema) + " " + record.meetingID.uuidString() + " " +
           record.generation.uuidString() + "\n" + exactText(record.speakers) + exactText(record.utterances);
}

// The span only points into the string, which must stay alive and unchanged while the span is
// used.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A body with every member; `members` comes first, so that a repeated key repeats one of these.
std::string body(const std::string& members, const std::string& lines =
                                                  R"({"end":2,"id":"A1F0C3D2-1111-4222-8333-444455556666",)"
                                                  R"("isFinal":true,"source":"system","speaker":"spk-1",)"
                                                  R"("start":1.25,"text":"Hello \/ \"you\""})") {
    // `members` is pasted in front of another member, so unless it is empty it must end with a
    // comma. An empty `lines` gives "utterances":[].
    return "{" + members + R"("generation":"5E1F5E1F-0000-4000-8000-00000000000A",)"
                           R"("meetingID":"5E1F5E1F-0000-4000-8000-00000000000B","schema":1,)"
                           R"("speakers":{"spk-1":{"colorIndex":1,"name":"Dana"}},"utterances":[)" +
           lines + "]}";
}

// "2.5" turns "schema":1 into "schema":2.5. The searched text must stay as body() writes it:
// replace throws std::out_of_range when find gives npos.
std::string withSchema(const std::string& schema) {
    std::string text = body("");
    const std::string one = "\"schema\":1";
    return text.replace(text.find(one), one.size(), "\"schema\":" + schema);
}

// What decodedFast should do with a body: `fast` means it gives a record, `full` that it gives
// none. `full` alone does not say whether the body is valid.
enum class Road { fast, full };

struct Case {
    const char* name;
    std::string body;
    Road road;
};

// Both roads give the same record or the same error, and the fast one takes the bodies it is meant for.
TEST(TranscriptRecordDecoding, GivesExactlyWhatTheRecordBodyDecoderGives) {
    const UUID meeting = *UUID::parse("5E1F5E1F-0000-4000-8000-00000000000B");
    const UUID generation = *UUID::parse("5E1F5E1F-0000-4000-8000-00000000000A");
    std::map<std::string, SpeakerInfo> speakers{{"spk-1", {.name = "Dana", .colorIndex = 1, .recognized = true}},
                                                {"spk-2", {.name = "Jörg", .colorIndex = 2, .meetingApp = "Meet"}}};
    // Values that are easily changed on the way through JSON: a slash, a newline and quotes in the
    // text, 0.1, the sign of -0.0, and an empty text.
    std::vector<Utterance> lines{
        {.id = UUID::random(), .source = AudioSource::system, .speaker = SpeakerID{"spk-2"}, .text = "a/b\n\"c\"",
         .start = 0.1, .end = 3e9},
        {.id = UUID::random(), .text = "", .start = -0.0, .end = 1, .isFinal = false},
    };
    const std::vector<std::uint8_t> written =
        RecordBody::encode(TranscriptRecord(meeting, generation, lines, speakers));
    // A repeated unknown member stays on the fast road, while a repeated known one, such as
    // meetingID or a line's end, leaves it. Likewise a schema of 2.0 stays and 2.5 does not.
    const std::vector<Case> cases{
        {"a body as written", std::string(written.begin(), written.end()), Road::fast},
        {"a plain body", body(""), Road::fast},
        {"unknown members, repeated", body(R"("extra":[{"x":1}],"extra":null,)"), Road::fast},
        {"a schema with a fraction of zero", withSchema("2.0"), Road::fast},
        {"a schema with a fraction", withSchema("2.5"), Road::full},
        {"a null schema", withSchema("null"), Road::full},
        {"a line without a speaker",
         body("", R"({"end":2,"id":"a1f0c3d2-1111-4222-8333-444455556666","isFinal":false,"source":"microphone",)"
                  R"("speaker":null,"start":1,"text":""})"),
         Road::fast},
        {"no lines", body("", ""), Road::fast},
        {"a repeated meeting", body(R"("meetingID":"5E1F5E1F-0000-4000-8000-00000000000C",)"), Road::full},
        {"repeated lines", body(R"("utterances":[],)"), Road::full},
        {"a repeated member of a line",
         body("", R"({"end":2,"end":3,"id":"A1F0C3D2-1111-4222-8333-444455556666","isFinal":true,)"
                  R"("source":"system","start":1,"text":""})"),
         Road::full},
        {"a line with a number for its text",
         body("", R"({"end":2,"id":"A1F0C3D2-1111-4222-8333-444455556666","isFinal":true,)"
                  R"("source":"system","start":1,"text":5})"),
         Road::full},
        {"no schema", R"({"generation":"5E1F5E1F-0000-4000-8000-00000000000A",)"
                      R"("meetingID":"5E1F5E1F-0000-4000-8000-00000000000B","speakers":{},"utterances":[]})",
         Road::full},
        {"null lines", R"({"generation":"5E1F5E1F-0000-4000-8000-00000000000A",)"
                       R"("meetingID":"5E1F5E1F-0000-4000-8000-00000000000B","schema":1,"speakers":{},)"
                       R"("utterances":null})",
         Road::full},
        {"no speakers", R"({"generation":"5E1F5E1F-0000-4000-8000-00000000000A",)"
                        R"("meetingID":"5E1F5E1F-0000-4000-8000-00000000000B","schema":1,"utterances":[]})",
         Road::full},
        {"a speaker recognized as text",
         R"({"generation":"5E1F5E1F-0000-4000-8000-00000000000A","meetingID":"5E1F5E1F-0000-4000-8000-00000000000B",)"
         R"("schema":1,"speakers":{"s":{"colorIndex":1,"name":"A","recognized":"yes"}},"utterances":[]})",
         Road::full},
        {"a meeting that is no UUID",
         R"({"generation":"5E1F5E1F-0000-4000-8000-00000000000A","meetingID":7,"schema":1,"speakers":{},)"
         R"("utterances":[]})",
         Road::full},
        {"a body that is no object", "[1]", Road::full},
        {"a body that is no JSON", body("").substr(1), Road::full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An error becomes text as well, so a body that fails here must fail in the same way
        // below.
        const std::string full = outcome<TranscriptRecord>(
            [&] { return RecordBody::decode<TranscriptRecord>(bytes(c.body)); }, exactRecord);
        EXPECT_EQ(outcome<TranscriptRecord>([&] { return TranscriptRecord::decoded(bytes(c.body)); }, exactRecord),
                  full);
        const std::optional<TranscriptRecord> fast = TranscriptRecord::decodedFast(bytes(c.body));
        // The comparison above sees just the final answer. Without this check, a fast road that
        // gave up on every body could pass unnoticed.
        EXPECT_EQ(fast.has_value(), c.road == Road::fast);
        if (fast)
            EXPECT_EQ(exactRecord(*fast), full);
    }
}

} // namespace transcript_record_decoding_tests
