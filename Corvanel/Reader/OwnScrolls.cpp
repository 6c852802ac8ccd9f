#include "Corvanel/Reader/OwnScrolls.h"

#include <algorithm>

namespace corvanel {

OwnScrolls::OwnScrolls(Clock now) : now_(std::move(now)), until_(now_()), animatesUntil_(until_) {}

void OwnScrolls::begin(double duration) {
    const auto now = now_();
    const auto length = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(duration));
    until_ = std::max(until_, now + length + settle);
    animatesUntil_ = std::max(animatesUntil_, now + length + animationSettle);
}

void OwnScrolls::extend() { until_ = std::max(until_, now_() + std::chrono::nanoseconds(settle)); }

bool OwnScrolls::isOwn() const {
    const auto now = now_();
    if (now < until_)
        return true;
    return phase == Phase::animating && now < animatesUntil_;
}

} // namespace corvanel
