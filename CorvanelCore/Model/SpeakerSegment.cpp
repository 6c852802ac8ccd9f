/*
 * Converts a segment to and from a flat JSON object whose speaker is the bare identifier text.
 */
#include "CorvanelCore/Model/SpeakerSegment.h"

namespace corvanel {

JsonValue SpeakerSegment::json() const {
    JsonValue value = JsonValue::object();
    value["speaker"] = speaker.json();
    value["start"] = start;
    value["end"] = end;
    return value;
}

SpeakerSegment SpeakerSegment::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    // Filled by position: both times are doubles, so swapping them would still compile.
    return SpeakerSegment{SpeakerID{object.string("speaker")}, object.number("start"), object.number("end")};
}

} // namespace corvanel
