#pragma once

#include "CorvanelKit/Echo/ResidualEchoModel.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel::EchoCanceller {

// The per-frame analysis of one offline run, from which the call pass decides line by line whether a
// microphone line is only the far side's echo. Times are seconds of microphone time.
struct EchoProfile {
    double frameDuration = 0.02;
    std::vector<float> microphone; // energy of each microphone frame as recorded; 0 where unrecorded
    std::vector<float> echo;       // energy of the subtracted echo estimate
    std::vector<float> residual;   // energy of the cleaned microphone; 0 where muted as residual echo
    ResidualEchoModel residualModel;
    float audibleFloor = 0;
    std::vector<float> speakers; // energy of the system track during each frame (by the track offset only)

    // The median over the line's audible frames of residual / (0.1 × floor + echo × ratio(echo)), with at
    // least 3 such frames (0 otherwise); +infinity for a profile without frames.
    float residualRatio(double start, double end) const;
    // The speakers played nothing from 0.5 s before the line to 0.5 s after it.
    bool speakerSilentAround(double start, double end) const;
    // More than 2 of the line's frames are above a fifth of the audible floor.
    bool microphoneHeard(double start, double end) const;
    // Someone in the room is heard: the ratio is at least 9, or the speakers were silent around the line
    // and the microphone heard something.
    bool personHeard(double start, double end) const;
    // A person is heard, and the line is not a stock phrase unless the ratio is at least 50.
    bool keepsLine(std::string_view text, double start, double end) const;

    // The line unchanged when it keeps, else the part of it where a person is heard (when that part is long
    // enough for its text and keeps), else nothing: the line is echo.
    std::optional<std::pair<double, double>> trimmedLine(std::string_view text, double start, double end) const;

    bool operator==(const EchoProfile&) const = default;

private:
    std::pair<std::size_t, std::size_t> frames(double start, double end) const;
    bool isHeard(std::size_t frame) const;
};

// A text's least plausible spoken duration: 0.12 s per CJK character plus 0.2 s per other word, at least
// 0.3 s.
double shortestLineDuration(std::string_view text);

} // namespace corvanel::EchoCanceller
