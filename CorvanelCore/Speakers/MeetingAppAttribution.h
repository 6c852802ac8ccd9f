#pragma once

#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Joins the voices that diarization told apart on the remote side of a transcript with the speakers the
// meeting application showed during the call. Pure: it reads the activity and changes only the document
// handed in.
namespace corvanel::MeetingAppAttribution {

// Which participant the application showed speaking during a stretch of time.
struct WindowAnswer {
    std::string participant;
    double score = 0; // seconds, at most the stretch's length
    bool clear = false;

    bool operator==(const WindowAnswer&) const = default;
};

// The verdict for one transcript line.
struct Evidence {
    std::string participant;
    double weight = 0; // seconds
    bool clear = false;

    bool operator==(const Evidence&) const = default;
};

// How a voice was named.
struct Naming {
    double evidence = 0; // seconds of the voice's lines that voted for its participant
    double share = 0;    // of all the voice's votes
    double movedOut = 0; // share of the voice's remote seconds whose lines went to other voices

    // Enough evidence, hardly contested and hardly taken apart: a name worth relying on later.
    bool isFirm() const;

    bool operator==(const Naming&) const = default;
};

// What one attribution did.
struct Summary {
    std::int64_t voices = 0;      // distinct voices among the remote final lines
    std::int64_t namedVoices = 0; // voices given a participant's name
    std::int64_t movedLines = 0;  // lines given to another voice, or to a voice when they had none
    std::int64_t addedVoices = 0;
    double seenShare = 0; // of the remote final lines' seconds, while the application was in view
    std::map<SpeakerID, Naming> namings;

    std::set<SpeakerID> firmlyNamed() const;

    bool operator==(const Summary&) const = default;
};

// The participant shown speaking from `start` to `end`, given that the application was in view for
// `secondsInView` of it; nothing when the stretch is too short, too little seen or without a clear lead.
std::optional<WindowAnswer>
speakerInWindow(const std::vector<SpeakerActivity::AttributionInterval>& intervals, double start, double end,
                double secondsInView);

// The participant who is the user: the only one whose directly shown speaking lies over the user's own
// speech, hardly over the other side's and hardly while the user was shown muted.
std::optional<SpeakerActivity::Participant>
selfParticipant(const SpeakerActivity& activity, const std::vector<SpeakerActivity::Span>& ownSpeech,
                const std::vector<SpeakerActivity::Span>& otherSpeech);

// Names the document's remote voices after the participants the application clearly showed speaking in
// their lines, moves clearly shown lines onto their participant's voice, adds a voice for a participant who
// has enough such lines but none, and drops voices left without lines. Only line speakers and speaker
// entries change.
Summary attribute(const SpeakerActivity& activity, TranscriptDocument& document);

// The spans with some length, by start, with touching and overlapping ones joined.
std::vector<SpeakerActivity::Span> mergedSpans(std::vector<SpeakerActivity::Span> spans);

} // namespace corvanel::MeetingAppAttribution
