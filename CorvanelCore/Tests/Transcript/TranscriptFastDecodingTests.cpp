/*
 * Holds the fast JSON decoder of transcripts to the results of the general one. Each case is a
 * JSON text with the road it must take, once for the whole document and once for the header. The
 * test decodes it with the general decoder as reference, with the public decoded function and with
 * the fast decoder, and compares the outcomes as exact text. The fast decoder may decline by
 * returning no value, but it must not return a different one.
 */
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/TranscriptFastDecoding.h"
#include "CorvanelCore/Model/TranscriptHeader.h"
#include "CorvanelCore/Tests/Transcript/ExactTranscriptText.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace fast_decoding_tests {

using corvanel::exact::exactDocument;
using corvanel::exact::exactHeader;
using corvanel::exact::exactText;
using corvanel::exact::outcome;

std::string fixture(const char* name) {
    return AtomicFile::read(std::string(CORVANEL_FIXTURES) + "/Transcripts/" + name);
}

// The decoders as they were before the fast road, word for word.
TranscriptDocument fullDocument(std::string_view bytes) {
    // Calls the general parser directly instead of decoded, because decoded is itself under test
    // and could not serve as its own reference.
    return TranscriptDocument::fromJson(JsonObject::parse(bytes));
}
TranscriptHeader fullHeader(std::string_view bytes) {
    return TranscriptHeader::fromJson(JsonObject::parse(bytes, {"utterances"}));
}

// A well-formed UUID shared by the lines that the helper builds, so a transcript with two of them
// also holds a repeated id. The case with lower-case ids spells the same digits in the other case.
constexpr const char* lineID = "A1F0C3D2-1111-4222-8333-444455556666";

// Pastes the members in as they are, which lets a case repeat, omit or damage them. They must not
// be empty, or a comma would stand before the closing brace. The source is fixed, so a case about
// the source or the id writes out its whole line.
std::string line(const std::string& members) {
    return std::string("{\"id\":\"") + lineID + "\",\"source\":\"microphone\"," + members + "}";
}
std::string plainLine() { return line(R"("speaker":"spk-1","text":"Hello","start":1.5,"end":2,"isFinal":true)"); }

// The extra members land between the speakers and the lines and have to bring their own trailing
// comma, as in "correctedLines":null, with the comma included. The lines are joined by the caller.
std::string transcript(const std::string& lines, const std::string& rest = {}) {
    return R"({"generation":"5E1F5E1F-0000-4000-8000-00000000000A",)"
           R"("speakers":{"spk-1":{"name":"Dana","colorIndex":1}},)" +
           rest + "\"utterances\":[" + lines + "]}";
}

// Fast means that the fast decoder returns a value itself; full means that it declines and leaves
// the text to the general decoder.
enum class Road { fast, full };

struct Case {
    const char* name;
    std::string bytes;
    Road document; // which road the whole document takes
    // The default fits cases whose fault lies in the meaning of a line, which the header does not
    // need: a repeated text member sends the document down the full road and leaves the header on
    // the fast one. Faults in the JSON text itself, such as invalid UTF-8 inside a line, name the
    // full road for both.
    Road header = Road::fast;
};

std::vector<Case> cases() {
    // Brackets opened 1500 times and closed as often are still valid JSON, so this case is about
    // depth alone. It sits in an unknown member, which shows that skipped values count as well.
    std::string deep;
    for (int i = 0; i < 1500; ++i)
        deep += "[";
    for (int i = 0; i < 1500; ++i)
        deep += "]";
    // Many cases stand right at a boundary. 18446744073709551615 is the largest unsigned 64-bit
    // integer and stays fast, while one more goes the full way. A colour index of 2.0 is accepted
    // as a whole number, but 1.5 is not, and 9223372036854775808 is one past the signed 64-bit
    // range. The trailing NUL is added as a string of length 1, because appending it as a literal
    // would add nothing.
    return {
        {"several speakers", fixture("several-speakers.json"), Road::fast},
        {"corrected lines", fixture("corrected-lines.json"), Road::fast},
        {"no generation", fixture("no-generation.json"), Road::fast},
        {"empty corrections", fixture("empty-corrections.json"), Road::fast},
        {"a line without isFinal", fixture("damaged-lines.json"), Road::full},
        {"null and absent optionals",
         transcript(line(R"("speaker":null,"text":"a","start":0,"end":1,"isFinal":false)") + "," +
                        line(R"("text":"b","start":0,"end":1,"isFinal":true)"),
                    R"("correctedLines":null,)"),
         Road::fast},
        {"a null generation", R"({"generation":null,"speakers":{},"utterances":[]})", Road::fast},
        {"unknown members at every level, repeated",
         transcript(line(R"("x":[1,{"y":null}],"x":2,"speaker":"spk-1","text":"a","start":0,"end":1,"isFinal":true)"),
                    R"("extra":{"a":[true,false,null]},"extra":1,)"),
         Road::fast},
        {"escapes and lower-case ids",
         R"({"speakers":{"sp\u00e9":{"name":"J\u00f6rg \"J\" \/ \\","colorIndex":2.0}},"utterances":[)"
         R"({"id":"a1f0c3d2-1111-4222-8333-444455556666","source":"system","speaker":"sp\u00e9",)"
         R"("text":"tab\tnul\u0000 \uD83D\uDE00 caf\u00e9 café","start":1,"end":2,"isFinal":true}]})",
         Road::fast},
        {"numbers the two parsers read alike",
         transcript(line(R"("text":"","start":-0,"end":-0.0,"isFinal":true)") + "," +
                    line(R"("text":"","start":1E2,"end":18446744073709551615,"isFinal":true)") + "," +
                    line(R"("text":"","start":1e-400,"end":4.9e-324,"isFinal":true)") + "," +
                    line(R"("text":"","start":0.1000000000000000055511151231257827021181583404541015625,)"
                         R"("end":2.2250738585072011e-308,"isFinal":true)")),
         Road::fast},
        {"numbers simdjson refuses",
         transcript(line(R"("text":"","start":18446744073709551616,"end":-9223372036854775809,"isFinal":true)")),
         Road::full, Road::full},
        {"a number beyond a double", transcript(line(R"("text":"","start":1e400,"end":1,"isFinal":true)")),
         Road::full, Road::full},
        {"a repeated member of a line",
         transcript(line(R"("text":"first","text":"second","start":0,"end":1,"isFinal":true)")), Road::full},
        {"a repeated speaker", R"({"speakers":{"s":{"name":"A","colorIndex":1},"s":{"name":"B","colorIndex":2}},)"
                               R"("utterances":[]})",
         Road::full, Road::full},
        {"the lines twice",
         R"({"speakers":{},"utterances":[)" + plainLine() + R"(],"utterances":[]})", Road::full},
        {"a byte order mark", "\xEF\xBB\xBF" + transcript(plainLine()), Road::full, Road::full},
        {"invalid UTF-8", transcript(line("\"text\":\"\xC3\x28\",\"start\":0,\"end\":1,\"isFinal\":true")), Road::full,
         Road::full},
        {"an encoded surrogate",
         transcript(line("\"text\":\"\xED\xA0\x80\",\"start\":0,\"end\":1,\"isFinal\":true")), Road::full, Road::full},
        {"a lone high surrogate", transcript(line(R"("text":"\uD800","start":0,"end":1,"isFinal":true)")),
         Road::full, Road::full},
        {"a lone low surrogate", transcript(line(R"("text":"\uDC00 ","start":0,"end":1,"isFinal":true)")),
         Road::full, Road::full},
        {"a high surrogate before another escape",
         transcript(line(R"("text":"\uD800\u0041","start":0,"end":1,"isFinal":true)")), Road::full, Road::full},
        {"an unescaped control character",
         transcript(line("\"text\":\"a\x01\",\"start\":0,\"end\":1,\"isFinal\":true")), Road::full, Road::full},
        {"deep nesting in an unknown member", transcript(plainLine(), "\"deep\":" + deep + ","), Road::full,
         Road::full},
        {"trailing text", transcript(plainLine()) + " x", Road::full, Road::full},
        {"a trailing NUL", transcript(plainLine()) + std::string(1, '\0'), Road::full, Road::full},
        {"nothing", "", Road::full, Road::full},
        {"not an object", "[" + plainLine() + "]", Road::full, Road::full},
        {"an id that is no UUID", transcript(R"({"id":"line-1","source":"system","text":"","start":0,"end":1,)"
                                             R"("isFinal":true})"),
         Road::full},
        {"an unknown source", transcript(R"({"id":")" + std::string(lineID) +
                                         R"(","source":"phone","text":"","start":0,"end":1,"isFinal":true})"),
         Road::full},
        {"a number for a speaker", transcript(line(R"("speaker":7,"text":"","start":0,"end":1,"isFinal":true)")),
         Road::full},
        {"null text", transcript(line(R"("text":null,"start":0,"end":1,"isFinal":true)")), Road::full},
        {"a text for a time", transcript(line(R"("text":"","start":"0","end":1,"isFinal":true)")), Road::full},
        {"a text for isFinal", transcript(line(R"("text":"","start":0,"end":1,"isFinal":"true")")), Road::full},
        {"a missing end", transcript(line(R"("text":"","start":0,"isFinal":true)")), Road::full},
        {"a line that is no object", transcript("5"), Road::full},
        {"lines that are no array", R"({"speakers":{},"utterances":{}})", Road::full},
        {"no lines", R"({"speakers":{}})", Road::full},
        {"no speakers", R"({"utterances":[]})", Road::full, Road::full},
        {"speakers that are no object", R"({"speakers":[],"utterances":[]})", Road::full, Road::full},
        {"a colour index with a fraction", R"({"speakers":{"s":{"name":"A","colorIndex":1.5}},"utterances":[]})",
         Road::full, Road::full},
        {"a colour index beyond an integer",
         R"({"speakers":{"s":{"name":"A","colorIndex":9223372036854775808}},"utterances":[]})", Road::full,
         Road::full},
        {"a generation that is no UUID", R"({"generation":"x","speakers":{},"utterances":[]})", Road::full,
         Road::full},
        {"a corrected line without a speaker", transcript(plainLine(), R"("correctedLines":{"a":null},)"),
         Road::full, Road::full},
    };
}

// Both roads give the same value or the same error, and the fast one takes what it is meant for.
TEST(TranscriptFastDecoding, GivesExactlyWhatTheFullDecoderGives) {
    // The vector returned by the call lives until the loop ends, so the views into its strings
    // taken below stay valid.
    for (const Case& c : cases()) {
        // Adds the case name to every failure in this round, since the comparisons themselves do
        // not mention it.
        SCOPED_TRACE(c.name);
        const std::string_view bytes = c.bytes;
        // Computed once and used for both comparisons. A refusal by the decoder is an outcome too,
        // so input that cannot be decoded is compared in the same way as a value.
        const std::string full =
            outcome<TranscriptDocument>([&] { return fullDocument(bytes); }, exactDocument);
        EXPECT_EQ(outcome<TranscriptDocument>([&] { return TranscriptDocument::decoded(bytes); }, exactDocument),
                  full);
        const std::optional<TranscriptDocument> fast = fastjson::transcriptDocument(bytes);
        // Without this check a fast decoder that declined everything would pass, as the comparison
        // after it runs only when there is a value. It also catches the reverse, a value for input
        // that should have been declined.
        EXPECT_EQ(fast.has_value(), c.document == Road::fast);
        if (fast)
            EXPECT_EQ(exactDocument(*fast), full);

        // The header is decoded separately and has its own expected road, because its result can
        // exist where the document fails: a line that is no object spoils the document but not the
        // header.
        const std::string fullHeaderOutcome = outcome<TranscriptHeader>([&] { return fullHeader(bytes); }, exactHeader);
        EXPECT_EQ(outcome<TranscriptHeader>([&] { return TranscriptHeader::decoded(bytes); }, exactHeader),
                  fullHeaderOutcome);
        // Asks the fast decoder directly, as decoded gives the same outcome on either road and
        // would not reveal which one was taken.
        const std::optional<TranscriptHeader> fastHeader = fastjson::transcriptHeader(bytes);
        EXPECT_EQ(fastHeader.has_value(), c.header == Road::fast);
        if (fastHeader)
            EXPECT_EQ(exactHeader(*fastHeader), fullHeaderOutcome);
    }
}

} // namespace fast_decoding_tests
