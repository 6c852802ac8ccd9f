// meeting.json as the library reads it: whatever decodes is written again and reads back to the same bytes,
// so a file the library writes is never one it then refuses; and the decoding from the parser's events
// gives the tree's meeting or nothing.

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/MeetingEvents.h"
#include "fuzz/FuzzSupport.h"

using namespace corvanel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<Meeting> streamed = streamDecodedMeeting(fuzz::text(data, size));
    Meeting meeting;
    try {
        meeting = Meeting::fromJson(JsonObject::parse(fuzz::text(data, size)));
    } catch (const DecodingError&) {
        fuzz::require(!streamed, "the streamed decoding reads a file the tree refuses");
        return 0;
    }
    fuzz::require(!streamed || *streamed == meeting, "the streamed decoding reads a file otherwise than the tree");
    std::string written;
    try {
        written = meeting.encoded();
    } catch (const EncodingError&) {
        return 0;
    }
    Meeting again;
    try {
        again = Meeting::decoded(written);
    } catch (const Error&) {
        fuzz::require(false, "a meeting that decoded is written as a file that does not");
    }
    fuzz::require(again.encoded() == written, "a meeting written, read and written again changes");
    return 0;
}
