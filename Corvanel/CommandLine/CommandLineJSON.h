#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

namespace platform {
class LocalCalendar;
}

// The command line's JSON documents, schema 1. Absent values leave their key out; nothing is written as
// null. Keys come out sorted and "/" plain (see printedJSON).

inline constexpr int commandLineJSONSchema = 1;

struct MomentJSON {
    double time = 0; // to the nearest tenth
    std::string timestamp;
    std::optional<std::string> speaker;
    std::string text;
    std::string link; // at the moment, up to the next tenth

    static MomentJSON make(const UUID& meeting, double start, std::optional<std::string> speaker, std::string text);
    JsonValue json() const;
};

struct MeetingJSON {
    std::string id;
    std::string title;
    std::string start;
    std::int64_t durationSeconds = 0;
    std::optional<std::string> place;
    std::string state; // "noTranscriptYet" or "transcribed"
    std::optional<std::vector<std::string>> people;
    std::string link;

    static MeetingJSON make(const Meeting& meeting, std::optional<std::vector<std::string>> people,
                            const platform::LocalCalendar& calendar);
    JsonValue json() const;
};

struct MatchJSON {
    MeetingJSON meeting;
    std::int64_t matchingLines = 0;
    bool matchesTitleOrName = false;
    std::optional<MomentJSON> moment;

    JsonValue json() const;
};

struct SearchJSON {
    std::string query;
    std::int64_t total = 0;
    std::int64_t notYetSearchable = 0;
    std::vector<MatchJSON> meetings;

    JsonValue json() const;
};

struct ListJSON {
    std::int64_t total = 0;
    std::vector<MeetingJSON> meetings;

    JsonValue json() const;
};

struct ShowJSON {
    MeetingJSON meeting;
    std::vector<MomentJSON> paragraphs;

    JsonValue json() const;
};

struct PersonJSON {
    std::string name;
    bool isYou = false;
    std::int64_t meetings = 0;
    std::string latest;

    JsonValue json() const;
};

struct PeopleJSON {
    std::vector<PersonJSON> people;

    JsonValue json() const;
};

// The document as printed: pretty, keys sorted, slashes plain, and a final line feed.
std::string printedJSON(const JsonValue& document);

// "2026-03-04T14:05:09+01:00" in the calendar's zone, "Z" at a zero offset; whole seconds.
std::string iso8601Local(Date date, const platform::LocalCalendar& calendar);

} // namespace corvanel
