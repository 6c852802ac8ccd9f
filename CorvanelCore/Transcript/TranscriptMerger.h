#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Model/SpeakerSegment.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/Utterance.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Turns the two tracks of a call into one transcript: lines that recognisers invent are dropped, the far
// side's speech heard again through the microphone is dropped, system lines get the diarized voice that
// covers most of them, and voices are numbered in order of first speech. Pure functions: no argument is
// changed, and every list that comes back keeps the order of the one that went in unless said otherwise.
namespace corvanel::TranscriptMerger {

// From the identifier a line arrived with to the one the merger gave it.
using Renumbering = std::map<SpeakerID, SpeakerID>;

struct Renumbered {
    TranscriptDocument document;
    Renumbering renumbering;
};

// The speaker live captions showed for a line, and its name; the line's transcript speaker is "live-" + key.
struct LiveVoice {
    std::string key; // the live speaker's id: "voice-2", "others" or a meeting participant's key
    std::string name;
};
using LiveVoices = std::unordered_map<UUID, LiveVoice>;

// The merged document of a call, and how its voices were renumbered (so voiceprints can follow them).
Renumbered renumberedDocument(const std::vector<Utterance>& microphone, const std::vector<Utterance>& system,
                              const std::vector<SpeakerSegment>& segments);
TranscriptDocument document(const std::vector<Utterance>& microphone, const std::vector<Utterance>& system,
                            const std::vector<SpeakerSegment>& segments);

// The transcript of a recording that had no final pass, with the voices its live captions told apart.
TranscriptDocument liveDocument(const std::vector<Utterance>& microphone, const std::vector<Utterance>& system,
                                const LiveVoices& labels);

// Voices numbered spk-1, spk-2 ... in order of first appearance, continuing `keeping` so that two lists
// of one recording are numbered alike; every speaker gets its default display information.
Renumbered renumbered(const std::vector<Utterance>& lines, const Renumbering& keeping);

// The lines that hold speech, with cleaned texts.
std::vector<Utterance> cleaned(const std::vector<Utterance>& lines);

// Whether the lines hold real speech rather than a few stock phrases.
bool someoneSpoke(const std::vector<Utterance>& on);

// The microphone lines that are not echoes of the final system lines.
std::vector<Utterance> removeEchoes(const std::vector<Utterance>& microphone, const std::vector<Utterance>& system);

// System lines get the voice the segments give them (none where no segment decides); microphone lines stay.
std::vector<Utterance> assignSpeakers(const std::vector<Utterance>& to, const std::vector<SpeakerSegment>& segments);

// The voice that speaks longest within the line; none on a tie for the longest.
std::optional<SpeakerID> speakerForSystemLine(const Utterance& line, const std::vector<SpeakerSegment>& segments);

} // namespace corvanel::TranscriptMerger
