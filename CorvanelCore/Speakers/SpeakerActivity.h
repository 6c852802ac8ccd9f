#pragma once

#include "CorvanelCore/Foundation/Json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// Who a meeting application showed speaking during a recording, who took part, when the application was
// seen at all and when it showed the user muted; stored beside the transcript as speaker-activity.json.
// Times are session seconds while recording and seconds on the meeting's recording timeline once saved.
struct SpeakerActivity {
    struct Participant {
        // While recording, the reader's identifier (prefixed "<app>:" for a second application); "p1",
        // "p2", ... once saved.
        std::string id;
        std::optional<std::string> name; // as last read
        bool isSelf = false;
        std::optional<std::string> app; // only when it differs from the activity's app

        bool operator==(const Participant&) const = default;
    };

    struct Interval {
        std::string participant; // a participant's id
        double start = 0;
        double end = 0;
        std::optional<bool> inferred; // the reader deduced the speaker; written only as true
        std::optional<std::string> app;

        bool operator==(const Interval&) const = default;
    };

    struct Span {
        double start = 0;
        double end = 0;

        bool operator==(const Span&) const = default;
    };

    // A speaking interval moved back by the lag of the application's speaking indicator, which lights up a
    // little after a voice starts and goes out a while after it stops.
    struct AttributionInterval {
        std::string participant;
        double start = 0;
        double end = 0;
        bool inferred = false; // the reader deduced the speaker

        bool operator==(const AttributionInterval&) const = default;
    };

    // A participant the application showed speaking, with the name it showed.
    struct ShownSpeaker {
        std::string id;
        std::string name;

        bool operator==(const ShownSpeaker&) const = default;
    };

    std::int64_t version = 1;              // everything made here is version 1
    std::string app;                       // raw value of the first application's kind
    std::vector<Participant> participants; // in order of first sighting
    std::vector<Interval> speaking;        // by start
    std::vector<Span> seen; // the application showed the meeting with someone other than the user
    std::optional<std::vector<Span>> selfMuted; // absent when the user was never shown muted

    // Every time moved by `offset`: a start below 0 becomes 0, and an item left with no length is dropped.
    SpeakerActivity shifted(double offset) const;
    // Marks every participant with exactly this id as the user.
    SpeakerActivity markingSelf(std::string_view participantID) const;
    // Without the user's participants and intervals, the others renumbered "p1", "p2", ... in order; the
    // intervals of unknown participants go too.
    SpeakerActivity withoutSelf() const;
    // The stored form of a recorded activity: every participant renumbered "p1", "p2", ... in order, the
    // user included, and the intervals of unknown participants left out.
    SpeakerActivity withParticipantKeys() const;
    // Without presentation tiles, note-taking bots and lines of text taken for names, together with every
    // interval of their ids. A participant without a name stays.
    SpeakerActivity withoutNonPeople() const;
    // The raw values of the applications involved, first-seen order; at least the activity's own app.
    std::vector<std::string> apps() const;
    // The other participants' names, most speaking time first (equal times in participant order), one per
    // folded name; the user and nameless participants are left out.
    std::vector<std::string> speakingTimes() const;
    // The same names, only of the participants the application showed speaking at least once.
    std::vector<std::string> otherParticipantNames() const;

    // The other participants' intervals with some length, in `speaking` order, allowing for the indicator's
    // lag: 0.4 s earlier at the start, 0.6 s earlier at the end (1.2 s for Slack), never shorter than 0.3 s.
    std::vector<AttributionInterval> attributionIntervals() const;
    // The other participants' names, trimmed, by id; blank names are left out and a later entry of an id
    // replaces an earlier one.
    std::map<std::string, std::string> participantNames() const;
    // How many seconds of `start` to `end` the application was in view.
    double secondsInView(double start, double end) const;
    // The named participant the application showed speaking from `start` to `end`, clearly or not.
    std::optional<ShownSpeaker> speakerBetween(double start, double end) const;
    // For each window, in order, the name of the participant clearly shown speaking in it.
    std::vector<std::optional<std::string>> namesForWindows(const std::vector<Span>& windows) const;

    // speaker-activity.json: keys in field order, optional keys left out when absent. Decoding fails with
    // DecodingError on a missing, null or mistyped required key; unknown keys are ignored.
    JsonValue json() const;
    static SpeakerActivity fromJson(const JsonValue& value, const std::string& where = {});
    std::string encoded() const; // compact
    static SpeakerActivity decoded(std::string_view bytes);

    bool operator==(const SpeakerActivity&) const = default;
};

} // namespace corvanel
