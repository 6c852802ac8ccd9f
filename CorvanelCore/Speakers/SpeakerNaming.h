#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Model/LineOwner.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/MeetingNameSuggestions.h"
#include "CorvanelCore/Model/NameSuggestion.h"
#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Model/SpeakerInfo.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/TranscriptHeader.h"
#include "CorvanelCore/Model/Utterance.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelCore/Speakers/VoiceRecognition.h"
#include "CorvanelCore/Speakers/Voiceprint.h"

#include <map>
#include <optional>
#include <set>
#include <utility>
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
// A voice the diarization or the live captions told apart: "spk-" or "live-" forms (not "you").
bool isDiarized(const SpeakerID& speaker);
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

// ---- The naming pass over a new transcript, in the order the store runs the steps.

// Carries the names the user typed in the meeting's previous transcript to the new speakers that spoke
// over the same stretches of the system track, and the user's own name from "you" to "you".
void carryNames(const TranscriptDocument& previous, Pass& pass);
// Gives recognised names to speakers that still carry their default names (any name, for an identifier
// the system did not make), marking them recognised.
void applyNames(const std::map<SpeakerID, std::string>& names, Pass& pass);
// Moves the new lines that the previous transcript's corrected lines cover for at least half their
// duration, on the same track, to the speaker now carrying the corrected name.
void carryCorrections(const TranscriptDocument& previous, Pass& pass, bool inRoom);
// The speaker of a document that carries `name`: "you" for "You" in a call, else the machine-made speaker
// of that name that speaks longest, else a new "spk-line-<UUID>" whose entry the caller must add.
std::pair<SpeakerID, std::optional<SpeakerInfo>> speakerForName(const std::string& name,
                                                                const TranscriptDocument& document, bool inRoom);

// The remembered voices with what this meeting teaches: what it taught before is unlearned, every speaker
// the user (or firmly the meeting application) named with at least 6 s of voice is filed under its name,
// and in a call the microphone's voice joins the user's own when it sounds like the user.
std::vector<RememberedVoice> learnVoices(const std::vector<RememberedVoice>& read, const Meeting& meeting,
                                         const Pass& pass, const VoiceprintMap& voiceprints,
                                         const std::set<SpeakerID>& firmlyNamed, Date now = Date::now());
// Files one sample under a name: the user's own voice for "You", else the voice the name designates, else
// the user-named person a meeting application's name points to by voice, else a new voice.
void fileSample(const RememberedVoice::Sample& sample, const std::string& name,
                std::vector<RememberedVoice>& voices);
// The voice called `name`, or (given a voiceprint) the first whose alias is `name` and whose mean lies
// closer than 0.35 to it. Never the user's own voice.
std::optional<std::size_t> findVoice(std::string_view name, const std::optional<Voiceprint>& voiceprint,
                                     const std::vector<RememberedVoice>& voices);
void learnYourSample(const RememberedVoice::Sample& sample, std::vector<RememberedVoice>& voices);
// Drops the voices not worth keeping and takes sample and rename dates down to whole seconds.
std::vector<RememberedVoice> tidyRemembered(const std::vector<RememberedVoice>& voices);
// A user-named remembered person wins over the name a meeting application showed for the same voice; the
// application's name is kept as an alias. True when it changed the document or the voices.
bool updateRemembered(TranscriptDocument& document, const VoiceprintMap& voiceprints,
                      std::vector<RememberedVoice>& voices);
using RoomRecording = std::pair<Meeting, VoiceprintMap>;
// Builds the user's own voice from the one voice that recurs in nearly every room recording, when the
// library has no sample of it yet. True when it did.
bool learnYourVoiceFromRooms(const std::vector<RoomRecording>& rooms, const VoiceprintMap& voiceprints,
                             const Meeting& meeting, std::vector<RememberedVoice>& voices);
// Whether the pass looks for the user's voice among the library's room recordings.
bool seeksYourVoice(const Pass& pass);
void nameYouFromRooms(const std::vector<RoomRecording>& rooms, Pass& pass);

// Whether the document names `speaker` (folded) "You".
bool isYouName(const SpeakerID& speaker, const TranscriptDocument& document);
// Gives the calendar event's one other person to the one other speaker of 10 s or more, unless the
// meeting application heard several people, a room recording has not found the user, the speaker already
// has a name, or a remembered voice known by that name sounds different. True when it named a speaker.
bool nameOtherPerson(const std::string& name, TranscriptDocument& document, const VoiceprintMap& voiceprints,
                     bool several, const std::vector<RememberedVoice>& remembered, bool isRoom);

// ---- Renaming.

// The list with what the speaker taught in this meeting unlearned, and its voice learned under `name`
// when it is a diarized voice with a new name and at least 6 s of voice.
std::vector<RememberedVoice> learnRenamedVoice(const SpeakerID& speaker, const std::string& name,
                                               const UUID& meeting, const std::optional<Voiceprint>& voiceprint,
                                               const std::vector<RememberedVoice>& voices, Date now = Date::now());
// Gives the lines to the owner, recording each as a correction. False, changing nothing, when a line is
// not in the document, a voice owner is not one of its speakers or a typed name is blank.
bool correctLines(const std::vector<UUID>& lines, const LineOwner& owner, TranscriptDocument& document,
                  bool inRoom, const std::optional<std::string>& chosenName);

// The whole effect of renaming one remembered voice, worked out once and applied meeting by meeting.
struct Renaming {
    std::string name;        // the new name, trimmed
    RememberedVoice person;  // the renamed voice
    RememberedVoice former;  // the voice before, joined with the one that already had the new name
    std::set<std::string> names; // folded former name and aliases: how meetings may show the person
    std::optional<Voiceprint> signature;
    std::vector<RememberedVoice> merged; // the new list of remembered voices
};

std::optional<Renaming> makeRenaming(const UUID& voice, const std::string& name,
                                     const std::optional<std::string>& formerName,
                                     const std::vector<RememberedVoice>& voices, Date now = Date::now());
// A cheap test on a transcript header before the whole transcript is read.
bool needsRenaming(const std::map<std::string, SpeakerInfo>& speakers, const Renaming& renaming);
// Renames the speakers of one meeting that carry one of the person's names and are the person by voice;
// the names meeting applications showed for them are collected. True when the document changed.
bool applyRenaming(TranscriptDocument& document, const UUID& meeting, const VoiceprintMap& voiceprints,
                   std::vector<std::string>& collectedNames, const Renaming& renaming);
std::vector<RememberedVoice> finishRenaming(const std::vector<std::string>& collectedNames,
                                            const Renaming& renaming);

// ---- Name suggestions.

// The tallies of names for one remembered voice while its suggestions are gathered.
struct Suggestions {
    struct Count {
        std::string name; // as first seen
        std::int64_t count = 0;
    };

    RememberedVoice voice;
    VoiceRecognition::Recognizer whose;
    std::map<std::string, Count> called;  // by folded name
    std::map<std::string, Count> present; // by folded name

    // Counts one occurrence, unless the name is blank, the voice's current name or "You".
    void tally(const std::string& name, std::map<std::string, Count>& table);
    // What one of the meetings the voice was learned from says about its name.
    void addMeeting(const UUID& meeting, const std::optional<TranscriptHeader>& header,
                    const std::vector<std::string>& present);
    // A meeting application's names, in another meeting, for speakers recognised as this very person.
    void addRecognized(const TranscriptHeader& header, const VoiceprintMap& voiceprints);
};

// Whether a meeting application showed, in this header, a name the voice answers to.
bool appNamesVoice(const TranscriptHeader& header, const RememberedVoice& voice);
// `calledAs` names by count, then the `inMeeting` names that are not already among them.
std::vector<NameSuggestion> rankSuggestions(const Suggestions& suggestions);

MeetingNameSuggestions meetingSuggestions(const std::vector<std::string>& spoke,
                                          const std::optional<std::map<std::string, SpeakerInfo>>& speakers,
                                          const VoiceprintMap& voiceprints,
                                          const std::vector<RememberedVoice>& voices,
                                          const std::vector<std::string>& invited);
// The names in order, each folded name once, blank ones left out; kept as written.
std::vector<std::string> distinctNames(const std::vector<std::string>& names);

} // namespace corvanel::SpeakerNaming
