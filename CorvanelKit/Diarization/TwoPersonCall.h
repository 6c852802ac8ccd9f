#pragma once

#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"
#include "CorvanelCore/Speakers/Voiceprint.h"

#include <cstdint>
#include <optional>
#include <set>

// In a call with one other person the diarizer often splits that person into one main voice and a few
// small ones (a cough, a laugh, a changed microphone). Once the call is merged and named, their lines, and
// the remote lines without a voice, go to the main voice.
namespace corvanel::TwoPersonCall {

struct Summary {
    SpeakerID voice;                 // the main voice, which now holds the other person's lines
    std::int64_t joinedLines = 0;    // lines given to it
    std::set<SpeakerID> joinedVoices; // the small voices joined into it

    bool operator==(const Summary&) const = default;
};

// Changes the document and the voiceprints only when it gives a summary: none when the call is not one
// with a single other person, or when no line changed. Pure.
std::optional<Summary> apply(TranscriptDocument& document, VoiceprintMap& voiceprints,
                             const std::optional<SpeakerActivity>& activity);

} // namespace corvanel::TwoPersonCall
