#include "Corvanel/Playback/PlaybackError.h"

#include <utility>

namespace corvanel {

PlaybackError::PlaybackError(Code code, std::string reason)
    : Error(description(code)), code_(code), reason_(std::move(reason)) {}

const char* PlaybackError::description(Code code) {
    switch (code) {
    case Code::unreadable:
        return "The playback file is unreadable.";
    case Code::missingFile:
        return "The playback file is missing.";
    case Code::invalidAudio:
        return "The playback file contains no playable audio.";
    case Code::preparationFailed:
        return "The playback file could not be prepared for playback.";
    }
    return "The playback file could not be prepared for playback.";
}

} // namespace corvanel
