/*
 * Gathers what a meeting record says about its meeting and converts it to and from JSON. `of`
 * copies the fields out of a `Meeting`, the caller adds generation, owner and media, and `json`
 * and `fromJson` carry the result through a record body. Equality covers all the fields, so a new
 * one has to be added to both conversions: left out of either, a decoded copy would differ from
 * the facts it was written from.
 */
#include "CorvanelSync/Records/MeetingFacts.h"

#include "CorvanelSync/Records/RecordBody.h"

namespace corvanel {

MeetingFacts MeetingFacts::of(const Meeting& meeting) {
    MeetingFacts facts;
    facts.createdAt = meeting.createdAt;
    facts.duration = meeting.duration;
    facts.localeIdentifier = meeting.localeIdentifier;
    // The state is kept as text, so a name this build does not know survives being read and
    // written again.
    facts.state = std::string(rawValue(meeting.state));
    facts.trackStartOffsets = meeting.trackStartOffsets;
    facts.origin = meeting.origin;
    facts.laterOrigins = meeting.laterOrigins;
    facts.automaticTitle = meeting.automaticTitle;
    facts.playbackGeneration = meeting.playbackGeneration;
    facts.playbackRevision = meeting.playbackRevision;
    facts.capture = meeting.capture;
    facts.event = meeting.event;
    facts.pauses = meeting.pauses;
    return facts;
}

JsonValue MeetingFacts::json() const {
    JsonValue value = JsonValue::object();
    RecordBody::put(value, "createdAt", createdAt);
    RecordBody::put(value, "duration", duration);
    RecordBody::put(value, "localeIdentifier", localeIdentifier);
    RecordBody::put(value, "state", state);
    RecordBody::put(value, "trackStartOffsets", trackStartOffsets);
    RecordBody::put(value, "origin", origin);
    RecordBody::put(value, "laterOrigins", laterOrigins);
    RecordBody::put(value, "automaticTitle", automaticTitle);
    RecordBody::put(value, "generation", generation);
    RecordBody::put(value, "playbackGeneration", playbackGeneration);
    RecordBody::put(value, "playbackRevision", playbackRevision);
    RecordBody::put(value, "owner", owner);
    // Not optional like its neighbours: a meeting with nothing uploaded still writes a manifest,
    // one with an empty "tracks".
    RecordBody::put(value, "media", media);
    RecordBody::put(value, "capture", capture);
    RecordBody::put(value, "event", event);
    RecordBody::put(value, "pauses", pauses);
    return value;
}

MeetingFacts MeetingFacts::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object = RecordBody::object(value, where);
    // Starts from the defaults and fills fields by name, so the order of the reads decides only
    // which problem is reported first when several fields are bad.
    MeetingFacts facts;
    facts.createdAt = RecordBody::get<Date>(object, "createdAt");
    facts.duration = RecordBody::get<double>(object, "duration");
    facts.localeIdentifier = RecordBody::get<std::string>(object, "localeIdentifier");
    facts.state = RecordBody::get<std::string>(object, "state");
    // Reading into an optional lets the key be missing, as it is when `json` had no value to
    // write; the plain types above demand theirs.
    facts.trackStartOffsets =
        RecordBody::get<std::optional<std::map<std::string, double>>>(object, "trackStartOffsets");
    facts.origin = RecordBody::get<std::optional<Meeting::Origin>>(object, "origin");
    facts.laterOrigins = RecordBody::get<std::optional<std::vector<Meeting::Origin>>>(object, "laterOrigins");
    facts.automaticTitle = RecordBody::get<std::optional<std::string>>(object, "automaticTitle");
    facts.generation = RecordBody::get<std::optional<UUID>>(object, "generation");
    facts.playbackGeneration = RecordBody::get<std::optional<UUID>>(object, "playbackGeneration");
    facts.playbackRevision = RecordBody::get<std::optional<std::int64_t>>(object, "playbackRevision");
    facts.owner = RecordBody::get<std::optional<UUID>>(object, "owner");
    facts.media = RecordBody::get<MediaManifest>(object, "media");
    facts.capture = RecordBody::get<std::optional<std::string>>(object, "capture");
    facts.event = RecordBody::get<std::optional<Meeting::Event>>(object, "event");
    facts.pauses = RecordBody::get<std::optional<std::vector<Meeting::Pause>>>(object, "pauses");
    return facts;
}

} // namespace corvanel
