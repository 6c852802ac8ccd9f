/*
 * Writes and reads a speaker's name through RecordBody, where the type of each field decides
 * whether its member is required or may be absent.
 */
#include "CorvanelSync/Records/SpeakerName.h"

#include "CorvanelSync/Records/RecordBody.h"

namespace corvanel {

JsonValue SpeakerName::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "name", name);
    RecordBody::put(value, "recognized", recognized);
    RecordBody::put(value, "meetingApp", meetingApp);
    RecordBody::put(value, "fromCalendar", fromCalendar);
    return value;
}

SpeakerName SpeakerName::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    // The initialisers must follow the order of the fields: recognized and fromCalendar have the
    // same type, so swapping them would still compile.
    return SpeakerName{RecordBody::get<std::string>(object, "name"),
                       RecordBody::get<std::optional<bool>>(object, "recognized"),
                       RecordBody::get<std::optional<std::string>>(object, "meetingApp"),
                       RecordBody::get<std::optional<bool>>(object, "fromCalendar")};
}

} // namespace corvanel
