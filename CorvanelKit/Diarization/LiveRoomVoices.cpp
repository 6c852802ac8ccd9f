#include "CorvanelKit/Diarization/LiveRoomVoices.h"

#include <cmath>
#include <exception>

namespace corvanel {

std::optional<LiveRoomVoices::Shown> LiveRoomVoices::shown(std::optional<std::int64_t> voice, bool isSomeoneElse,
                                                           const std::map<std::int64_t, std::string>& names,
                                                           const std::set<std::int64_t>& voices,
                                                           const std::set<std::int64_t>& someoneElsesVoices) {
    if (!voice)
        return isSomeoneElse ? std::optional(Shown::others()) : std::nullopt;
    if (const auto name = names.find(*voice); name != names.end())
        return name->second == RememberedVoice::yourName ? Shown::you() : Shown::named(*voice, name->second);
    if (voices.size() > 1 || someoneElsesVoices.count(*voice))
        return Shown::numbered(*voice);
    return std::nullopt;
}

LiveRoomVoices::LiveRoomVoices(std::vector<RememberedVoice> remembered, LiveVoiceIdentifier::EmbedderSource embedder,
                               ContinuousClock& clock)
    : identifier_(std::move(remembered), std::move(embedder), clock) {}

void LiveRoomVoices::hear(const AudioChunk& chunk) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<platform::PcmBuffer> converted;
    try {
        if (chunk.buffer)
            converted = heard_.converter.convert(chunk.buffer, heard_.format);
    } catch (const std::exception&) {
        return;
    }
    if (!converted || converted->format().commonFormat != platform::AudioFormat::SampleFormat::float32)
        return;
    const float* samples = converted->channelData(0);
    if (!samples)
        return;
    heard_.samples.insert(heard_.samples.end(), samples, samples + converted->frameLength());
    if (heard_.samples.size() > mostKept) {
        const std::size_t cut = heard_.samples.size() - keptAfterTrim;
        heard_.samples.erase(heard_.samples.begin(), heard_.samples.begin() + std::ptrdiff_t(cut));
        heard_.dropped += std::int64_t(cut);
    }
}

std::optional<LiveRoomVoices::Told> LiveRoomVoices::identify(double from, double to) {
    if (!(to - from >= shortestStretch))
        return std::nullopt;
    std::vector<float> stretch;
    {
        std::lock_guard lock(mutex_);
        const std::int64_t i = std::llround(from * sampleRate) - heard_.dropped;
        const std::int64_t j = std::llround(to * sampleRate) - heard_.dropped;
        // Earlier samples were dropped, later ones not heard yet.
        if (i < 0 || i >= j || j > std::int64_t(heard_.samples.size()))
            return std::nullopt;
        stretch.assign(heard_.samples.begin() + i, heard_.samples.begin() + j);
    }
    const auto answer = identifier_.identify(stretch, AudioSource::microphone, from, to);
    if (!answer)
        return std::nullopt;
    Told told{answer->voice, answer->isSomeoneElse, {}, answer->names};
    // The settled lines come ordered by start, then end.
    for (const auto& [line, voice] : answer->settled)
        told.settled.push_back({line.start, line.end, voice});
    return told;
}

std::string LiveRoomVoices::summary() const { return identifier_.summary(); }

} // namespace corvanel
