#include "CorvanelCore/Model/Meeting.h"

#include "CorvanelCore/Model/MeetingEvents.h"

namespace corvanel {
namespace {

std::string elementPath(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

} // namespace

JsonValue Meeting::Origin::json() const {
    JsonValue value = JsonValue::object();
    if (app)
        value["app"] = *app;
    if (bundleID)
        value["bundleID"] = *bundleID;
    if (name)
        value["name"] = *name;
    return value;
}

Meeting::Origin Meeting::Origin::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    return Origin{
        .app = object.optionalString("app"),
        .name = object.optionalString("name"),
        .bundleID = object.optionalString("bundleID"),
    };
}

JsonValue Meeting::Event::json() const {
    JsonValue value = JsonValue::object();
    value["invited"] = JsonValue::array();
    for (const std::string& person : invited)
        value["invited"].push_back(person);
    if (otherPerson)
        value["otherPerson"] = *otherPerson;
    if (series)
        value["series"] = *series;
    value["title"] = title;
    return value;
}

Meeting::Event Meeting::Event::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    Event event;
    event.title = object.string("title");
    const JsonValue& people = object.array("invited");
    event.invited.reserve(people.size());
    for (std::size_t i = 0; i < people.size(); ++i) {
        // The element's path is named only for an error: the library scan decodes every meeting.
        event.invited.push_back(people[i].is_string()
                                    ? people[i].get<std::string>()
                                    : JsonObject::stringValue(people[i], elementPath(object.pathOf("invited"), i)));
    }
    event.otherPerson = object.optionalString("otherPerson");
    event.series = object.optionalString("series");
    return event;
}

JsonValue Meeting::Pause::json() const { return JsonValue{{"at", at}, {"duration", duration}}; }

Meeting::Pause Meeting::Pause::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    return Pause{.at = object.number("at"), .duration = object.number("duration")};
}

JsonValue Meeting::Warning::json() const { return JsonValue{{"at", at}, {"duration", duration}, {"kind", kind}}; }

Meeting::Warning Meeting::Warning::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    return Warning{.kind = object.string("kind"), .at = object.number("at"), .duration = object.number("duration")};
}

std::string_view rawValue(Meeting::State state) {
    switch (state) {
    case Meeting::State::recording:
        return "recording";
    case Meeting::State::needsTranscription:
        return "needsTranscription";
    case Meeting::State::transcribed:
        return "transcribed";
    case Meeting::State::enhanced:
        return "enhanced";
    }
    return "recording";
}

std::string_view rawValue(Meeting::Capture capture) {
    return capture == Meeting::Capture::room ? "room" : "call";
}

std::optional<Meeting::State> Meeting::stateFromRawValue(std::string_view text) {
    for (State state : {State::recording, State::needsTranscription, State::transcribed, State::enhanced}) {
        if (rawValue(state) == text)
            return state;
    }
    return std::nullopt;
}

std::optional<Meeting::Capture> Meeting::captureFromRawValue(std::string_view text) {
    if (text == "call")
        return Capture::call;
    if (text == "room")
        return Capture::room;
    return std::nullopt;
}

std::optional<std::string> Meeting::captureText(std::optional<Capture> capture) {
    if (!capture)
        return std::nullopt;
    return std::string(rawValue(*capture));
}

double Meeting::pausedDuration() const {
    double total = 0;
    if (pauses) {
        for (const Pause& pause : *pauses)
            total += pause.duration;
    }
    return total;
}

double Meeting::notRecordedSeconds() const {
    double total = 0;
    if (warnings)
        for (const Warning& warning : *warnings)
            if (warning.kind == Warning::notRecorded)
                total += warning.duration;
    return total;
}

Date Meeting::endedAt() const {
    return createdAt.addingTimeInterval(duration + pausedDuration());
}

double Meeting::startOffset(AudioSource source) const {
    if (!trackStartOffsets)
        return 0;
    auto it = trackStartOffsets->find(std::string(rawValue(source)));
    return it == trackStartOffsets->end() ? 0 : it->second;
}

bool Meeting::isRoomRecording() const {
    return capture && *capture == rawValue(Capture::room);
}

JsonValue Meeting::json() const {
    JsonValue value = JsonValue::object();
    if (acceptedParticipants) {
        JsonValue list = JsonValue::array();
        for (const std::string& name : *acceptedParticipants)
            list.push_back(name);
        value["acceptedParticipants"] = std::move(list);
    }
    if (automaticTitle)
        value["automaticTitle"] = *automaticTitle;
    if (capture)
        value["capture"] = *capture;
    value["createdAt"] = jsonDate(createdAt);
    if (deletedAt)
        value["deletedAt"] = jsonDate(*deletedAt);
    value["duration"] = duration;
    if (event)
        value["event"] = event->json();
    value["id"] = jsonUUID(id);
    if (laterOrigins) {
        JsonValue list = JsonValue::array();
        for (const Origin& later : *laterOrigins)
            list.push_back(later.json());
        value["laterOrigins"] = std::move(list);
    }
    value["localeIdentifier"] = localeIdentifier;
    if (origin)
        value["origin"] = origin->json();
    if (pauses) {
        JsonValue list = JsonValue::array();
        for (const Pause& pause : *pauses)
            list.push_back(pause.json());
        value["pauses"] = std::move(list);
    }
    if (playbackGeneration)
        value["playbackGeneration"] = jsonUUID(*playbackGeneration);
    if (playbackRevision)
        value["playbackRevision"] = *playbackRevision;
    value["state"] = std::string(rawValue(state));
    value["title"] = title;
    if (trackStartOffsets) {
        JsonValue offsets = JsonValue::object();
        for (const auto& [key, seconds] : *trackStartOffsets)
            offsets[key] = seconds;
        value["trackStartOffsets"] = std::move(offsets);
    }
    if (warnings) {
        JsonValue list = JsonValue::array();
        for (const Warning& warning : *warnings)
            list.push_back(warning.json());
        value["warnings"] = std::move(list);
    }
    return value;
}

std::string Meeting::encoded() const {
    return JsonWriter::pretty(json());
}

Meeting Meeting::fromJson(const JsonValue& value) {
    JsonObject object(value);
    Meeting meeting;
    meeting.id = object.uuid("id");
    meeting.title = object.string("title");
    meeting.createdAt = object.date("createdAt");
    meeting.duration = object.number("duration");
    meeting.localeIdentifier = object.string("localeIdentifier");
    std::string stateText = object.string("state");
    auto state = stateFromRawValue(stateText);
    if (!state) {
        throw DecodingError(
            DecodingError::Code::dataCorrupted,
            "The data couldn’t be read because it isn’t in the correct format. (state: unknown "
            "value \"" +
                stateText + "\")");
    }
    meeting.state = *state;

    if (auto offsets = object.optionalObject("trackStartOffsets")) {
        std::map<std::string, double> map;
        for (auto it = offsets->value().begin(); it != offsets->value().end(); ++it) {
            // Every value of the map must be a number: a null one is not an absent offset.
            map[it.key()] = it.value().is_number() ? it.value().get<double>()
                                                    : JsonObject::numberValue(it.value(), offsets->pathOf(it.key().c_str()));
        }
        meeting.trackStartOffsets = std::move(map);
    }
    if (auto origin = object.optionalObject("origin"))
        meeting.origin = Origin::fromJson(origin->value(), object.pathOf("origin"));
    if (const JsonValue* list = object.optionalArray("laterOrigins")) {
        std::vector<Origin> origins;
        for (std::size_t i = 0; i < list->size(); ++i)
            origins.push_back(Origin::fromJson((*list)[i], elementPath("laterOrigins", i)));
        meeting.laterOrigins = std::move(origins);
    }
    meeting.automaticTitle = object.optionalString("automaticTitle");
    if (const JsonValue* list = object.optionalArray("acceptedParticipants")) {
        // As many names as an offer's title can carry are kept; a longer list is not ours.
        if (list->size() > maxAcceptedParticipants)
            throw DecodingError(DecodingError::Code::dataCorrupted,
                                "The data couldn’t be read because it isn’t in the correct format. "
                                "(acceptedParticipants: more than " +
                                    std::to_string(maxAcceptedParticipants) + " names)");
        std::vector<std::string> names;
        for (std::size_t i = 0; i < list->size(); ++i)
            names.push_back(JsonObject::stringValue((*list)[i], elementPath("acceptedParticipants", i)));
        meeting.acceptedParticipants = std::move(names);
    }
    meeting.playbackRevision = object.optionalInteger("playbackRevision");
    meeting.playbackGeneration = object.optionalUUID("playbackGeneration");
    meeting.deletedAt = object.optionalDate("deletedAt");
    meeting.capture = object.optionalString("capture");
    if (auto event = object.optionalObject("event"))
        meeting.event = Event::fromJson(event->value(), object.pathOf("event"));
    if (const JsonValue* list = object.optionalArray("pauses")) {
        std::vector<Pause> pauses;
        for (std::size_t i = 0; i < list->size(); ++i) {
            pauses.push_back(Pause::fromJson((*list)[i], elementPath("pauses", i)));
        }
        meeting.pauses = std::move(pauses);
    }
    if (const JsonValue* list = object.optionalArray("warnings")) {
        std::vector<Warning> warnings;
        for (std::size_t i = 0; i < list->size(); ++i)
            warnings.push_back(Warning::fromJson((*list)[i], elementPath("warnings", i)));
        meeting.warnings = std::move(warnings);
    }
    return meeting;
}

Meeting Meeting::decoded(std::string_view bytes) {
    if (std::optional<Meeting> meeting = streamDecodedMeeting(bytes))
        return std::move(*meeting);
    return fromJson(JsonObject::parse(bytes));
}

} // namespace corvanel
