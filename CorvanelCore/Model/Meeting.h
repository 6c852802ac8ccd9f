#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/AudioSource.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// The record of one recorded meeting, stored as meeting.json in the meeting's own folder. It changes only
// through the store, which reads the file, changes fields and writes it back; equality is field-wise so
// the store can skip writes that would change nothing.
struct Meeting {
    enum class State { recording, needsTranscription, transcribed, enhanced };

    // Stored as its raw text in `capture`, so a text written by a newer version survives a round trip.
    enum class Capture { call, room };

    struct Pause {
        // What a pause leaves on the recording's timeline (all of a shorter one); the capture engine
        // pauses its session clock with the same gap.
        static constexpr double gap = 1.0;

        double at = 0;       // seconds on the recording's timeline where the pause began
        double duration = 0; // seconds it lasted

        // {"at", "duration"}, both required.
        JsonValue json() const;
        static Pause fromJson(const JsonValue& value, const std::string& where);

        bool operator==(const Pause&) const = default;
    };

    // What a recording keeps of the calendar event it was matched to.
    struct Event {
        std::string title;
        std::vector<std::string> invited;
        std::optional<std::string> otherPerson; // the one other person, when there is exactly one
        std::optional<std::string> series;      // the recurring series the event belongs to

        // "title" and "invited" are required; absent optionals are left out.
        JsonValue json() const;
        static Event fromJson(const JsonValue& value, const std::string& where);

        bool operator==(const Event&) const = default;
    };

    // A meeting application the recording was made for. Later origins are told apart by `app` alone.
    struct Origin {
        std::optional<std::string> app; // raw value of the application's kind
        std::optional<std::string> name;
        std::optional<std::string> bundleID;

        // Every key optional; absent ones are left out.
        JsonValue json() const;
        static Origin fromJson(const JsonValue& value, const std::string& where);

        bool operator==(const Origin&) const = default;
    };

    // What a reader of the recording should know of it: a stretch of the timeline that holds no sound
    // because the recording could not take any then (the sound server was away).
    struct Warning {
        static constexpr const char* notRecorded = "notRecorded";

        std::string kind = notRecorded; // raw text, so a kind written by a newer version survives a round trip
        double at = 0;                  // seconds on the recording's timeline
        double duration = 0;            // seconds

        // {"kind", "at", "duration"}, all required.
        JsonValue json() const;
        static Warning fromJson(const JsonValue& value, const std::string& where);

        bool operator==(const Warning&) const = default;
    };

    UUID id;
    std::string title;
    Date createdAt;
    double duration = 0; // seconds recorded, pauses not counted
    std::string localeIdentifier;
    State state = State::recording;
    std::optional<std::map<std::string, double>> trackStartOffsets; // keyed by AudioSource raw values
    std::optional<Origin> origin;
    std::optional<std::vector<Origin>> laterOrigins;
    std::optional<std::string> automaticTitle;
    // The other participants the offer's title named when the user accepted it; a later automatic title
    // adds the people heard to them and never drops one. Stays on this computer (not synced).
    std::optional<std::vector<std::string>> acceptedParticipants;
    // An offer's title names the people a meeting window lists, a few dozen at most; the cap bounds what a
    // damaged or foreign file can make us hold.
    static constexpr std::size_t maxAcceptedParticipants = 256;
    std::optional<std::int64_t> playbackRevision;
    std::optional<UUID> playbackGeneration;
    std::optional<Date> deletedAt;
    std::optional<std::string> capture; // raw value of a Capture, or an unknown text read from a file
    std::optional<Event> event;
    std::optional<std::vector<Pause>> pauses;
    std::optional<std::vector<Warning>> warnings;

    // The stored text of a capture kind, for filling `capture`.
    static std::optional<std::string> captureText(std::optional<Capture> capture);
    static std::optional<State> stateFromRawValue(std::string_view text);
    static std::optional<Capture> captureFromRawValue(std::string_view text);

    double pausedDuration() const;
    // Seconds the warnings say went unrecorded.
    double notRecordedSeconds() const;
    // The wall-clock end of the recording: pauses count here.
    Date endedAt() const;
    double startOffset(AudioSource source) const;
    bool isRoomRecording() const;

    // The meeting.json form. Encoding fails with EncodingError when a number is not finite; decoding
    // fails with DecodingError on anything that is not a complete record (no field falls back to a
    // default), and ignores keys it does not know.
    JsonValue json() const;
    std::string encoded() const;
    static Meeting fromJson(const JsonValue& value);
    static Meeting decoded(std::string_view bytes);

    bool operator==(const Meeting&) const = default;
};

std::string_view rawValue(Meeting::State state);
std::string_view rawValue(Meeting::Capture capture);

} // namespace corvanel
