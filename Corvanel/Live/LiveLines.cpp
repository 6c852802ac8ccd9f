#include "Corvanel/Live/LiveLines.h"

#include <algorithm>
#include <numeric>

namespace corvanel {

LiveLines::LiveLines(const std::vector<Utterance>& lines, std::size_t first, const LiveSpeakers& speakers) {
    document.setSpeaker(SpeakerInfo{"You", 0}, SpeakerID::you());
    for (const Utterance& line : lines) {
        auto speaker = speakers.find(line.id);
        if (speaker == speakers.end() || speakerIDs.count(speaker->second.id))
            continue;
        const std::string id = "live-" + speaker->second.id;
        speakerIDs.emplace(speaker->second.id, id);
        document.setSpeaker(SpeakerInfo{speaker->second.name, static_cast<std::int64_t>(speakerIDs.size())}, SpeakerID{id});
    }
    const auto from = lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size()));
    document.utterances = resolveSpeakers(std::vector<Utterance>(from, lines.end()), speakers, speakerIDs, lastRemote);
}

std::vector<Utterance> LiveLines::resolveSpeakers(std::vector<Utterance> lines, const LiveSpeakers& speakers,
                                                  const std::map<std::string, std::string>& speakerIDs,
                                                  std::optional<Remote>& lastRemote) {
    std::vector<std::size_t> byStart(lines.size());
    std::iota(byStart.begin(), byStart.end(), 0);
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](std::size_t a, std::size_t b) { return lines[a].start < lines[b].start; });
    for (std::size_t index : byStart) {
        Utterance& line = lines[index];
        const bool isRemote = line.source == AudioSource::system;
        auto live = speakers.find(line.id);
        auto mapped = live == speakers.end() ? speakerIDs.end() : speakerIDs.find(live->second.id);
        if (mapped != speakerIDs.end())
            line.speaker = SpeakerID{mapped->second};
        else if (isRemote && lastRemote && line.start - lastRemote->end <= continuation)
            line.speaker = lastRemote->speaker;
        if (isRemote && line.speaker)
            lastRemote = Remote{*line.speaker, line.end};
        else if (isRemote)
            lastRemote.reset();
    }
    return lines;
}

} // namespace corvanel
