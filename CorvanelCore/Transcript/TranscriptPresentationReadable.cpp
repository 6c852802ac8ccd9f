#include "CorvanelCore/Transcript/EchoReference.h"
#include "CorvanelCore/Transcript/TranscriptMerger.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <algorithm>

namespace corvanel {

std::vector<Utterance> TranscriptPresentation::readableUtterances(const TranscriptDocument& of) {
    std::vector<Utterance> finals;
    for (Utterance& line : of.sortedUtterances())
        if (line.isFinal)
            finals.push_back(std::move(line));
    std::vector<Utterance> cleaned = TranscriptMerger::cleaned(finals);

    std::vector<Utterance> system;
    for (const Utterance& line : cleaned)
        if (line.source == AudioSource::system)
            system.push_back(line);
    EchoReference reference = EchoReference::build(system);
    std::vector<Utterance> kept;
    kept.reserve(cleaned.size());
    for (Utterance& line : cleaned)
        if (line.source != AudioSource::microphone || !reference.isEcho(line))
            kept.push_back(std::move(line));

    return fillSpeakerGaps(dropIsolatedStockPhrases(kept));
}

std::vector<Utterance> TranscriptPresentation::dropIsolatedStockPhrases(const std::vector<Utterance>& lines) {
    auto isStockPhrase = [](const Utterance& line) {
        return line.source == AudioSource::system && !line.speaker &&
               TranscriptText::stockPhrases().contains(TranscriptText::comparableText(line.text));
    };
    // A stock phrase near other speech was most likely said; alone in a long silence it was invented.
    auto hasNeighbour = [&lines](std::size_t index) {
        const Utterance& phrase = lines[index];
        for (std::size_t other = 0; other < lines.size(); ++other)
            if (other != index && lines[other].end > phrase.start - 30 && lines[other].start < phrase.end + 30)
                return true;
        return false;
    };
    std::vector<Utterance> kept;
    kept.reserve(lines.size());
    for (std::size_t index = 0; index < lines.size(); ++index)
        if (!isStockPhrase(lines[index]) || hasNeighbour(index))
            kept.push_back(lines[index]);
    return kept;
}

std::vector<Utterance> TranscriptPresentation::fillSpeakerGaps(const std::vector<Utterance>& lines) {
    std::vector<Utterance> filled = lines;
    std::vector<std::size_t> system;
    for (std::size_t index = 0; index < filled.size(); ++index)
        if (filled[index].source == AudioSource::system)
            system.push_back(index);

    // The nearest later system line with a speaker, as the lines came: filling only ever looks back at
    // lines it already filled.
    std::vector<std::optional<std::size_t>> nextSpoken(system.size());
    std::optional<std::size_t> next;
    for (std::size_t k = system.size(); k > 0; --k) {
        nextSpoken[k - 1] = next;
        if (filled[system[k - 1]].speaker)
            next = system[k - 1];
    }

    std::optional<std::size_t> previous;
    for (std::size_t k = 0; k < system.size(); ++k) {
        Utterance& line = filled[system[k]];
        if (!line.speaker && previous && nextSpoken[k]) {
            const Utterance& before = filled[*previous];
            const Utterance& after = filled[*nextSpoken[k]];
            double gapBefore = line.start - before.end;
            double gapAfter = after.start - line.end;
            if (before.speaker == after.speaker && std::min(gapBefore, gapAfter) <= 3.0 &&
                std::max(gapBefore, gapAfter) <= 15.0)
                line.speaker = before.speaker;
        }
        if (line.speaker)
            previous = system[k];
    }
    return filled;
}

} // namespace corvanel
