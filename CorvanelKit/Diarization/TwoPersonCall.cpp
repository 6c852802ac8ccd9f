/*
 * Gathers the speech time of each voice in the final system-audio lines, picks one main voice and
 * checks that the others may be taken for it. The document and voiceprints are written only after
 * the last check, so a new condition belongs before the loop that reassigns lines. Lines, names
 * and the removal of joined voices then follow in that order.
 */
#include "CorvanelKit/Diarization/TwoPersonCall.h"

#include <algorithm>
#include <map>

namespace corvanel::TwoPersonCall {

namespace {

constexpr double largeVoiceSeconds = 10.0;
constexpr float joinBelow = 0.75f;

} // namespace

std::optional<Summary> apply(TranscriptDocument& document, VoiceprintMap& voiceprints,
                             const std::optional<SpeakerActivity>& activity) {
    // A set, so a participant listed twice counts once. An activity that shows no other person
    // does not end the call here, but the voices must then prove themselves by distance.
    std::set<std::string> others;
    if (activity) {
        for (const SpeakerActivity::Participant& participant : activity->participants)
            if (!participant.isSelf)
                others.insert(participant.id);
        if (others.size() > 1)
            return std::nullopt;
    }

    const auto isCandidate = [](const Utterance& line) { return line.source == AudioSource::system && line.isFinal; };
    std::map<SpeakerID, double> seconds;
    for (const Utterance& line : document.utterances)
        if (isCandidate(line) && line.speaker)
            seconds[*line.speaker] += std::max(0.0, line.end - line.start);
    // A voiceprint can hold more speech than the lines show: 6 s of lines with a print of 12 s
    // make a large voice. Voices without a candidate line are not added.
    for (auto& [speaker, total] : seconds)
        if (const auto print = voiceprints.find(speaker); print != voiceprints.end())
            total = std::max(total, print->second.speech);

    std::optional<SpeakerID> main;
    // A lone voice is the main one at any length. Otherwise exactly one must reach 10 s: 40, 9 and
    // 3 s pass, 40 and 10 s do not. No voices at all end here too, so `main` is set from here on.
    if (seconds.size() == 1) {
        main = seconds.begin()->first;
    } else {
        int large = 0;
        for (const auto& [speaker, total] : seconds)
            if (total >= largeVoiceSeconds) {
                ++large;
                main = speaker;
            }
        if (large != 1)
            return std::nullopt;
    }

    std::set<SpeakerID> joined;
    for (const auto& [speaker, total] : seconds)
        if (speaker != *main)
            joined.insert(speaker);
    // Without the application's word that there is one other person, only voices that sound like the main
    // one are taken for it.
    const bool oneOtherShown = activity && others.size() == 1;
    if (!oneOtherShown && !joined.empty()) {
        const auto mainPrint = voiceprints.find(*main);
        if (mainPrint == voiceprints.end())
            return std::nullopt;
        // One voice without a measurable distance, or at 0.75 or more, stops the whole change, not
        // just its own join.
        for (const SpeakerID& small : joined) {
            const auto print = voiceprints.find(small);
            if (print == voiceprints.end())
                return std::nullopt;
            const std::optional<float> distance = print->second.distance(mainPrint->second);
            if (!distance || !(*distance < joinBelow))
                return std::nullopt;
        }
    }

    // Counted before the reassignment, after which these lines could not be told from the main
    // voice's own.
    std::int64_t count = 0;
    for (const Utterance& line : document.utterances)
        if (isCandidate(line) && (!line.speaker || joined.contains(*line.speaker)))
            ++count;
    if (count == 0)
        return std::nullopt;

    for (Utterance& line : document.utterances)
        if (isCandidate(line) && (!line.speaker || joined.contains(*line.speaker)))
            line.speaker = *main;

    const std::optional<SpeakerInfo> mainInfo = document.speakerInfo(*main);
    // A main voice without a meeting-application name takes the first one found among the joined
    // voices, but keeps its own colour and calendar flag if it has an entry.
    if (!mainInfo || !mainInfo->meetingApp) {
        // `joined` is ordered by identifier text.
        for (const SpeakerID& small : joined) {
            const std::optional<SpeakerInfo> info = document.speakerInfo(small);
            if (!info || !info->meetingApp)
                continue;
            SpeakerInfo named;
            named.name = info->name;
            named.meetingApp = info->meetingApp;
            named.colorIndex = mainInfo ? mainInfo->colorIndex : info->colorIndex;
            named.fromCalendar = mainInfo ? mainInfo->fromCalendar : info->fromCalendar;
            document.setSpeaker(named, *main);
            break;
        }
    }
    // Must come after the naming above, which still reads these entries.
    for (const SpeakerID& small : joined) {
        document.speakers.erase(small.rawValue);
        voiceprints.erase(small);
    }
    return Summary{*main, count, joined};
}

} // namespace corvanel::TwoPersonCall
