#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvanel {

// The geometry of the speaker timeline for one width, height and duration: the track bar, and the turns
// of speech gathered by the speaker's colour index (one group per index, in the order the indexes first
// occur), so that each group is drawn as one shape. Colours are not part of it. Every layout made has an
// id of its own, and two layouts are equal exactly when their ids are.
struct TimelineLayout {
    // A rounded rectangle, in points from the timeline's top left.
    struct Box {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        double radius = 0;

        bool operator==(const Box&) const = default;
    };
    struct Turns {
        std::optional<std::int64_t> colorIndex;
        std::vector<Box> boxes;
    };

    UUID id;
    Box track;
    std::vector<Turns> turns;

    // The height of the track and of every turn, in points.
    static constexpr double barHeight = 4;
    // The narrowest a turn is drawn.
    static constexpr double shortestTurn = 1.5;

    // The timeline's duration: the longer of the player's and the transcript's, and never 0.
    static double duration(double playerDuration, double presentationDuration);

    static TimelineLayout make(const TranscriptPresentation& presentation, double width, double height,
                               double duration);

    bool operator==(const TimelineLayout& other) const { return id == other.id; }
};

} // namespace corvanel
