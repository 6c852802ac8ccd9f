#include "CorvanelSync/Records/TranscriptRecord.h"

#include <utility>

namespace corvanel {

TranscriptRecord::TranscriptRecord(UUID meetingID, UUID generation, std::vector<Utterance> utterances,
                                   std::map<std::string, SpeakerInfo> speakers)
    : meetingID(meetingID), generation(generation), utterances(std::move(utterances)),
      speakers(std::move(speakers)) {}

JsonValue TranscriptRecord::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "schema", schema);
    RecordBody::put(value, "meetingID", meetingID);
    RecordBody::put(value, "generation", generation);
    RecordBody::put(value, "utterances", utterances);
    RecordBody::put(value, "speakers", speakers);
    return value;
}

TranscriptRecord TranscriptRecord::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    TranscriptRecord record(RecordBody::get<UUID>(object, "meetingID"),
                            RecordBody::get<UUID>(object, "generation"),
                            RecordBody::get<std::vector<Utterance>>(object, "utterances"),
                            RecordBody::get<std::map<std::string, SpeakerInfo>>(object, "speakers"));
    record.schema = RecordBody::schema(object);
    return record;
}

} // namespace corvanel
