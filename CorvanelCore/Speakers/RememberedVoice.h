#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Speakers/Voiceprint.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// A person the library remembers by voice: the name shown, other names seen for the same person, and the
// voiceprints learned from meetings. The user's own voice is the one with `yourID`.
struct RememberedVoice {
    // One voiceprint learned for the person, one per meeting and speaker.
    struct Sample {
        UUID meetingID;
        SpeakerID speaker; // "you" for the microphone's owner of a call
        Voiceprint voiceprint;
        Date added;
        // Raw value of the meeting application whose participants gave the name; absent when the name
        // did not come from one.
        std::optional<std::string> meetingApp;

        // Dates in `dateForm`: ISO-8601 text in voices.json, seconds in cloud record bodies.
        JsonValue json(JsonDateForm dateForm = JsonDateForm::iso8601) const;
        static Sample fromJson(const JsonValue& value, const std::string& where = {},
                               JsonDateForm dateForm = JsonDateForm::iso8601);

        bool operator==(const Sample&) const = default;
    };

    // 5E1F5E1F-0000-4000-8000-000000000001.
    static const UUID& yourID();
    static constexpr std::string_view yourName = "You";

    // The form in which names are compared: trimmed of white space and line breaks, then folded for case,
    // diacritics and width, with no locale, so the answer does not depend on the user's language.
    static std::string key(std::string_view name);

    UUID id;
    std::string name;
    std::vector<std::string> aliases; // other names under which the person was seen
    std::vector<Sample> samples;
    std::optional<Date> renamed; // when the user last renamed the person

    bool isYou() const { return id == yourID(); }
    // The user's own voice's name when it is not (folded) "You"; none for everyone else.
    std::optional<std::string> chosenName() const;
    // Whether the voice is written to voices.json at all: it has samples, or it is the user's own voice
    // with a chosen name or an alias.
    bool isKept() const;
    std::set<UUID> meetingIDs() const;
    std::int64_t meetingCount() const;
    // Renamed by the user, or learned at least once under a name that no meeting application gave.
    bool isNamedByUser() const;
    // The latest of `renamed` and the dates of the samples named without a meeting application.
    std::optional<Date> confirmedAt() const;
    // The meeting application that named the person most often; none when the user named them.
    std::optional<std::string> namingApp() const;
    // Whether the name folds like the name or an alias.
    bool isKnown(std::string_view as) const;
    // The speech-weighted mean of the samples of the current model; none when they give none.
    std::optional<Voiceprint> signature() const;
    // The latest `added` date of the samples, none without samples.
    std::optional<Date> latestSample() const;

    // "renamed" is left out when absent; every other key is required.
    JsonValue json(JsonDateForm dateForm = JsonDateForm::iso8601) const;
    static RememberedVoice fromJson(const JsonValue& value, const std::string& where = {},
                                    JsonDateForm dateForm = JsonDateForm::iso8601);

    bool operator==(const RememberedVoice&) const = default;
};

// The words of a name: its folded form cut at white space and punctuation, empty pieces dropped.
std::set<std::string> nameWords(std::string_view name);

} // namespace corvanel
