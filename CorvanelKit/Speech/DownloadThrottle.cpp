#include "CorvanelKit/Speech/DownloadThrottle.h"

#include <cmath>

namespace corvanel {

DownloadThrottle::DownloadThrottle(std::function<void(double)> report) : report_(std::move(report)) {}

void DownloadThrottle::update(double fraction) {
    // NaN (a transfer of unknown length) counts as no progress rather than reaching the cast below.
    double clamped = !(fraction > 0) ? 0.0 : fraction > 1 ? 1.0 : fraction;
    int thousandths = static_cast<int>(clamped * 1000);
    {
        std::lock_guard lock(mutex_);
        if (thousandths <= reported_)
            return;
        reported_ = thousandths;
    }
    if (report_)
        report_(thousandths / 1000.0);
}

int DownloadThrottle::reported() const {
    std::lock_guard lock(mutex_);
    return reported_;
}

} // namespace corvanel
