#include "CorvanelCore/Library/Meeting.h"

namespace corvanel {
namespace {

JsonValue originJson(const Meeting::Origin& origin) {
    JsonValue value = JsonValue::object();
    if (origin.app)
        value["app"] = *origin.app;
    if (origin.bundleID)
        value["bundleID"] = *origin.bundleID;
    if (origin.name)
        value["name"] = *origin.name;
    return value;
}

Meeting::Origin originFrom(const JsonObject& object) {
    return Meeting::Origin{
        .app = object.optionalString("app"),
        .name = object.optionalString("name"),
        .bundleID = object.optionalString("bundleID"),
    };
}

std::string elementPath(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

} // namespace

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
    if (automaticTitle)
        value["automaticTitle"] = *automaticTitle;
    if (capture)
        value["capture"] = *capture;
    value["createdAt"] = jsonDate(createdAt);
    if (deletedAt)
        value["deletedAt"] = jsonDate(*deletedAt);
    value["duration"] = duration;
    if (event) {
        JsonValue eventValue = JsonValue::object();
        eventValue["invited"] = JsonValue::array();
        for (const std::string& name : event->invited)
            eventValue["invited"].push_back(name);
        if (event->otherPerson)
            eventValue["otherPerson"] = *event->otherPerson;
        if (event->series)
            eventValue["series"] = *event->series;
        eventValue["title"] = event->title;
        value["event"] = std::move(eventValue);
    }
    value["id"] = jsonUUID(id);
    if (laterOrigins) {
        JsonValue list = JsonValue::array();
        for (const Origin& later : *laterOrigins)
            list.push_back(originJson(later));
        value["laterOrigins"] = std::move(list);
    }
    value["localeIdentifier"] = localeIdentifier;
    if (origin)
        value["origin"] = originJson(*origin);
    if (pauses) {
        JsonValue list = JsonValue::array();
        for (const Pause& pause : *pauses)
            list.push_back(JsonValue{{"at", pause.at}, {"duration", pause.duration}});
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
            map[it.key()] = JsonObject::numberValue(it.value(), offsets->pathOf(it.key().c_str()));
        }
        meeting.trackStartOffsets = std::move(map);
    }
    if (auto origin = object.optionalObject("origin"))
        meeting.origin = originFrom(*origin);
    if (const JsonValue* list = object.optionalArray("laterOrigins")) {
        std::vector<Origin> origins;
        for (std::size_t i = 0; i < list->size(); ++i)
            origins.push_back(originFrom(JsonObject((*list)[i], elementPath("laterOrigins", i))));
        meeting.laterOrigins = std::move(origins);
    }
    meeting.automaticTitle = object.optionalString("automaticTitle");
    meeting.playbackRevision = object.optionalInteger("playbackRevision");
    meeting.playbackGeneration = object.optionalUUID("playbackGeneration");
    meeting.deletedAt = object.optionalDate("deletedAt");
    meeting.capture = object.optionalString("capture");
    if (auto event = object.optionalObject("event")) {
        Event decoded;
        decoded.title = event->string("title");
        const JsonValue& invited = event->array("invited");
        for (std::size_t i = 0; i < invited.size(); ++i)
            decoded.invited.push_back(JsonObject::stringValue(invited[i], elementPath("event.invited", i)));
        decoded.otherPerson = event->optionalString("otherPerson");
        decoded.series = event->optionalString("series");
        meeting.event = std::move(decoded);
    }
    if (const JsonValue* list = object.optionalArray("pauses")) {
        std::vector<Pause> pauses;
        for (std::size_t i = 0; i < list->size(); ++i) {
            JsonObject pause((*list)[i], elementPath("pauses", i));
            pauses.push_back(Pause{.at = pause.number("at"), .duration = pause.number("duration")});
        }
        meeting.pauses = std::move(pauses);
    }
    return meeting;
}

Meeting Meeting::decoded(std::string_view bytes) {
    return fromJson(JsonObject::parse(bytes));
}

} // namespace corvanel
