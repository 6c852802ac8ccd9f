/*
 * Carries a speaker's display data to and from a JSON object, where an absent optional has no key,
 * and compares records by canonical text for the name and the application.
 */
#include "CorvanelCore/Model/SpeakerInfo.h"

#include "Platform/Text/CanonicalText.h"

namespace corvanel {

JsonValue SpeakerInfo::json() const {
    JsonValue value = JsonValue::object();
    value["name"] = name;
    value["colorIndex"] = colorIndex;
    if (recognized)
        value["recognized"] = *recognized;
    if (meetingApp)
        value["meetingApp"] = *meetingApp;
    if (fromCalendar)
        value["fromCalendar"] = *fromCalendar;
    return value;
}

SpeakerInfo SpeakerInfo::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    // The values fill the struct by position, so their order must follow the field declarations.
    return SpeakerInfo{object.string("name"), object.integer("colorIndex"), object.optionalBoolean("recognized"),
                       object.optionalString("meetingApp"), object.optionalBoolean("fromCalendar")};
}

bool SpeakerInfo::operator==(const SpeakerInfo& other) const {
    // Presence is compared first, so both texts exist whenever they are dereferenced.
    bool sameApp = meetingApp.has_value() == other.meetingApp.has_value() &&
                   (!meetingApp || platform::CanonicalText::equal(*meetingApp, *other.meetingApp));
    // An absent flag differs from a stored false here, though isAutomaticallyNamed treats them
    // alike.
    return platform::CanonicalText::equal(name, other.name) && colorIndex == other.colorIndex &&
           recognized == other.recognized && sameApp && fromCalendar == other.fromCalendar;
}

} // namespace corvanel
