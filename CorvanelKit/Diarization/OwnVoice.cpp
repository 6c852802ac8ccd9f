/*
 * Cuts the user's lines out of a track and decides which single voice, if any, prevails in the
 * result. `find` takes audio such as `clip` returns, has it diarized and averages each speaker's
 * segments into one voiceprint. It leaves the verdict to `finding`, which works on voiceprints and
 * seconds alone and so needs neither audio nor a diarizer. No state is kept between calls.
 */
#include "CorvanelKit/Diarization/OwnVoice.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace corvanel::OwnVoice {

namespace {

constexpr std::int64_t sampleRate = 16000;
constexpr std::int64_t shortestLine = sampleRate;
constexpr std::int64_t mostSamples = std::int64_t(clipLimit * sampleRate);
constexpr double shortestClip = 20.0;
constexpr float farEndDistance = 0.38f;
constexpr double leastSpeech = 20.0;
constexpr double leastShare = 0.8;

bool nearFarEnd(const Voiceprint& voice, const std::vector<Voiceprint>& otherEnd) {
    return std::any_of(otherEnd.begin(), otherEnd.end(), [&](const Voiceprint& far) {
        const std::optional<float> distance = voice.distance(far);
        // Voiceprints that give no distance count as not near, so such a voice stays a candidate.
        return distance && *distance <= farEndDistance;
    });
}

} // namespace

std::vector<float> clip(std::span<const float> samples, const std::vector<Range>& lines) {
    struct Piece {
        std::int64_t lo, hi;
    };
    const auto count = std::int64_t(samples.size());
    std::vector<Piece> pieces;
    for (const auto& [lower, upper] : lines) {
        // Truncation, as the lines' times are cut to whole samples; non-finite times give nothing.
        if (!(lower == lower) || !(upper == upper))
            continue;
        // Clamped while still a double, since converting an infinite or huge value to an integer
        // is undefined. A range of -0.5 to 2 s becomes samples 0 to 32000.
        const double from = std::clamp(lower * sampleRate, -1.0, double(count) + 1);
        const double to = std::clamp(upper * sampleRate, -1.0, double(count) + 1);
        const std::int64_t lo = std::max<std::int64_t>(0, std::int64_t(from));
        const std::int64_t hi = std::min<std::int64_t>(count, std::int64_t(to));
        // Measured after the cut to the track, so this also drops reversed ranges and lines mostly
        // past the end.
        if (hi - lo >= shortestLine)
            pieces.push_back({lo, hi});
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.hi - a.lo > b.hi - b.lo; });
    std::vector<Piece> taken;
    std::int64_t total = 0;
    for (const Piece& piece : pieces) {
        // Tested before a piece is added, and pieces stay whole, so the limit can be passed: lines
        // of 100, 70 and 60 s are all taken, 230 s in total.
        if (total >= mostSamples)
            break;
        taken.push_back(piece);
        total += piece.hi - piece.lo;
    }
    std::stable_sort(taken.begin(), taken.end(), [](const Piece& a, const Piece& b) { return a.lo < b.lo; });
    std::vector<float> result;
    result.reserve(std::size_t(total));
    for (const Piece& piece : taken)
        result.insert(result.end(), samples.begin() + piece.lo, samples.begin() + piece.hi);
    return result;
}

Finding find(std::span<const float> clip, const std::vector<Voiceprint>& otherEnd, const WindowDiarizer& diarizer,
             std::stop_token stop) {
    if (double(clip.size()) / double(sampleRate) < shortestClip)
        return {};
    const std::vector<WindowDiarizer::VoicedSegment> segments = diarizer.voicedSegments(clip, std::nullopt, stop);
    std::map<SpeakerID, std::vector<Voiceprint::Piece>> pieces;
    for (const WindowDiarizer::VoicedSegment& voiced : segments)
        pieces[voiced.segment.speaker].push_back({voiced.embedding, voiced.segment.end - voiced.segment.start});
    std::vector<Voiceprint> voices;
    // A speaker without an average is left out altogether, its seconds included.
    for (const auto& [speaker, list] : pieces)
        if (std::optional<Voiceprint> mean = Voiceprint::average(list, Voiceprint::currentModel))
            voices.push_back(std::move(*mean));
    return finding(std::move(voices), otherEnd);
}

Finding finding(std::vector<Voiceprint> voices, const std::vector<Voiceprint>& otherEnd) {
    std::stable_sort(voices.begin(), voices.end(),
                     [](const Voiceprint& a, const Voiceprint& b) { return a.speech > b.speech; });
    Finding result;
    double candidates = 0;
    // Points into `voices`, which must not change after the sort.
    const Voiceprint* first = nullptr;
    for (const Voiceprint& voice : voices) {
        result.voices.push_back(voice.speech);
        if (nearFarEnd(voice, otherEnd))
            continue;
        candidates += voice.speech;
        if (!first)
            first = &voice;
    }
    // The share is of the candidates' speech only: 40 s beside 8 s passes (0.83), beside 12 s
    // fails (0.77). The 20 s test comes first and keeps the divisor above zero.
    if (first && first->speech >= leastSpeech && first->speech / candidates >= leastShare) {
        result.voiceprint = *first;
        return result;
    }
    result.isEcho = !voices.empty() && nearFarEnd(voices.front(), otherEnd);
    return result;
}

} // namespace corvanel::OwnVoice
