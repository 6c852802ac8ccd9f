#include "CorvanelKit/Passes/RoomPass.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/Transcript/TranscriptMerger.h"
#include "CorvanelKit/Diarization/RoomAttribution.h"
#include "CorvanelKit/Diarization/VoiceActivity.h"
#include "CorvanelKit/Passes/RoomPassSpeakerModels.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <set>
#include <utility>

namespace corvanel::RoomPass {

namespace {

constexpr double longestFirstWord = 0.4;
constexpr double attributionRate = 16000;

// A first word that the aligner stretched back into the silence before it would give the line's opening to
// whoever spoke there.
Words withShortFirstWords(const Words& words) {
    Words copy = words;
    for (auto& [line, list] : copy)
        if (!list.empty() && list.front().end - list.front().start > longestFirstWord)
            list.front().start = list.front().end - longestFirstWord;
    return copy;
}

// The integer after the last hyphen; 0 when it is none.
long long ordinalValue(const SpeakerID& speaker) {
    const std::string text = speaker.ordinal();
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::vector<SpeakerID> inOrdinalOrder(const VoiceprintMap& voiceprints) {
    std::vector<SpeakerID> speakers;
    for (const auto& [speaker, print] : voiceprints)
        speakers.push_back(speaker);
    std::stable_sort(speakers.begin(), speakers.end(),
                     [](const SpeakerID& a, const SpeakerID& b) { return ordinalValue(a) < ordinalValue(b); });
    return speakers;
}

bool holdsFinalLineWithoutSpeaker(const TranscriptDocument& document) {
    return std::any_of(document.utterances.begin(), document.utterances.end(),
                       [](const Utterance& line) { return line.isFinal && !line.speaker; });
}

} // namespace

Attribution attribute(const std::vector<Utterance>& utterances, const Words& words, std::span<const float> samples,
                      double offset, int lanes, double windowStep, const std::function<void(double)>& progress,
                      const SpeakerModels& models, std::stop_token stop) {
    const Words table = withShortFirstWords(words);
    const WindowDiarizer diarizer(models.diarizer);

    std::vector<SpeakerSegment> segments;
    VoiceprintMap diarized;
    if (!utterances.empty()) {
        try {
            WindowDiarizer::Diarization diarization = diarizer.diarization(samples, std::nullopt, stop);
            for (SpeakerSegment& segment : diarization.segments) {
                segment.start += offset;
                segment.end += offset;
            }
            segments = std::move(diarization.segments);
            diarized = std::move(diarization.voiceprints);
        } catch (const CancellationError&) {
            throw CancellationError();
        } catch (const std::exception& error) {
            FileLog::write(std::string("room: speaker identification failed: ") + error.what());
        }
        checkCancellation(stop);
    }

    TranscriptMerger::Renumbered merged = TranscriptMerger::renumberedDocument({}, utterances, segments);
    TranscriptDocument document = std::move(merged.document);
    TranscriptMerger::Renumbering speakers = std::move(merged.renumbering);
    const std::size_t lineOwners = speakers.size();
    // Voices that own no line follow the owners, so a line room attribution gives them keeps its voiceprint.
    for (const SpeakerID& voice : inOrdinalOrder(diarized))
        if (!speakers.count(voice))
            speakers.emplace(voice, SpeakerID::cluster(std::int64_t(speakers.size()) + 1));
    VoiceprintMap voices;
    for (const auto& [voice, print] : diarized)
        voices.emplace(speakers.at(voice), print);
    if (lineOwners < voices.size())
        FileLog::write("room: " + std::to_string(voices.size()) + " voices told apart, " +
                       std::to_string(voices.size() - lineOwners) + " with no line of their own");

    std::shared_ptr<WindowDiarizer::Embedder> embedder;
    if (!voices.empty()) {
        try {
            embedder = models.diarizer->embedder();
        } catch (const std::exception&) {
            // Lines are then given by the segments and the only-voice rule alone.
        }
    }
    const RoomAttribution::Embed embed = [&](double start, double end) -> std::optional<std::vector<float>> {
        if (!embedder)
            return std::nullopt;
        const auto lower = std::max<long long>(std::llround((start - offset) * attributionRate), 0);
        const auto upper = std::min<long long>(std::llround((end - offset) * attributionRate), (long long)samples.size());
        if (lower >= upper)
            return std::nullopt;
        try {
            return embedder->embedding(samples.subspan(std::size_t(lower), std::size_t(upper - lower)), stop);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };

    if (!voices.empty() && holdsFinalLineWithoutSpeaker(document)) {
        const RoomAttribution::Summary summary = RoomAttribution::apply(document, voices, embed);
        FileLog::write("room: lines no voice was told for — " + std::to_string(summary.byTheirVoice) +
                       " told by their own voice, " + std::to_string(summary.toTheOnlyVoice) +
                       " given the only voice, " + std::to_string(summary.left) + " left to no one");
    }
    checkCancellation(stop);

    const TranscriptDocument byLine = document;
    std::vector<WordAttribution::Piece> pieces;
    if (voices.size() >= 2 && !table.empty()) {
        std::optional<VoiceActivity> activity;
        try {
            activity = diarizer.voiceActivity(samples, voices, lanes, windowStep, progress, stop);
        } catch (const CancellationError&) {
            throw CancellationError();
        } catch (const std::exception& error) {
            FileLog::write(std::string("room: telling words apart failed: ") + error.what());
        }
        if (activity) {
            WordAttribution::Split split =
                WordAttribution::split(document, table, [&](double start, double end) {
                    return activity->speaker(start - offset, end - offset);
                });
            document = std::move(split.document);
            pieces = std::move(split.pieces);

            std::map<UUID, std::pair<double, double>> spans;
            for (const WordAttribution::Piece& piece : pieces) {
                const auto found = table.find(piece.line);
                if (found == table.end() || piece.words.lowerBound >= piece.words.upperBound ||
                    piece.words.upperBound > found->second.size())
                    continue;
                const double start = found->second[piece.words.lowerBound].start;
                spans[piece.utterance] = {start, std::max(start, found->second[piece.words.upperBound - 1].end)};
            }
            const RoomAttribution::Speech speech = [&](const Utterance& line) {
                const auto span = spans.find(line.id);
                return span != spans.end() ? span->second : std::pair{line.start, line.end};
            };
            const RoomAttribution::Turns turns = RoomAttribution::checkTurns(document, byLine, voices, speech, embed);

            std::map<UUID, int> piecesOfLine;
            for (const WordAttribution::Piece& piece : pieces)
                ++piecesOfLine[piece.line];
            const auto splitLines = std::count_if(piecesOfLine.begin(), piecesOfLine.end(),
                                                  [](const auto& entry) { return entry.second > 1; });
            FileLog::write("room: words told apart — " + std::to_string(splitLines) +
                           " lines split where the speaker changes; " + std::to_string(turns.heard) +
                           " next to a change heard again, " + std::to_string(turns.moved) + " moved");
        }
    }

    TranscriptMerger::Renumbered numbered = TranscriptMerger::renumbered(document.utterances, {});
    Attribution result;
    result.document = std::move(numbered.document);
    for (const auto& [voice, print] : voices)
        if (const auto renamed = numbered.renumbering.find(voice); renamed != numbered.renumbering.end())
            result.voiceprints.emplace(renamed->second, print);
    result.byLine = TranscriptMerger::renumbered(byLine.utterances, numbered.renumbering).document;
    result.pieces = std::move(pieces);
    return result;
}

} // namespace corvanel::RoomPass
