/*
 * Keeps one layout and remakes it when any part of the key differs; the returned reference then
 * shows the new layout, so don't hold it.
 */
#include "Corvanel/Reader/TimelineLayoutCache.h"

namespace corvanel {

const TimelineLayout& TimelineLayoutCache::layout(const TranscriptPresentation& presentation, double width,
                                                  double height, double duration) {
    Key key{presentation.id, width, height, duration};
    if (!key_ || !(*key_ == key) || !layout_) {
        layout_ = TimelineLayout::make(presentation, width, height, duration);
        key_ = key;
    }
    return *layout_;
}

} // namespace corvanel
