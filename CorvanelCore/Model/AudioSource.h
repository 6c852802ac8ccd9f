#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace corvanel {

// The recorded track of a line or a folder. Reading order puts the user's own track first.
enum class AudioSource { microphone, system };

inline constexpr std::array<AudioSource, 2> allAudioSources{AudioSource::microphone, AudioSource::system};

// The stored form: track folders, offset keys and JSON all use these texts.
constexpr std::string_view rawValue(AudioSource source) {
    return source == AudioSource::microphone ? "microphone" : "system";
}

constexpr std::optional<AudioSource> audioSourceFromRawValue(std::string_view text) {
    if (text == "microphone")
        return AudioSource::microphone;
    if (text == "system")
        return AudioSource::system;
    return std::nullopt;
}

} // namespace corvanel
