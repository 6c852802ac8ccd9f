#include "CorvanelKit/Diarization/RoomAttribution.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

namespace corvanel::RoomAttribution {

namespace {

constexpr double shortestEmbeddedLine = 0.5; // seconds worth embedding
constexpr float nearEnough = 0.6f;
constexpr float clearMargin = 0.15f;

using Candidates = std::vector<std::pair<SpeakerID, float>>;

VoiceprintMap voicesOf(const VoiceprintMap& voiceprints) {
    VoiceprintMap voices = voiceprints;
    voices.erase(SpeakerID::you());
    return voices;
}

Voiceprint probe(std::vector<float> embedding) {
    return Voiceprint{std::string(Voiceprint::currentModel), std::move(embedding), 0};
}

// The voices that can be compared with the probe, nearest first.
Candidates candidates(const VoiceprintMap& voices, const Voiceprint& probe) {
    Candidates list;
    for (const auto& [speaker, voiceprint] : voices)
        if (auto distance = voiceprint.distance(probe))
            list.emplace_back(speaker, *distance);
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return list;
}

std::optional<SpeakerID> answer(const Candidates& list) {
    if (list.empty() || !(list[0].second <= nearEnough))
        return std::nullopt;
    if (list.size() > 1 && !(list[1].second - list[0].second >= clearMargin))
        return std::nullopt;
    return list[0].first;
}

float distanceIn(const Candidates& list, const std::optional<SpeakerID>& speaker) {
    if (speaker)
        for (const auto& [candidate, distance] : list)
            if (candidate == *speaker)
                return distance;
    return std::numeric_limits<float>::infinity();
}

} // namespace

Summary apply(TranscriptDocument& to, const VoiceprintMap& voiceprints, const Embed& embed) {
    const VoiceprintMap voices = voicesOf(voiceprints);
    Summary summary;
    if (voices.empty())
        return summary;
    for (Utterance& line : to.utterances) {
        if (!line.isFinal || line.speaker)
            continue;
        std::optional<std::vector<float>> embedding;
        if (line.end - line.start >= shortestEmbeddedLine)
            embedding = embed(line.start, line.end);
        if (voices.size() == 1) {
            const auto& [only, voiceprint] = *voices.begin();
            std::optional<float> distance;
            if (embedding)
                distance = voiceprint.distance(probe(*embedding));
            if (distance && *distance > nearEnough) {
                ++summary.left;
            } else {
                line.speaker = only;
                ++summary.toTheOnlyVoice;
            }
            continue;
        }
        std::optional<SpeakerID> voice;
        if (embedding)
            voice = answer(candidates(voices, probe(std::move(*embedding))));
        if (voice) {
            line.speaker = voice;
            ++summary.byTheirVoice;
        } else {
            ++summary.left;
        }
    }
    return summary;
}

Turns checkTurns(TranscriptDocument& in, const TranscriptDocument& byLine, const VoiceprintMap& voiceprints,
                 const Speech& speech, const Embed& embed) {
    const VoiceprintMap voices = voicesOf(voiceprints);
    Turns turns;
    if (voices.size() < 2)
        return turns;

    std::map<UUID, std::optional<SpeakerID>> before;
    for (const Utterance& line : byLine.utterances)
        before.try_emplace(line.id, line.speaker);

    std::vector<std::size_t> turnLines;
    for (std::size_t i = 0; i < in.utterances.size(); ++i)
        if (in.utterances[i].isFinal && in.utterances[i].source == AudioSource::system)
            turnLines.push_back(i);

    // Which lines to hear is settled before any line moves.
    auto differs = [](const std::optional<SpeakerID>& neighbour, const std::optional<SpeakerID>& own) {
        return neighbour && neighbour != own;
    };
    std::vector<std::size_t> examined;
    for (std::size_t k = 0; k < turnLines.size(); ++k) {
        const Utterance& line = in.utterances[turnLines[k]];
        const bool afterChange = k > 0 && differs(in.utterances[turnLines[k - 1]].speaker, line.speaker);
        const bool beforeChange =
            k + 1 < turnLines.size() && differs(in.utterances[turnLines[k + 1]].speaker, line.speaker);
        const auto former = before.find(line.id);
        const bool changed = former != before.end() && former->second != line.speaker;
        if (afterChange || beforeChange || changed)
            examined.push_back(turnLines[k]);
    }

    for (std::size_t index : examined) {
        Utterance& line = in.utterances[index];
        const auto [lower, upper] = speech(line);
        if (!(upper - lower >= shortestEmbeddedLine))
            continue;
        std::optional<std::vector<float>> embedding = embed(lower, upper);
        if (!embedding)
            continue;
        ++turns.heard;
        const Candidates list = candidates(voices, probe(std::move(*embedding)));

        const auto former = before.find(line.id);
        if (former != before.end() && former->second && line.speaker != former->second) {
            if (distanceIn(list, former->second) < distanceIn(list, line.speaker)) {
                line.speaker = former->second;
                ++turns.moved;
                continue;
            }
        }
        if (auto voice = answer(list); voice && line.speaker != voice) {
            line.speaker = voice;
            ++turns.moved;
        }
    }
    return turns;
}

} // namespace corvanel::RoomAttribution
