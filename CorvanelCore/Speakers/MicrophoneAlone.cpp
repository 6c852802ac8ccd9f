/*
 * Sorts the voices heard on the microphone after the system track has ended into the user and the
 * speakers of the call, by voiceprint distance, and splits the transcript lines to match. `start`
 * finds where that stretch begins and `before` cuts other spans to it. `voices` decides who each
 * voice is and `lines` applies the decision, so `lines` needs the result of `voices` and the same
 * voiceprints. Nothing is kept between calls.
 */
#include "CorvanelCore/Speakers/MicrophoneAlone.h"

#include <algorithm>
#include <string>

namespace corvanel::MicrophoneAlone {

namespace {

constexpr float yoursBelow = 0.4f;   // the user's voice: largest distance
constexpr float callBelow = 0.36f;   // a voice of the call: largest distance
constexpr float margin = 0.1f;       // between the two, and over the runner-up
constexpr const char* newPrefix = "spk-alone-";

struct SpeakerCandidate {
    SpeakerID speaker;
    float distance;
};

// The last non-empty piece of the identifier between hyphens; "?" when it has none.
std::string lastPiece(const std::string& text) {
    // Searches backwards, so empty pieces at the end are skipped: "spk-3-" first finds nothing
    // after its last hyphen, moves `end` onto that hyphen and then returns "3".
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t hyphen = text.rfind('-', end - 1);
        const std::size_t begin = hyphen == std::string::npos ? 0 : hyphen + 1;
        if (begin < end)
            return text.substr(begin, end - begin);
        if (hyphen == std::string::npos || hyphen == 0)
            break;
        end = hyphen;
    }
    return "?";
}

} // namespace

std::optional<double> start(double microphoneEnd, double systemEnd) {
    // A lead of exactly `shortest` is enough: ends of 130 and 100 give 100, while 129 and 100 give
    // none.
    if (microphoneEnd - systemEnd >= shortest)
        return systemEnd;
    return std::nullopt;
}

std::vector<SpeakerActivity::Span> before(std::optional<double> time, const std::vector<SpeakerActivity::Span>& spans) {
    if (!time)
        return spans;
    std::vector<SpeakerActivity::Span> kept;
    for (SpeakerActivity::Span span : spans) {
        // With a time of 100, a span from 90 to 120 is kept as 90 to 100, and one starting at 100
        // is dropped.
        if (!(span.start < *time))
            continue;
        if (span.end > *time)
            span.end = *time;
        kept.push_back(span);
    }
    return kept;
}

Voices voices(const VoiceprintMap& voiceprints, const std::vector<Voiceprint>& yours, const VoiceprintMap& call) {
    Voices result;
    // The map keeps its identifiers in text order, which is the order the voices are decided in.
    for (const auto& [voice, print] : voiceprints) {
        // The distance to the nearest of the user's voiceprints; it stays empty when none of them
        // yields a distance.
        std::optional<float> y;
        for (const Voiceprint& own : yours)
            if (const std::optional<float> d = print.distance(own); d && (!y || *d < *y))
                y = d;
        std::vector<SpeakerCandidate> candidates;
        for (const auto& [speaker, other] : call)
            if (const std::optional<float> d = print.distance(other))
                candidates.push_back({speaker, *d});
        std::stable_sort(
            candidates.begin(), candidates.end(), [](const SpeakerCandidate& a, const SpeakerCandidate& b) {
                // Equal distances fall back to the identifier, so the result does not depend on
                // chance.
                return a.distance != b.distance ? a.distance < b.distance : a.speaker < b.speaker;
            });
        const std::optional<float> b = candidates.empty() ? std::nullopt : std::optional(candidates.front().distance);

        bool isYours = false, isCall = false;
        // With y 0.35 and b 0.47 the voice is the user's; with y 0.38 and b 0.2 it is the call's.
        // With y 0.35 and b 0.3 neither side leads by the margin, and the voice stays undecided.
        if (y && *y <= yoursBelow) {
            if (!b || *b - *y >= margin)
                isYours = true;
            else if (*b <= callBelow && *y - *b >= margin)
                isCall = true;
        } else if (!y) {
            isCall = b && *b <= callBelow;
        } else {
            isCall = b && *b <= callBelow && *y - *b >= margin;
        }

        // `isCall` implies that `b` has a value, so there is at least one candidate, and a second
        // one exists whenever the size is not 1.
        if (isCall) {
            // A call voice needs a clear lead over the next one, or no rival at all.
            const bool confirmed = candidates.size() == 1 || candidates[1].distance - *b >= margin;
            if (confirmed) {
                // Several voices may map to the same speaker of the call; nothing here makes the
                // match exclusive.
                result.known[voice] = candidates.front().speaker;
                result.distances[voice] = *b;
            }
        } else if (isYours) {
            result.yours.insert(voice);
            result.distances[voice] = *y;
        }
    }
    // With nothing of the user's to compare with, the one voice heard alone on the microphone is theirs.
    if (yours.empty() && voiceprints.size() == 1 && !result.known.contains(voiceprints.begin()->first))
        result.yours.insert(voiceprints.begin()->first);
    return result;
}

Lines lines(const std::vector<Utterance>& utterances, const Voices& voices, const VoiceprintMap& voiceprints) {
    Lines result;
    for (const Utterance& line : utterances) {
        if (line.speaker && voices.yours.contains(*line.speaker)) {
            Utterance mine = line;
            mine.source = AudioSource::microphone;
            mine.speaker = SpeakerID::you();
            result.microphone.push_back(std::move(mine));
            continue;
        }
        Utterance other = line;
        other.source = AudioSource::system;
        other.speaker.reset();
        result.system.push_back(std::move(other));
        // The line itself is already on the system track; without a speaker or a positive length
        // it just gets no segment.
        if (!line.speaker || !(line.start < line.end))
            continue;
        const auto known = voices.known.find(*line.speaker);
        const SpeakerID speaker = known != voices.known.end()
                                      ? known->second
                                      : SpeakerID{newPrefix + lastPiece(line.speaker->rawValue)};
        result.segments.push_back({speaker, line.start, line.end});
        if (known == voices.known.end())
            if (const auto print = voiceprints.find(*line.speaker); print != voiceprints.end())
                result.voiceprints[speaker] = print->second;
    }
    return result;
}

} // namespace corvanel::MicrophoneAlone
