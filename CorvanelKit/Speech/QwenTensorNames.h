#pragma once

#include <cstdint>
#include <string>

namespace corvanel {

// The tensor names of the speech model by role and layer, apart from the loader that reads them. The
// published repositories name tensors as the original checkpoint does, some with its "thinker." prefix
// and some without; `prefix` is "" or "thinker.".
struct QwenTensorNames {
    std::string prefix;

    std::string audio(const std::string& role) const { return prefix + "audio_tower." + role; }
    std::string audioLayer(std::int64_t layer, const std::string& role) const {
        return prefix + "audio_tower.layers." + std::to_string(layer) + "." + role;
    }
    std::string text(const std::string& role) const { return prefix + "model." + role; }
    std::string textLayer(std::int64_t layer, const std::string& role) const {
        return prefix + "model.layers." + std::to_string(layer) + "." + role;
    }
    std::string outputHead() const { return prefix + "lm_head"; }

    static constexpr const char* audioLayers = "audio_tower.layers.";
    static constexpr const char* textLayers = "model.layers.";
};

} // namespace corvanel
