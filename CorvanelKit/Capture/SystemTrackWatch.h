#pragma once

#include "CorvanelCore/Model/AudioSource.h"

#include <optional>

namespace corvanel {

// Notices, in session seconds, when the system track stops receiving audio while the microphone track
// still does (more than 3 s past the system track's last end), and when it comes back: once each way per
// stall, however long it lasts. Before the first system chunk nothing is reported, so a recording without
// any system audio stays quiet here.
struct SystemTrackWatch {
    struct Change {
        enum class Kind { stalled, resumed };
        Kind kind = Kind::stalled;
        // stalled: the system track's last end, and how far the microphone has run past it.
        double at = 0;
        double forSeconds = 0;
        // resumed: the length of the stall.
        double after = 0;

        static Change stalled(double at, double forSeconds) { return {Kind::stalled, at, forSeconds, 0}; }
        static Change resumed(double after) { return {Kind::resumed, 0, 0, after}; }
        bool operator==(const Change&) const = default;
    };

    static constexpr double stallThreshold = 3.0;

    std::optional<double> microphoneEnd;
    std::optional<double> systemEnd;
    std::optional<double> stalledAt;

    std::optional<Change> note(AudioSource track, double end);
};

} // namespace corvanel
