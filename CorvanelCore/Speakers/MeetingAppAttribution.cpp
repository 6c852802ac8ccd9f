/*
 * Names the remote voices of a transcript from the meeting application's record of who was shown
 * speaking. attribute judges each final remote line through speakerInWindow, lets those verdicts
 * vote for the line's voice, settles one owning voice per participant, moves clearly misplaced
 * lines there, then writes the names and drops voices left without lines. It edits the document in
 * place and reports what it did in a Summary. selfParticipant answers a separate question: which
 * participant is the user, judged by overlap with the user's own speech.
 */
#include "CorvanelCore/Speakers/MeetingAppAttribution.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace corvanel::MeetingAppAttribution {
namespace {

using Interval = SpeakerActivity::AttributionInterval;
using Span = SpeakerActivity::Span;

double overlap(double start, double end, double otherStart, double otherEnd) {
    // Intervals that don't meet would give a negative length, which counts as 0 here.
    return std::max(0.0, std::min(end, otherEnd) - std::max(start, otherStart));
}

double overlap(const Interval& interval, const std::vector<Span>& spans) {
    double seconds = 0;
    for (const Span& span : spans)
        seconds += overlap(interval.start, interval.end, span.start, span.end);
    return seconds;
}

// Scores by participant, highest first, equal scores by id: the order every lead is judged in.
std::vector<std::pair<std::string, double>> ranked(const std::unordered_map<std::string, double>& scores) {
    std::vector<std::pair<std::string, double>> order(scores.begin(), scores.end());
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        // The tie-break on the id keeps the result independent of the iteration order of the
        // unordered map.
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return order;
}

// The participant's application: its own when it has one, the activity's otherwise.
std::string participantApp(const SpeakerActivity& activity, const std::string& id) {
    for (const SpeakerActivity::Participant& participant : activity.participants) {
        if (participant.id == id)
            return participant.app ? *participant.app : activity.app;
    }
    return activity.app;
}

// The number of a diarized voice's identifier ("spk-12"), when it is one.
std::optional<std::int64_t> voiceNumber(std::string_view id) {
    constexpr std::string_view prefix = "spk-";
    if (!id.starts_with(prefix) || id.size() == prefix.size())
        return std::nullopt;
    std::string_view digits = id.substr(prefix.size());
    // from_chars alone would accept a minus sign, so "spk--3" is refused here.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // A number too large for 64 bits counts as no voice number.
    if (error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

// The number after the highest voice number of the document. Lines are counted as well as entries: a line
// may name a voice that has no entry, and a new voice must never take that voice's identifier.
std::int64_t nextVoiceNumber(const TranscriptDocument& document) {
    // Starting at 0 gives a document without numbered voices the number 1.
    std::int64_t highest = 0;
    auto note = [&](std::string_view id) {
        if (auto number = voiceNumber(id))
            highest = std::max(highest, *number);
    };
    for (const auto& [id, info] : document.speakers)
        note(id);
    for (const Utterance& line : document.utterances) {
        if (line.speaker)
            note(line.speaker->rawValue);
    }
    return highest == std::numeric_limits<std::int64_t>::max() ? highest : highest + 1;
}

bool isRemoteFinal(const Utterance& line) {
    return line.source == AudioSource::system && line.isFinal;
}

struct LineVerdict {
    std::size_t index; // in the document
    Evidence evidence;
};

// A line's voice had no clear verdict, but nobody else was shown speaking in it to speak of and the
// participant was shown speaking directly at some point: its lead is clear enough to move a voiceless line.
bool passesRecheck(const std::vector<Interval>& intervals, const WindowAnswer& answer, double start,
                   double end) {
    double length = end - start;
    // For a line of 4 s the participant needs a score of at least 2.4, and the others together may
    // overlap it by at most 0.4 s.
    if (!(answer.score >= 0.6 * length))
        return false;
    double others = 0;
    bool heardDirectly = false;
    for (const Interval& interval : intervals) {
        if (interval.participant == answer.participant)
            heardDirectly = heardDirectly || !interval.inferred;
        else
            others += overlap(start, end, interval.start, interval.end);
    }
    return others <= 0.1 * length && heardDirectly;
}

// A clearly shown line of a named participant belongs elsewhere unless its voice is already that
// participant's.
bool shouldMoveLine(const Utterance& line, const Evidence& evidence,
                    const std::map<std::string, std::string>& names,
                    const std::map<SpeakerID, std::string>& assignments) {
    if (!evidence.clear || !names.contains(evidence.participant))
        return false;
    if (!line.speaker)
        return true;
    auto assigned = assignments.find(*line.speaker);
    // A voice that won no participant in the vote doesn't hold on to its clearly shown lines
    // either.
    return assigned == assignments.end() || assigned->second != evidence.participant;
}

} // namespace

bool Naming::isFirm() const {
    // Evidence is the seconds voting for the chosen name, share is their part of all the voice's
    // votes, and movedOut is the part of the voice's own seconds that went to other voices. All
    // three limits must hold.
    return evidence >= 8 && share >= 0.8 && movedOut <= 0.15;
}

std::set<SpeakerID> Summary::firmlyNamed() const {
    std::set<SpeakerID> voices;
    for (const auto& [voice, naming] : namings) {
        if (naming.isFirm())
            voices.insert(voice);
    }
    return voices;
}

// Adds up how long each participant was shown within the window and answers with the leader if its
// lead is large enough. The answer may still be unclear: such a verdict counts as a vote for a
// voice but doesn't by itself move a line.
std::optional<WindowAnswer> speakerInWindow(const std::vector<Interval>& intervals, double start, double end,
                                            double secondsInView) {
    double length = end - start;
    // A very short window, or one the application's record covers for less than 60 percent, gives
    // no answer.
    if (!(length >= 0.3) || !(secondsInView >= 0.6 * length))
        return std::nullopt;
    std::unordered_map<std::string, double> scores;
    std::unordered_set<std::string> heardDirectly;
    for (const Interval& interval : intervals) {
        double o = std::min(interval.end, end) - std::max(interval.start, start);
        if (!(o > 0))
            continue;
        // A deduced speaker counts for half: the reader guessed rather than saw.
        scores[interval.participant] += interval.inferred ? o / 2 : o;
        if (!interval.inferred)
            heardDirectly.insert(interval.participant);
    }
    if (scores.empty())
        return std::nullopt;
    std::vector<std::pair<std::string, double>> order = ranked(scores);
    const auto& [top, topScore] = order.front();
    // Overlapping intervals of one participant can add up to more than the window, so the score is
    // capped at its length.
    double score = std::min(length, topScore);
    double second = order.size() > 1 ? order[1].second : 0;
    // In a window of 2 s, 1.5 s shown directly for the leader against 0.2 s is a clear answer.
    // Against 0.5 s the leader still has twice as much and is returned, but 0.5 exceeds the 0.3
    // allowed for a clear one.
    if (!(score >= 0.4 * length && score >= 2 * second))
        return std::nullopt;
    bool clear =
        heardDirectly.contains(top) && score >= 0.7 * length && second <= 0.15 * length && length >= 1.0;
    return WindowAnswer{top, score, clear};
}

std::optional<SpeakerActivity::Participant> selfParticipant(const SpeakerActivity& activity,
                                                            const std::vector<Span>& ownSpeech,
                                                            const std::vector<Span>& otherSpeech) {
    struct Tally {
        double length = 0, own = 0, other = 0, muted = 0;
    };
    // Merging first keeps time covered by two overlapping spans from being counted twice in the
    // tallies.
    std::vector<Span> own = mergedSpans(ownSpeech);
    std::vector<Span> other = mergedSpans(otherSpeech);
    const std::vector<Span> noSpans;
    // Without a record of muting the tally stays 0 and the mute condition holds for everybody.
    const std::vector<Span>& muted = activity.selfMuted ? *activity.selfMuted : noSpans;

    std::map<std::string, Tally> tallies;
    for (const Interval& interval : activity.attributionIntervals()) {
        // Deduced intervals are left out of the length as well, so the shares below rest on direct
        // sightings alone.
        if (interval.inferred)
            continue;
        Tally& tally = tallies[interval.participant];
        tally.length += interval.end - interval.start;
        tally.own += overlap(interval, own);
        tally.other += overlap(interval, other);
        tally.muted += overlap(interval, muted);
    }
    std::optional<std::string> found;
    for (const auto& [id, tally] : tallies) {
        // A participant shown for 20 s needs at least 12 s over the user's own speech, at most 4 s
        // over the speech of others and at most 2 s while the user was muted. The floor of 10 s
        // keeps a short coincidence from passing.
        bool passes = tally.own >= 10 && tally.own >= 0.6 * tally.length &&
                      tally.other <= 0.2 * tally.length && tally.muted <= 0.1 * tally.length;
        if (!passes)
            continue;
        // Two who both speak over the user cannot be told apart.
        if (found)
            return std::nullopt;
        found = id;
    }
    if (!found)
        return std::nullopt;
    for (const SpeakerActivity::Participant& participant : activity.participants) {
        if (participant.id == *found)
            return participant;
    }
    // The intervals may name an id that the participant list doesn't hold; that gives no answer.
    return std::nullopt;
}

// The steps depend on their order: votes are counted on the lines' first voices, moves are chosen
// before new voices are made, and the clean-up comes last because only then is it known which
// voices still speak.
Summary attribute(const SpeakerActivity& activity, TranscriptDocument& document) {
    const std::vector<Interval> intervals = activity.attributionIntervals();
    const std::map<std::string, std::string> names = activity.participantNames();
    std::vector<Utterance>& lines = document.utterances;
    Summary summary;

    // Evidence per remote final line.
    std::set<SpeakerID> voices;
    std::map<SpeakerID, double> seenSeconds;
    std::vector<LineVerdict> verdicts;
    double remoteSeconds = 0;
    double secondsInView = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Utterance& line = lines[i];
        if (!isRemoteFinal(line))
            continue;
        // Noted before the length check, so a voice whose lines have no length still counts among
        // the voices.
        if (line.speaker)
            voices.insert(*line.speaker);
        double length = line.end - line.start;
        if (!(length > 0))
            continue;
        double inView = activity.secondsInView(line.start, line.end);
        remoteSeconds += length;
        secondsInView += inView;
        // Counts lines that get no answer as well, so a voice seen for long but seldom attributed
        // needs more votes later.
        if (line.speaker)
            seenSeconds[*line.speaker] += inView;
        auto answer = speakerInWindow(intervals, line.start, line.end, inView);
        if (!answer)
            continue;
        bool clear = answer->clear;
        // Only lines without a voice get this second chance; for the others an unclear verdict
        // remains just a vote.
        if (!line.speaker && !clear)
            clear = passesRecheck(intervals, *answer, line.start, line.end);
        verdicts.push_back(LineVerdict{i, Evidence{answer->participant, answer->score, clear}});
    }
    summary.voices = static_cast<std::int64_t>(voices.size());
    summary.seenShare = remoteSeconds > 0 ? secondsInView / remoteSeconds : 0;

    // Votes, clear or not.
    std::map<SpeakerID, std::unordered_map<std::string, double>> votes;
    for (const LineVerdict& verdict : verdicts) {
        // Lines without a voice have nothing to vote for; their verdicts serve only for moving
        // them.
        if (const auto& voice = lines[verdict.index].speaker)
            votes[*voice][verdict.evidence.participant] += verdict.evidence.weight;
    }

    // A voice takes the name of a participant who accounts for most of its votes, with enough of them.
    std::map<SpeakerID, std::string> assignments;
    std::map<SpeakerID, std::pair<double, double>> noted; // evidence and share
    for (const auto& [voice, byParticipant] : votes) {
        double total = 0;
        for (const auto& [participant, seconds] : byParticipant)
            total += seconds;
        std::vector<std::pair<std::string, double>> order = ranked(byParticipant);
        const auto& [top, topVotes] = order.front();
        // The votes must reach 1.5 s and also a fifth of the time the voice was in view. With 30 s
        // in view that is 6 s: votes of 5 and 2 pass, since 7 reaches 6, and 5 reaches both 4.2
        // and 4.
        double seenNeed = 0.2 * seenSeconds[voice];
        bool named = names.contains(top) && total >= 1.5 && (seenNeed < 1.5 || total >= seenNeed) &&
                     topVotes >= 0.6 * total && (order.size() < 2 || topVotes >= 2 * order[1].second);
        if (!named)
            continue;
        assignments[voice] = top;
        noted[voice] = {topVotes, topVotes / total};
    }

    // One voice owns each participant: the one with most votes for it, the first identifier on a tie.
    std::map<std::string, SpeakerID> owners;
    for (const auto& [voice, participant] : assignments) {
        auto owner = owners.find(participant);
        if (owner == owners.end())
            owners.emplace(participant, voice);
        else if (votes[voice][participant] > votes[owner->second][participant])
            owner->second = voice;
    }

    // Taken before any line or entry changes, then counted up for each added voice.
    std::int64_t nextNumber = nextVoiceNumber(document);
    std::int64_t nextColor = document.nextColorIndex();

    // The pointers stay valid because verdicts no longer grows after this point.
    std::vector<const LineVerdict*> toMove;
    for (const LineVerdict& verdict : verdicts) {
        if (shouldMoveLine(lines[verdict.index], verdict.evidence, names, assignments))
            toMove.push_back(&verdict);
    }

    // A participant shown clearly in enough lines that no voice owns gets a voice of its own.
    std::map<std::string, std::pair<double, int>> unowned; // weight and lines by participant
    for (const LineVerdict* verdict : toMove) {
        auto& [weight, count] = unowned[verdict->evidence.participant];
        weight += verdict->evidence.weight;
        count += 1;
    }
    for (const auto& [participant, found] : unowned) {
        auto name = names.find(participant);
        // One long line isn't enough: it takes two lines and a total weight of 5. Below that the
        // participant gets no owner, and the lines stay where they are.
        if (owners.contains(participant) || found.first < 5 || found.second < 2 || name == names.end())
            continue;
        SpeakerID voice = SpeakerID::cluster(nextNumber);
        document.speakers[voice.rawValue] = SpeakerInfo{name->second, nextColor, std::nullopt,
                                                        participantApp(activity, participant), std::nullopt};
        // Registering the new voice as owner is what makes the move below hand it the lines.
        owners.emplace(participant, voice);
        ++nextNumber;
        ++nextColor;
        ++summary.addedVoices;
    }

    // Measured before the move, so that movedOut is set against all the time the voice had at
    // first.
    std::map<SpeakerID, double> voiceSeconds;
    for (const Utterance& line : lines) {
        if (isRemoteFinal(line) && line.speaker)
            voiceSeconds[*line.speaker] += std::max(0.0, line.end - line.start);
    }

    std::map<SpeakerID, double> movedOut;
    for (const LineVerdict* verdict : toMove) {
        Utterance& line = lines[verdict->index];
        auto owner = owners.find(verdict->evidence.participant);
        // A participant without an owner has no voice to take the line.
        if (owner == owners.end() || line.speaker == owner->second)
            continue;
        if (line.speaker)
            movedOut[*line.speaker] += std::max(0.0, line.end - line.start);
        line.speaker = owner->second;
        ++summary.movedLines;
    }

    for (const auto& [voice, participant] : assignments) {
        auto name = names.find(participant);
        if (name == names.end())
            continue;
        std::optional<SpeakerInfo> present = document.speakerInfo(voice);
        // Replaces the whole entry, keeping only the colour and fromCalendar of one already
        // present.
        document.speakers[voice.rawValue] = SpeakerInfo{
            name->second, present ? present->colorIndex : nextColor, std::nullopt,
            participantApp(activity, participant), present ? present->fromCalendar : std::nullopt};
        auto [evidence, share] = noted.at(voice);
        double seconds = voiceSeconds[voice];
        // A voice whose lines have no length reports 0 moved out instead of dividing by zero.
        summary.namings[voice] = Naming{evidence, share, seconds > 0 ? movedOut[voice] / seconds : 0};
    }
    summary.namedVoices = static_cast<std::int64_t>(assignments.size());

    // A voice whose lines all went elsewhere is no longer anybody.
    std::unordered_set<SpeakerID> speaking;
    for (const Utterance& line : lines) {
        if (line.speaker)
            speaking.insert(*line.speaker);
    }
    for (const SpeakerID& voice : voices) {
        if (!speaking.contains(voice))
            document.speakers.erase(voice.rawValue);
    }
    return summary;
}

// Returns the spans sorted by start, with no two overlapping or touching.
std::vector<Span> mergedSpans(std::vector<Span> spans) {
    // Drops empty and reversed spans, and those with NaN, which would break the ordering that the
    // sort relies on.
    std::erase_if(spans, [](const Span& span) { return !(span.start < span.end); });
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<Span> merged;
    for (const Span& span : spans) {
        if (!merged.empty() && span.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, span.end);
        else
            merged.push_back(span);
    }
    return merged;
}

} // namespace corvanel::MeetingAppAttribution
