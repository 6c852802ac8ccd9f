// meeting.json as the library reads it: whatever decodes is written again and reads back to the same bytes,
// so a file the library writes is never one it then refuses.

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Model/Meeting.h"
#include "fuzz/FuzzSupport.h"

using namespace corvanel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Meeting meeting;
    try {
        meeting = Meeting::decoded(fuzz::text(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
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
