#include "CorvanelCore/Transcript/EchoReference.h"
#include "CorvanelCore/Transcript/TranscriptMerger.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

// The two last steps work on the list in place: a long transcript is not copied once more for each.
void dropIsolatedStockPhrasesIn(std::vector<Utterance>& lines) {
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
    std::vector<bool> dropped(lines.size(), false);
    for (std::size_t index = 0; index < lines.size(); ++index)
        dropped[index] = isStockPhrase(lines[index]) && !hasNeighbour(index);
    std::size_t kept = 0;
    for (std::size_t index = 0; index < lines.size(); ++index)
        if (!dropped[index]) {
            if (kept != index)
                lines[kept] = std::move(lines[index]);
            ++kept;
        }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(kept), lines.end());
}

void fillSpeakerGapsIn(std::vector<Utterance>& filled) {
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
}

} // namespace

std::vector<Utterance> TranscriptPresentation::readableUtterances(const TranscriptDocument& of) {
    std::vector<Utterance> finals;
    for (Utterance& line : of.sortedUtterances())
        if (line.isFinal)
            finals.push_back(std::move(line));
    std::vector<Utterance> cleaned = TranscriptMerger::cleaned(finals);

    // Only system lines within reach of some microphone line can be asked about, so only those are
    // fingerprinted: a line reaches a microphone line when it overlaps the 1.5 s window around it, which is
    // where the reference looks. Lines with times that do not compare are kept, to be judged as before.
    std::vector<std::pair<double, double>> windows; // microphone lines' starts and ends, by start
    for (const Utterance& line : cleaned)
        if (line.source == AudioSource::microphone)
            windows.emplace_back(line.start, std::max(line.start, line.end));
    std::stable_sort(windows.begin(), windows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool comparable = std::all_of(windows.begin(), windows.end(), [](const auto& window) {
        return !std::isnan(window.first) && !std::isnan(window.second);
    });
    std::vector<double> latestEnd(windows.size()); // the latest end among the windows up to each
    for (std::size_t i = 0; i < windows.size(); ++i)
        latestEnd[i] = i == 0 ? windows[i].second : std::max(latestEnd[i - 1], windows[i].second);
    auto withinReach = [&](const Utterance& line) {
        double start = line.start;
        double end = std::max(line.start, line.end);
        if (!comparable || std::isnan(start) || std::isnan(end))
            return true;
        // The windows that start early enough, and whether the latest of their ends comes late enough; a
        // millisecond of slack keeps every line the reference itself would find, whatever the rounding.
        auto reaching = std::upper_bound(windows.begin(), windows.end(), end + 1.501,
                                         [](double limit, const auto& window) { return limit <= window.first; });
        if (reaching == windows.begin())
            return false;
        return latestEnd[static_cast<std::size_t>(reaching - windows.begin()) - 1] + 1.501 > start;
    };
    std::vector<Utterance> system;
    for (const Utterance& line : cleaned)
        if (line.source == AudioSource::system && withinReach(line))
            system.push_back(line);
    EchoReference reference = EchoReference::build(system);
    std::vector<Utterance> kept;
    kept.reserve(cleaned.size());
    for (Utterance& line : cleaned)
        if (line.source != AudioSource::microphone || !reference.isEcho(line))
            kept.push_back(std::move(line));

    dropIsolatedStockPhrasesIn(kept);
    fillSpeakerGapsIn(kept);
    return kept;
}

std::vector<Utterance> TranscriptPresentation::dropIsolatedStockPhrases(const std::vector<Utterance>& lines) {
    std::vector<Utterance> kept = lines;
    dropIsolatedStockPhrasesIn(kept);
    return kept;
}

std::vector<Utterance> TranscriptPresentation::fillSpeakerGaps(const std::vector<Utterance>& lines) {
    std::vector<Utterance> filled = lines;
    fillSpeakerGapsIn(filled);
    return filled;
}

} // namespace corvanel
