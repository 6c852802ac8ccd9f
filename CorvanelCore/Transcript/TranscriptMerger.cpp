/*
 * Merges a call's microphone and system lines by passing them through a fixed chain.
 * renumberedDocument cleans both lists, drops microphone lines that echo the cleaned system lines,
 * gives system lines their speakers, sorts everything together and only then numbers the speakers,
 * because numbers follow the sorted order. liveDocument runs the same chain without segments and
 * writes speakers from its labels afterwards. someoneSpoke stands outside the chain and shares
 * only its cleaning step.
 */
#include "CorvanelCore/Transcript/TranscriptMerger.h"

#include "CorvanelCore/Transcript/EchoReference.h"
#include "CorvanelCore/Transcript/TranscriptText.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <string_view>

namespace corvanel::TranscriptMerger {

namespace {

using platform::UnicodeText;

// False for empty text and for bare punctuation such as "...". The loop ends only because
// nextCodePoint moves the offset forward.
bool holdsLetterOrNumber(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        char32_t c = UnicodeText::nextCodePoint(text, offset);
        if (UnicodeText::isAlphabetic(c) || UnicodeText::isNumeric(c))
            return true;
    }
    return false;
}

std::vector<Utterance> ordered(std::vector<Utterance> microphone, const std::vector<Utterance>& system) {
    microphone.insert(microphone.end(), system.begin(), system.end());
    return TranscriptDocument(std::move(microphone), {}, std::nullopt).sortedUtterances();
}

} // namespace

std::vector<Utterance> cleaned(const std::vector<Utterance>& lines) {
    std::vector<Utterance> kept;
    kept.reserve(lines.size());
    for (const Utterance& line : lines) {
        // The tests below run on the cleaned text, so a line is judged by what would be kept. The
        // copy carries its id, times and speaker over unchanged.
        std::string text = TranscriptText::cleaned(line.text);
        if (!holdsLetterOrNumber(text) || TranscriptText::isKnownHallucination(text) ||
            TranscriptText::isNonSpeechAnnotation(text))
            continue;
        Utterance copy = line;
        copy.text = std::move(text);
        kept.push_back(std::move(copy));
    }
    return kept;
}

bool someoneSpoke(const std::vector<Utterance>& on) {
    std::size_t kept = 0;
    double duration = 0;
    for (const Utterance& line : cleaned(on)) {
        if (TranscriptText::isCommonHallucination(line.text))
            continue;
        ++kept;
        duration += line.end - line.start;
    }
    // Three lines are enough however short they are. One or two must last 15 seconds together, so
    // lines of 8 s and 7 s pass and a single line of 14 s does not.
    if (kept >= 3)
        return true;
    if (kept == 0)
        return false;
    return duration >= 15.0;
}

std::vector<Utterance> removeEchoes(const std::vector<Utterance>& microphone, const std::vector<Utterance>& system) {
    EchoReference reference = EchoReference::build(system);
    std::vector<Utterance> kept;
    kept.reserve(microphone.size());
    for (const Utterance& line : microphone)
        if (!reference.isEcho(line))
            kept.push_back(line);
    return kept;
}

std::optional<SpeakerID> speakerForSystemLine(const Utterance& line, const std::vector<SpeakerSegment>& segments) {
    std::map<SpeakerID, double> totals;
    for (const SpeakerSegment& segment : segments) {
        // Zero or negative when the two ranges do not meet. For a line at 10 to 20 s, segments A
        // 8-13, B 13-17 and A 18-25 share 3, 4 and 2 s, so A wins with 5 against 4.
        double shared = std::min(segment.end, line.end) - std::max(segment.start, line.start);
        if (shared > 0)
            totals[segment.speaker] += shared;
    }
    // The map walks identifiers in text order, so the first of equal totals is the one that sorts first.
    const std::pair<const SpeakerID, double>* first = nullptr;
    const std::pair<const SpeakerID, double>* second = nullptr;
    for (const auto& entry : totals) {
        // Replacing the leader takes strictly more, so an equal total lands in second place, where
        // the check after the loop finds the tie.
        if (!first || entry.second > first->second) {
            second = first;
            first = &entry;
        } else if (!second || entry.second > second->second) {
            second = &entry;
        }
    }
    if (!first)
        return std::nullopt;
    if (second && !(first->second > second->second))
        return std::nullopt;
    return first->first;
}

std::vector<Utterance> assignSpeakers(const std::vector<Utterance>& to, const std::vector<SpeakerSegment>& segments) {
    // Any speaker a system line arrived with is overwritten, with none when the segments give no
    // clear voice, so an empty segment list leaves every system line without a speaker.
    std::vector<Utterance> lines = to;
    for (Utterance& line : lines)
        if (line.source == AudioSource::system)
            line.speaker = speakerForSystemLine(line, segments);
    return lines;
}

Renumbered renumbered(const std::vector<Utterance>& lines, const Renumbering& keeping) {
    Renumbered result;
    result.renumbering = keeping;
    std::vector<Utterance> renamed = lines;
    for (Utterance& line : renamed) {
        if (!line.speaker || *line.speaker == SpeakerID::you())
            continue;
        auto found = result.renumbering.find(*line.speaker);
        if (found == result.renumbering.end()) {
            // The next number comes from the map's size, so `keeping` must already hold the
            // numbers 1 to its size: with two entries the next voice becomes cluster 3, while a
            // gap could hand out a number twice.
            SpeakerID next = SpeakerID::cluster(static_cast<std::int64_t>(result.renumbering.size()) + 1);
            found = result.renumbering.emplace(*line.speaker, next).first;
        }
        line.speaker = found->second;
    }

    std::map<std::string, SpeakerInfo> speakers;
    speakers.emplace(SpeakerID::you().rawValue, SpeakerInfo{"You", 0});
    std::int64_t colorIndex = 1;
    for (const Utterance& line : renamed) {
        if (!line.speaker || speakers.count(line.speaker->rawValue))
            continue;
        speakers.emplace(line.speaker->rawValue, SpeakerInfo{"Speaker " + line.speaker->ordinal(), colorIndex++});
    }
    result.document = TranscriptDocument(std::move(renamed), std::move(speakers), UUID::random());
    return result;
}

Renumbered renumberedDocument(const std::vector<Utterance>& microphone, const std::vector<Utterance>& system,
                              const std::vector<SpeakerSegment>& segments) {
    std::vector<Utterance> systemLines = cleaned(system);
    std::vector<Utterance> microphoneLines = removeEchoes(cleaned(microphone), systemLines);
    return renumbered(ordered(std::move(microphoneLines), assignSpeakers(systemLines, segments)), {});
}

TranscriptDocument document(const std::vector<Utterance>& microphone, const std::vector<Utterance>& system,
                            const std::vector<SpeakerSegment>& segments) {
    return renumberedDocument(microphone, system, segments).document;
}

TranscriptDocument liveDocument(const std::vector<Utterance>& microphone, const std::vector<Utterance>& system,
                                const LiveVoices& labels) {
    TranscriptDocument merged = renumberedDocument(microphone, system, {}).document;
    std::map<std::string, SpeakerID> voices;
    for (Utterance& line : merged.utterances) {
        auto label = labels.find(line.id);
        if (label == labels.end())
            continue;
        auto voice = voices.find(label->second.key);
        // The first line of a key creates its speaker, so a later label with the same key but
        // another name leaves the first name in place. The size is read after the insertion, which
        // gives the first voice colour 1.
        if (voice == voices.end()) {
            SpeakerID id{"live-" + label->second.key};
            voice = voices.emplace(label->second.key, id).first;
            merged.setSpeaker(SpeakerInfo{label->second.name, static_cast<std::int64_t>(voices.size())}, id);
        }
        line.speaker = voice->second;
    }
    return merged;
}

} // namespace corvanel::TranscriptMerger
