#pragma once

#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/Utterance.h"
#include "CorvanelCore/Speakers/Voiceprint.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace corvanel::RoomAttribution {

// Gives the lines of a room recording to the voices the diarizer found, by listening to each line's own
// sound. The user's voice ("you") is never a candidate: it is taken out of the voiceprints first. Only the
// `speaker` of the document's lines changes. Neither function fails: a line that cannot be heard is left
// to the rules below.

struct Summary {
    int byTheirVoice = 0;   // lines given the voice their own sound matched
    int toTheOnlyVoice = 0; // lines given the only voice of the room
    int left = 0;           // lines examined and left without a speaker

    bool operator==(const Summary&) const = default;
};

struct Turns {
    int heard = 0; // lines embedded again
    int moved = 0; // lines given another speaker

    bool operator==(const Turns&) const = default;
};

// The unit-length embedding of a stretch of the recording, from and to seconds; none when it cannot be
// made. May block.
using Embed = std::function<std::optional<std::vector<float>>(double start, double end)>;
// The closed stretch (first, second, first ≤ second) in which a line's words are spoken.
using Speech = std::function<std::pair<double, double>(const Utterance&)>;

// Every final line without a speaker gets the voice its sound is clearly nearest to (0.6 at most, the next
// at least 0.15 farther), or in a room of one voice that voice unless its sound is farther than 0.6.
Summary apply(TranscriptDocument& to, const VoiceprintMap& voiceprints, const Embed& embed);

// After lines were split where the speaker changes: hears again the system lines at a change of speaker,
// and those whose speaker differs from what `byLine` (the document before the split) gave them, and moves
// a line back to its former speaker when that one is nearer, or else to the voice its sound answers.
Turns checkTurns(TranscriptDocument& in, const TranscriptDocument& byLine, const VoiceprintMap& voiceprints,
                 const Speech& speech, const Embed& embed);

} // namespace corvanel::RoomAttribution
