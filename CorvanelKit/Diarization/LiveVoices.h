#pragma once

#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelCore/Speakers/VoiceRecognition.h"
#include "CorvanelCore/Speakers/Voiceprint.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanel {

// The voices told apart so far on one track of a running recording (microphone or system), each known by a
// number from 1 on that track; the microphone lines that could not be given a voice yet; and the names
// that remembered voices gave to some of the numbered voices. It sees only the embeddings of whole
// caption lines and their lengths, never audio, and nothing of it is stored.
//
// A value owned by the live voice identifier, one per track, changed only under the identifier's lock.
struct LiveVoices {
    using Vector = std::vector<float>;

    // One line's embedding and the seconds of audio it was made from.
    struct Segment {
        Vector vector;
        double speech = 0;
        bool operator==(const Segment&) const = default;
    };

    // The seconds of session time of a caption line: the key under which a line given a voice later is
    // reported. Ordered by start, then end.
    struct Line {
        double start = 0;
        double end = 0;
        auto operator<=>(const Line&) const = default;
    };

    struct Undecided {
        Line line;
        Vector vector;
        double speech = 0;
    };

    struct Voice {
        std::int64_t number = 0;
        std::vector<Segment> segments; // the latest lines of 3 s or more, which shape the voice
        double speech = 0;             // seconds ever added to `segments`; old segments dropping out leave it
        std::vector<Segment> heard;    // the latest lines given to the voice, of any length
        std::optional<std::string> name; // the remembered person this voice was found to be
    };

    // What a recording knows of the room before its first line: the remembered voices' recognizer and the
    // user's own voice, once it is well established.
    struct Room {
        VoiceRecognition::Recognizer recognize;
        std::optional<Voiceprint> yourVoice;

        Room() = default;
        explicit Room(const std::vector<RememberedVoice>& remembered);
    };

    struct Assignment {
        std::optional<std::int64_t> number;
        bool isSomeoneElse = false;
        std::map<Line, std::int64_t> settled;
        bool operator==(const Assignment&) const = default;
    };

    static constexpr double shortestVoiced = 1.0;   // seconds: shorter lines get no voice at all
    static constexpr double shortestMatched = 1.5;  // seconds: shorter lines are never matched to a voice
    static constexpr double shortestShaping = 3.0;  // seconds: shorter lines never shape or found a voice
    static constexpr std::size_t kept = 24;         // entries of `segments` and of `heard`
    static constexpr std::size_t undecidedKept = 40;
    static constexpr float matchDistance = 0.4f;
    static constexpr float matchLead = 0.1f;
    static constexpr float newVoiceDistance = 0.46f; // a new voice lies farther than this from every voice
    static constexpr float someoneElseDistance = 0.7f;
    static constexpr double namingSpeech = 3.0;
    static constexpr double recognizedSpeech = 1.0;
    static constexpr std::int64_t settledMeetings = 3; // meetings before the user's voice is trusted

    std::vector<Voice> voices; // a voice's number is its position plus 1
    std::vector<Undecided> undecided; // oldest first
    std::map<std::int64_t, std::string> given; // names given since `nameVoices` last collected them

    // The mean cosine distance of the vector to the segments' vectors; 0 for none.
    static float meanDistance(std::span<const float> vector, std::span<const Segment> segments);

    // The voice the vector belongs to, if one stands out: the nearest voice with segments, near enough and
    // clearly nearer than the runner-up.
    std::optional<std::size_t> closest(std::span<const float> vector) const;
    // Gives the line to the voice at the index; a shaping line also enters its segments.
    void add(const Vector& vector, bool shapes, std::size_t index, double speech);
    // Founds a voice for a shaping line that is unlike every voice; its number, or none.
    std::optional<std::int64_t> newVoice(const Vector& vector, bool shapes, double speech);
    // The whole treatment of one microphone line: matched, recognised, founding a voice or put aside, and
    // the undecided lines that a change of the voices now settles.
    Assignment assign(const Vector& vector, bool shapes, const Room& room, double speech, double start, double end);
    // The undecided lines that now have a voice; the others stay undecided.
    std::map<Line, std::int64_t> settleUndecided();
    // Names found for unnamed voices among the remembered ones, with the names given since the last call.
    std::map<std::int64_t, std::string> nameVoices(const std::vector<RememberedVoice>& remembered, bool findsYou);
};

} // namespace corvanel
