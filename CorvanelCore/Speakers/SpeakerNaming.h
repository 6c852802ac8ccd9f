#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Library/Meeting.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelCore/Speakers/Voiceprint.h"
#include "CorvanelCore/Transcript/SpeakerID.h"
#include "CorvanelCore/Transcript/SpeakerInfo.h"
#include "CorvanelCore/Transcript/TranscriptDocument.h"
#include "CorvanelCore/Transcript/Utterance.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::SpeakerNaming {

// The state of one naming pass over one meeting: the steps read and change `document` and `remembered`;
// the other fields are what the store handed the pass and stay as they were.
struct Pass {
    TranscriptDocument document;             // the new transcript being named
    std::vector<RememberedVoice> remembered; // the remembered voices as the pass leaves them
    std::vector<RememberedVoice> read;       // as read from voices.json at the start; empty when unread
    bool learns = false;                     // the caller recognises voices and voices.json could be read
    Meeting meeting;
    VoiceprintMap voiceprints; // the new voiceprints of the meeting's speakers

    bool operator==(const Pass&) const = default;
};

// The terms every naming step shares.

// Still named as the system shows an unnamed speaker: the entry's name is exactly the identifier's
// default name (no trimming or folding).
bool hasDefaultName(const SpeakerID& speaker, const SpeakerInfo& info);
// A meeting recorded in a room; a meeting without a capture kind is a call.
bool isInRoom(const Meeting& meeting);
// max(0, end − start) in seconds.
double duration(const Utterance& line);
// Whether two names fold alike (RememberedVoice::key).
bool sameName(std::string_view a, std::string_view b);

// The user's own names.

// The trimmed name, none when that is empty or folds like "You".
std::optional<std::string> acceptableName(std::string_view name);
// The list with an acceptable name added to the user's aliases (the user's voice made, named "You", when
// missing); none when another person already goes by the name or the user already has it as an alias.
std::optional<std::vector<RememberedVoice>> learnYourName(const std::string& name,
                                                          const std::vector<RememberedVoice>& voices);
// The list with the user's voice named `name` (trimmed; "You" when blank or "You" folded) and renamed at
// `now`; none when nothing would change.
std::optional<std::vector<RememberedVoice>>
setYourName(std::string_view name, const std::vector<RememberedVoice>& voices, Date now = Date::now());

} // namespace corvanel::SpeakerNaming
