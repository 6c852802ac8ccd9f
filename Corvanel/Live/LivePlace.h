#pragma once

namespace corvanel {

// Where a scrolling transcript stands, as the scroll view's geometry gives it: how far its end lies below
// the visible area, how tall the content and the view are, and the content's insets. Two places taken one
// after the other tell a movement of the content alone (a scroll) from a resize or content that grew.
struct LivePlace {
    struct Insets {
        double top = 0;
        double left = 0;
        double bottom = 0;
        double right = 0;

        bool operator==(const Insets&) const = default;
    };

    // Points: max(contentHeight − viewHeight, 0) − the top inset − the vertical content offset.
    double distanceToEnd = 0;
    double contentHeight = 0;
    double viewHeight = 0;
    Insets insets;

    bool operator==(const LivePlace&) const = default;

    // `contentOffset` is the content's vertical offset in the view, 0 at the content's top edge.
    static LivePlace make(double contentHeight, double viewHeight, double contentOffset, Insets insets);

    // The view changed size or insets since `before`: whatever moved with it, the user did not move it.
    bool isResizeFrom(const LivePlace& before) const;
    // Only the offset changed since `before`, by more than `tolerance` points: a scroll.
    bool isScrollFrom(const LivePlace& before, double tolerance = 2) const;
};

} // namespace corvanel
