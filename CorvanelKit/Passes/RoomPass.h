#pragma once

#include <optional>
#include <string>

// The final pass of a recording made in a room, and of a call in which nobody spoke on the system track:
// the steps it reports. The call pass hands such recordings over and passes these reports on as its own.
namespace corvanel::RoomPass {

struct Step {
    enum class Kind { preparingModel, identifyingSpeakers, readingAudio, transcribing, preparingPlayback };
    Kind kind = Kind::readingAudio;
    // For `preparingModel` and `identifyingSpeakers`: that model is being downloaded.
    bool downloading = false;

    static Step preparingModel(bool downloading) { return {Kind::preparingModel, downloading}; }
    static Step identifyingSpeakers(bool downloading) { return {Kind::identifyingSpeakers, downloading}; }
    static Step of(Kind kind) { return {kind, false}; }
    bool operator==(const Step&) const = default;
};

struct Progress {
    Step step;
    std::optional<double> fraction;
    std::optional<std::string> preview;
    bool operator==(const Progress&) const = default;
};

} // namespace corvanel::RoomPass
