#include "CorvanelSync/Records/VoiceprintsRecord.h"

#include <utility>

namespace corvanel {

VoiceprintsRecord::VoiceprintsRecord(UUID meetingID, UUID generation,
                                     std::map<std::string, Voiceprint> voiceprints)
    : meetingID(meetingID), generation(generation), voiceprints(std::move(voiceprints)) {}

JsonValue VoiceprintsRecord::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "schema", schema);
    RecordBody::put(value, "meetingID", meetingID);
    RecordBody::put(value, "generation", generation);
    RecordBody::put(value, "voiceprints", voiceprints);
    return value;
}

VoiceprintsRecord VoiceprintsRecord::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    VoiceprintsRecord record(RecordBody::get<UUID>(object, "meetingID"),
                             RecordBody::get<UUID>(object, "generation"),
                             RecordBody::get<std::map<std::string, Voiceprint>>(object, "voiceprints"));
    record.schema = RecordBody::schema(object);
    return record;
}

} // namespace corvanel
