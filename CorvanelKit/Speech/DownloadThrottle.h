#pragma once

#include <functional>
#include <mutex>

namespace corvanel {

// Thins download progress so that its receiver hears each thousandth at most once, in rising order: at
// most 1001 reports for a whole download, whatever the number of callbacks the transfer makes. Shared by
// the download's callbacks; any thread may call update.
class DownloadThrottle {
public:
    explicit DownloadThrottle(std::function<void(double)> report = {});

    // Clamps the fraction to 0...1 and reports its whole thousandths when they are above the last report.
    // The report function runs outside the lock.
    void update(double fraction);

    // The last reported progress in thousandths; -1 before the first report.
    int reported() const;

private:
    mutable std::mutex mutex_;
    int reported_ = -1;
    std::function<void(double)> report_;
};

} // namespace corvanel
