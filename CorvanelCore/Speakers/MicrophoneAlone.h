#pragma once

#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Model/SpeakerSegment.h"
#include "CorvanelCore/Model/Utterance.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"
#include "CorvanelCore/Speakers/Voiceprint.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

// The rules for the stretch of a call that the microphone hears alone, after the system track has ended:
// everyone in it, the user and others, speaks on the one track. Which voices diarized there are the
// user's, which continue a voice of the call, and where their lines go. Pure.
namespace corvanel::MicrophoneAlone {

// The least time the microphone must go on after the system track for such a stretch to exist.
inline constexpr double shortest = 30.0;

struct Voices {
    std::set<SpeakerID> yours;               // the user
    std::map<SpeakerID, SpeakerID> known;    // a voice of the call, by its identifier on the call
    // The distance that decided each voice of `yours` or `known`; none for a voice that is the user's only
    // because it is the one voice heard.
    std::map<SpeakerID, float> distances;

    bool operator==(const Voices&) const = default;
};

struct Lines {
    std::vector<Utterance> microphone;     // the user's, on the microphone with speaker "you"
    std::vector<Utterance> system;         // the others', on the system track without a speaker
    std::vector<SpeakerSegment> segments;  // who speaks each of those
    VoiceprintMap voiceprints;             // of the new voices, under their new identifiers

    bool operator==(const Lines&) const = default;
};

// The time from which the microphone is alone; none when it does not go on long enough.
std::optional<double> start(double microphoneEnd, double systemEnd);

// The spans that still count when the microphone is alone from `time`: those that start before it, cut
// there. No time gives them unchanged.
std::vector<SpeakerActivity::Span> before(std::optional<double> time, const std::vector<SpeakerActivity::Span>& spans);

// Which of the stretch's voices are the user (`yours`) and which voices of the call (`call`).
Voices voices(const VoiceprintMap& voiceprints, const std::vector<Voiceprint>& yours, const VoiceprintMap& call);

// The stretch's lines, with their diarized speakers, given to the user or to the system track; the
// voiceprints are those handed to `voices`.
Lines lines(const std::vector<Utterance>& utterances, const Voices& voices, const VoiceprintMap& voiceprints);

} // namespace corvanel::MicrophoneAlone
