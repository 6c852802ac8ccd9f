#pragma once

#include "CorvanelCore/Model/Meeting.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// What the controller and its pass queue see of the final pass of a meeting: the options it is run with,
// the progress it reports and the outcome it ends with. The pass itself sits behind the final-pass
// service of Services.h.
struct FinalPass {
    struct Step {
        enum class Kind {
            preparingModel,
            identifyingSpeakers,
            readingAudio,
            transcribingSystem,
            transcribingMicrophone,
            preparingPlayback,
        };
        Kind kind = Kind::readingAudio;
        // For `preparingModel` and `identifyingSpeakers`: that model is being downloaded.
        bool downloading = false;

        static Step preparingModel(bool downloading) { return {Kind::preparingModel, downloading}; }
        static Step identifyingSpeakers(bool downloading) { return {Kind::identifyingSpeakers, downloading}; }
        static Step of(Kind kind) { return {kind, false}; }
        bool operator==(const Step&) const = default;
    };

    // What the pass is going to do, known once it has looked at the recording.
    struct Plan {
        double microphoneSeconds = 0;
        double systemSeconds = 0;
        bool downloadsModel = false;
        bool mixesPlayback = false;
        bool tellsWordsApart = false;
        bool operator==(const Plan&) const = default;
    };

    struct Progress {
        Step step;
        std::optional<double> fraction; // 0...1 within the step
        std::optional<std::string> preview;
        std::optional<Plan> plan;
        bool operator==(const Progress&) const = default;
    };

    struct Options {
        bool recognizesVoices = true;
        bool leavesOutMutedMicrophone = true;
        // The live pipeline already left the muted microphone out.
        bool mutedMicrophoneLeftOut = false;
        std::vector<std::string> yourNames;
        bool operator==(const Options&) const = default;
    };

    struct Warning {
        // Speaker identification failed; the transcript was saved without it.
        std::string speakersNotIdentified;
        bool operator==(const Warning&) const = default;
    };

    struct Outcome {
        Meeting meeting;
        bool isRoom = false;
        std::vector<Warning> warnings;
        bool operator==(const Outcome&) const = default;
    };
};

} // namespace corvanel
