#include "CorvanelKit/Passes/LiveInputBacklog.h"

#include <algorithm>

namespace corvanel {

bool LiveInputBacklog::admit(double seconds) {
    std::lock_guard lock(mutex_);
    const double total = waiting_ + seconds;
    if (!(total <= limit_))
        return false;
    waiting_ = total;
    return true;
}

void LiveInputBacklog::release(double seconds) {
    std::lock_guard lock(mutex_);
    waiting_ = std::max(0.0, waiting_ - seconds);
}

double LiveInputBacklog::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

} // namespace corvanel
