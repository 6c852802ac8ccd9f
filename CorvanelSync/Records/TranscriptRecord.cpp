/*
 * Writes and reads transcript bodies, each by a plain road over JsonValue and by a more direct one
 * for the lines. encoded builds the text itself and must give the same bytes as json passed
 * through RecordBody; decoded tries decodedFast first and falls back on the full decoder. A new
 * member therefore has to be added to json, fromJson, encoded (at its sorted place) and the key
 * list in decodedFast.
 */
#include "CorvanelSync/Records/TranscriptRecord.h"

#include "CorvanelCore/Foundation/JsonText.h"
#include "CorvanelCore/Model/TranscriptFastDecoding.h"
#include "CorvanelCore/Model/UtteranceJson.h"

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

std::vector<std::uint8_t> TranscriptRecord::encoded() const {
    // The members of json() in the sorted order of their keys; the few speakers go through their values.
    std::string out;
    // An estimate that only saves reallocations, since the string still grows when needed. Two
    // speakers reserve 128 * 3 + 128 = 512 bytes beyond the lines.
    out.reserve(UtteranceJson::compactSize(utterances) + 128 * (speakers.size() + 1) + 128);
    out += "{\"generation\":";
    JsonText::appendUUID(out, generation);
    out += ",\"meetingID\":";
    JsonText::appendUUID(out, meetingID);
    out += ",\"schema\":";
    JsonText::appendInteger(out, schema);
    out += ",\"speakers\":";
    JsonText::appendSortedCompact(out, BodyCoding<std::map<std::string, SpeakerInfo>>::encode(speakers));
    out += ",\"utterances\":";
    UtteranceJson::appendSortedCompact(out, utterances);
    out.push_back('}');
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

TranscriptRecord TranscriptRecord::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    TranscriptRecord record(RecordBody::get<UUID>(object, "meetingID"),
                            RecordBody::get<UUID>(object, "generation"),
                            RecordBody::get<std::vector<Utterance>>(object, "utterances"),
                            RecordBody::get<std::map<std::string, SpeakerInfo>>(object, "speakers"));
    // The constructor takes no schema and leaves the default of 1, so the number read from the
    // body must be set afterwards.
    record.schema = RecordBody::schema(object);
    return record;
}

TranscriptRecord TranscriptRecord::decoded(std::span<const std::uint8_t> body) {
    if (std::optional<TranscriptRecord> fast = decodedFast(body))
        return std::move(*fast);
    return RecordBody::decode<TranscriptRecord>(body);
}

std::optional<TranscriptRecord> TranscriptRecord::decodedFast(std::span<const std::uint8_t> body) {
    std::optional<fastjson::TranscriptParts> parts =
        fastjson::transcriptParts(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                                  {"schema", "meetingID", "generation", "speakers"}, true);
    if (!parts)
        return std::nullopt;
    // The small members are read the full way, beside an empty array that stands for the lines.
    parts->members["utterances"] = JsonValue::array();
    try {
        TranscriptRecord record = fromJson(parts->members, "body");
        // fromJson requires "utterances" and fills it from the empty array, so the lines already
        // parsed can take their place only after it returns.
        record.utterances = std::move(parts->utterances);
        return record;
    } catch (const DecodingError&) {
        // A bad small member is not reported here: decoded then runs the full decoder over the
        // whole body, and any error the caller sees comes from there.
        return std::nullopt;
    }
}

} // namespace corvanel
