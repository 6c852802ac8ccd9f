#include "Corvanel/Live/LivePlace.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

LivePlace LivePlace::make(double contentHeight, double viewHeight, double contentOffset, Insets insets) {
    return LivePlace{std::max(contentHeight - viewHeight, 0.0) - insets.top - contentOffset, contentHeight, viewHeight,
                     insets};
}

bool LivePlace::isResizeFrom(const LivePlace& before) const {
    return viewHeight != before.viewHeight || insets != before.insets;
}

bool LivePlace::isScrollFrom(const LivePlace& before, double tolerance) const {
    return contentHeight == before.contentHeight && !isResizeFrom(before) &&
           std::abs(distanceToEnd - before.distanceToEnd) > tolerance;
}

} // namespace corvanel
