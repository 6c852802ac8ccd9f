/*
 * Codes an activity record as a JSON object and back through RecordBody.
 */
#include "CorvanelSync/Records/ActivityRecord.h"

#include <utility>

namespace corvanel {

ActivityRecord::ActivityRecord(UUID meetingID, SpeakerActivity activity)
    : meetingID(meetingID), activity(std::move(activity)) {}

JsonValue ActivityRecord::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "schema", schema);
    RecordBody::put(value, "meetingID", meetingID);
    RecordBody::put(value, "activity", activity);
    return value;
}

ActivityRecord ActivityRecord::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    ActivityRecord record(RecordBody::get<UUID>(object, "meetingID"),
                          RecordBody::get<SpeakerActivity>(object, "activity"));
    // The constructor fills schema with this build's version, so what the object says is stored
    // afterwards; otherwise json() would label an older record as current.
    record.schema = RecordBody::schema(object);
    return record;
}

} // namespace corvanel
