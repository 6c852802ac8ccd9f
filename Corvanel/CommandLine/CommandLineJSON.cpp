#include "Corvanel/CommandLine/CommandLineJSON.h"

#include "Corvanel/CommandLine/MeetingSummaryLine.h"
#include "CorvanelCore/MeetingApps/MeetingDeepLink.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "Platform/Text/LocalCalendar.h"

#include <cmath>
#include <cstdio>

namespace corvanel {

namespace {

JsonValue array(const auto& items) {
    JsonValue out = JsonValue::array();
    for (const auto& item : items) out.push_back(item.json());
    return out;
}

} // namespace

MomentJSON MomentJSON::make(const UUID& meeting, double start, std::optional<std::string> speaker, std::string text) {
    MomentJSON moment;
    moment.time = std::isfinite(start) ? std::round(start * 10) / 10 : 0;
    moment.timestamp = timestampText(start);
    moment.speaker = std::move(speaker);
    moment.text = std::move(text);
    moment.link = meetingDeepLink(meeting, start);
    return moment;
}

JsonValue MomentJSON::json() const {
    JsonValue out = JsonValue::object();
    out["link"] = link;
    if (speaker) out["speaker"] = *speaker;
    out["text"] = text;
    out["time"] = time;
    out["timestamp"] = timestamp;
    return out;
}

MeetingJSON MeetingJSON::make(const Meeting& meeting, std::optional<std::vector<std::string>> people,
                              const platform::LocalCalendar& calendar) {
    MeetingJSON out;
    out.id = meeting.id.uuidString();
    out.title = meeting.title;
    out.start = iso8601Local(meeting.createdAt, calendar);
    out.durationSeconds = roundedSeconds(meeting.duration);
    out.place = placeText(meeting);
    bool pending = meeting.state == Meeting::State::recording || meeting.state == Meeting::State::needsTranscription;
    out.state = pending ? "noTranscriptYet" : "transcribed";
    out.people = std::move(people);
    out.link = meetingDeepLink(meeting.id);
    return out;
}

JsonValue MeetingJSON::json() const {
    JsonValue out = JsonValue::object();
    out["durationSeconds"] = durationSeconds;
    out["id"] = id;
    out["link"] = link;
    if (people) out["people"] = *people;
    if (place) out["place"] = *place;
    out["start"] = start;
    out["state"] = state;
    out["title"] = title;
    return out;
}

JsonValue MatchJSON::json() const {
    JsonValue out = JsonValue::object();
    out["matchesTitleOrName"] = matchesTitleOrName;
    out["matchingLines"] = matchingLines;
    out["meeting"] = meeting.json();
    if (moment) out["moment"] = moment->json();
    return out;
}

JsonValue SearchJSON::json() const {
    JsonValue out = JsonValue::object();
    out["meetings"] = array(meetings);
    out["notYetSearchable"] = notYetSearchable;
    out["query"] = query;
    out["schema"] = commandLineJSONSchema;
    out["total"] = total;
    return out;
}

JsonValue ListJSON::json() const {
    JsonValue out = JsonValue::object();
    out["meetings"] = array(meetings);
    out["schema"] = commandLineJSONSchema;
    out["total"] = total;
    return out;
}

JsonValue ShowJSON::json() const {
    JsonValue out = JsonValue::object();
    out["meeting"] = meeting.json();
    out["paragraphs"] = array(paragraphs);
    out["schema"] = commandLineJSONSchema;
    return out;
}

JsonValue PersonJSON::json() const {
    JsonValue out = JsonValue::object();
    out["isYou"] = isYou;
    out["latest"] = latest;
    out["meetings"] = meetings;
    out["name"] = name;
    return out;
}

JsonValue PeopleJSON::json() const {
    JsonValue out = JsonValue::object();
    out["people"] = array(people);
    out["schema"] = commandLineJSONSchema;
    return out;
}

std::string printedJSON(const JsonValue& document) { return JsonWriter::prettyWithPlainSlashes(document) + "\n"; }

std::string iso8601Local(Date date, const platform::LocalCalendar& calendar) {
    double time = std::floor(date.timeIntervalSince1970());
    std::string text = calendar.format(time, "yyyy-MM-dd'T'HH:mm:ss");
    int offset = calendar.offsetSeconds(time);
    if (offset == 0) return text + "Z";
    char zone[16];
    int magnitude = offset < 0 ? -offset : offset;
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
    return text + zone;
}

} // namespace corvanel
