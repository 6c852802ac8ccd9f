#pragma once

#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelCore/Speakers/Voiceprint.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::VoiceRecognition {

// Comparing voiceprints with the remembered voices of the library. Every distance is the cosine distance
// of Voiceprint::distance and every mean a RememberedVoice::signature; a voice without a mean takes no part.
// The user's own voice is never the answer of recognition and is never merged. Pure functions.

inline constexpr float matchDistance = 0.36f;    // the nearest remembered voice lies at most this far
inline constexpr float margin = 0.1f;            // and the nearest other person at least this much farther
inline constexpr double recognitionSpeech = 3.0; // seconds: least speech recognised or taken for the user
inline constexpr double minimumSpeech = 6.0;     // least speech learned, or counted when seeking the user
inline constexpr std::size_t samplesPerVoice = 20;
inline constexpr double ownVoiceSpeech = 20.0; // least speech that acceptsYourVoice judges
inline constexpr float ownVoiceDistance = 0.4f;
inline constexpr int ownVoiceSettled = 3; // meetings before the user's voice is judged or sought

using Recognizer = std::function<std::optional<RememberedVoice>(const Voiceprint&)>;

// Builds the means of the voices once. The function answers the remembered person a voiceprint with at
// least `shortest` seconds of speech is near, clearly nearer than anybody else; of several remembered
// voices that are one person (means closer than 0.2), the most recently learned answers.
Recognizer recognizer(const std::vector<RememberedVoice>& among, double shortest);

// The remembered name of each speaker that is recognised (3 s at least); "you" is never named. In a room
// recording (`findsYou`) the speakers that are the user are named "You" first.
std::map<SpeakerID, std::string> names(const VoiceprintMap& voiceprints,
                                       const std::vector<RememberedVoice>& among, bool findsYou);

// The speakers of a room recording that are the user: near the user's mean and clearly nearer to it than
// to anybody else's.
std::set<SpeakerID> yourVoices(const VoiceprintMap& voiceprints, const std::vector<RememberedVoice>& among);

// Whether a voiceprint may be learned as the user's: false when it is too short to judge, lies too far
// from the user's own mean or cannot be compared with it; true while too little is known of the user.
bool acceptsYourVoice(const Voiceprint& voiceprint, const std::optional<RememberedVoice>& into);

// Over several room recordings (one map per meeting), the speakers of each meeting that are the one voice
// present in nearly all of them, by meeting index; none unless one voice clearly stands out.
std::optional<std::map<std::size_t, std::set<SpeakerID>>> likelyOwner(const std::vector<VoiceprintMap>& in);

// The remembered voice the voiceprint is, when the user named that person and the name a meeting
// application showed (`shownAs`) is another form of that name.
std::optional<RememberedVoice> personYouNamed(const Voiceprint& voiceprint, std::string_view shownAs,
                                              const std::vector<RememberedVoice>& among);

// Word-set tests: both non-empty and one containing the other ("Anna" may be "Anna Lee"; "Ann" is not
// "Anna"). The second form tests the name and every alias of the voice.
bool mayBe(std::string_view a, std::string_view b);
bool mayBe(std::string_view name, const RememberedVoice& voice);
// Some name of one and some name of the other pass the word test.
bool namesAgree(const RememberedVoice& a, const RememberedVoice& b);

// The list with every pair of voices that are one person joined: means below 0.2 apart, or 0.35 when the
// names agree, each standing for at least 12 s of speech. The order of the rest is kept.
std::vector<RememberedVoice> merged(std::vector<RememberedVoice> voices);

// One voice made of two: the better-known one keeps its identity and name, the other's names become
// aliases, and the latest 20 samples of both remain.
RememberedVoice mergeVoice(const RememberedVoice& a, const RememberedVoice& b);

} // namespace corvanel::VoiceRecognition
