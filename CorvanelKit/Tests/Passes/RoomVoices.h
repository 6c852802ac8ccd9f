#pragma once

#include "CorvanelKit/Passes/RoomPassSpeakerModels.h"
#include "CorvanelKit/Tests/Diarization/ScriptedDiarizerModels.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel::test {

// A room track in which a sample's level says who speaks: voice A at 0.3, voice B at -0.3 (as loud, so the
// speech model hears both alike), silence at 0.
// The scripted segmenter hears in every frame the voice of its middle sample, and the scripted embedder
// answers a stretch with the share of each voice in it, so both diarizations and the embeddings of lines
// follow the track wherever they look.
inline constexpr float voiceA = 0.3f, voiceB = -0.3f;

struct Turn {
    double from, to; // seconds of the track
    float level;
};

inline std::vector<float> roomTrack(double seconds, const std::vector<Turn>& turns) {
    std::vector<float> samples(std::size_t(std::llround(seconds * 16000)), 0.0f);
    for (const Turn& t : turns)
        for (auto i = std::size_t(std::llround(t.from * 16000)); i < std::size_t(std::llround(t.to * 16000)) && i < samples.size(); ++i)
            samples[i] = t.level;
    return samples;
}

// 0 for A, 1 for B, none for silence (a tolerance for 16-bit files and resampling).
inline std::optional<std::size_t> voiceOf(float level) {
    if (std::abs(level - voiceA) < 0.05f)
        return 0;
    if (std::abs(level - voiceB) < 0.05f)
        return 1;
    return std::nullopt;
}

inline std::shared_ptr<ScriptedDiarizerModels> roomModels() {
    auto models = std::make_shared<ScriptedDiarizerModels>();
    models->segments = [](std::span<const float> chunk, int) {
        WindowDiarizer::Frames frames(589, std::vector<float>(3, 0.0f));
        for (std::size_t r = 0; r < frames.size(); ++r)
            if (const auto voice = voiceOf(chunk[std::min(chunk.size() - 1, r * 270 + 135)]))
                frames[r][*voice] = 0.9f;
        return std::vector<WindowDiarizer::Frames>{frames};
    };
    models->embed = [](std::span<const float> samples) -> std::optional<std::vector<float>> {
        std::vector<float> shares(8, 0.0f);
        for (float s : samples)
            if (const auto voice = voiceOf(s))
                shares[*voice] += 1;
        const float norm = std::hypot(shares[0], shares[1]);
        if (norm == 0)
            return std::nullopt;
        for (float& v : shares)
            v /= norm;
        return shares;
    };
    return models;
}

inline RoomPass::SpeakerModels speakerModels(std::shared_ptr<ScriptedDiarizerModels> models, bool onDisk = true) {
    return {std::move(models), [onDisk] { return onDisk; }};
}

} // namespace corvanel::test
