#pragma once

#include "Corvanel/Reader/TimelineLayout.h"

#include <optional>

namespace corvanel {

// The one timeline layout last made, kept while the presentation, the size and the duration stay the same:
// the timeline is drawn again at every change of playback, and the layout only changes with these.
class TimelineLayoutCache {
public:
    struct Key {
        UUID presentation;
        double width = 0;
        double height = 0;
        double duration = 0;

        bool operator==(const Key&) const = default;
    };

    const TimelineLayout& layout(const TranscriptPresentation& presentation, double width, double height,
                                 double duration);

private:
    std::optional<Key> key_;
    std::optional<TimelineLayout> layout_;
};

} // namespace corvanel
