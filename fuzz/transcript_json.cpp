// transcript.json, whole and as the header that lists read: whatever decodes is written again and reads
// back to the same bytes and is written as the writer writes its JSON value, and whatever the fast road
// takes it reads exactly as the full decoder does.

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/TranscriptFastDecoding.h"
#include "CorvanelCore/Model/TranscriptHeader.h"
#include "CorvanelCore/Tests/Transcript/ExactTranscriptText.h"
#include "fuzz/FuzzSupport.h"

using namespace corvanel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::text(data, size);
    if (auto fast = fastjson::transcriptDocument(bytes)) {
        try {
            fuzz::require(exact::exactDocument(*fast) ==
                              exact::exactDocument(TranscriptDocument::fromJson(JsonObject::parse(bytes))),
                          "the fast road reads a transcript otherwise than the full decoder");
        } catch (const DecodingError&) {
            fuzz::require(false, "the fast road takes a transcript that the full decoder refuses");
        }
    }
    if (auto fast = fastjson::transcriptHeader(bytes)) {
        try {
            fuzz::require(exact::exactHeader(*fast) ==
                              exact::exactHeader(TranscriptHeader::fromJson(JsonObject::parse(bytes, {"utterances"}))),
                          "the fast road reads a header otherwise than the full decoder");
        } catch (const DecodingError&) {
            fuzz::require(false, "the fast road takes a header that the full decoder refuses");
        }
    }
    try {
        TranscriptHeader::decoded(bytes);
    } catch (const DecodingError&) {
    }
    std::string written;
    std::string throughValues;
    try {
        const TranscriptDocument document = TranscriptDocument::decoded(bytes);
        written = document.encoded();
        throughValues = JsonWriter::pretty(document.json());
    } catch (const Error&) {
        return 0; // undecodable, or holding a number that JSON cannot write
    }
    fuzz::require(written == throughValues, "a transcript is written otherwise than its JSON value");
    try {
        fuzz::require(TranscriptDocument::decoded(written).encoded() == written,
                      "a transcript written, read and written again changes");
        TranscriptHeader::decoded(written);
    } catch (const Error&) {
        fuzz::require(false, "a transcript that decoded is written as a file that does not");
    }
    return 0;
}
