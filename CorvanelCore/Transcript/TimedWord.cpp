/*
 * Turns a timed word into JSON and back, and compares two of them.
 */
#include "CorvanelCore/Transcript/TimedWord.h"

#include "Platform/Text/CanonicalText.h"

namespace corvanel {

JsonValue TimedWord::json() const {
    JsonValue value = JsonValue::object();
    value["text"] = text;
    value["start"] = start;
    value["end"] = end;
    return value;
}

TimedWord TimedWord::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    return TimedWord{object.string("text"), object.number("start"), object.number("end")};
}

// Times must match exactly, without tolerance: a NaN time makes a word unequal even to itself.
bool TimedWord::operator==(const TimedWord& other) const {
    return platform::CanonicalText::equal(text, other.text) && start == other.start && end == other.end;
}

} // namespace corvanel
