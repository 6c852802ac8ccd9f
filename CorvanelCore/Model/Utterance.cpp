#include "CorvanelCore/Model/Utterance.h"

#include "Platform/Text/CanonicalText.h"

namespace corvanel {

JsonValue Utterance::json() const {
    JsonValue value = JsonValue::object();
    // A transcript holds thousands of these: the members' room is made once, not grown member by member.
    value.get_ref<JsonValue::object_t&>().reserve(7);
    value["id"] = jsonUUID(id);
    value["source"] = std::string(rawValue(source));
    if (speaker)
        value["speaker"] = speaker->json();
    value["text"] = text;
    value["start"] = start;
    value["end"] = end;
    value["isFinal"] = isFinal;
    return value;
}

Utterance Utterance::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    Utterance line;
    line.id = object.uuid("id");
    std::string source = object.string("source");
    auto known = audioSourceFromRawValue(source);
    if (!known) {
        throw DecodingError(DecodingError::Code::dataCorrupted,
                            "The data couldn’t be read because it isn’t in the correct format. (" +
                                object.pathOf("source") + ": not microphone or system)");
    }
    line.source = *known;
    if (auto speaker = object.optionalString("speaker"))
        line.speaker = SpeakerID{std::move(*speaker)};
    line.text = object.string("text");
    line.start = object.number("start");
    line.end = object.number("end");
    line.isFinal = object.boolean("isFinal");
    return line;
}

bool Utterance::operator==(const Utterance& other) const {
    return id == other.id && source == other.source && speaker == other.speaker &&
           platform::CanonicalText::equal(text, other.text) &&
           start == other.start && end == other.end && isFinal == other.isFinal;
}

} // namespace corvanel
