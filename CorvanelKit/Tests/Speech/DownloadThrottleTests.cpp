#include "CorvanelKit/Speech/DownloadThrottle.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace corvanel {
namespace {

TEST(DownloadThrottle, reportsEachThousandthOnceRising) {
    struct Case {
        const char* name;
        std::vector<double> updates;
        std::vector<double> reports;
    };
    const std::vector<Case> cases = {
        {"below a thousandth", {0.0004, 0.0009, 0.001}, {0, 0.001}},
        {"going backwards", {0.7, 0.5, 0.7, 0.7009}, {0.7}},
        {"above one", {1.3, 1.0}, {1}},
        {"negative first", {-0.2, 0}, {0}},
        {"unknown length", {NAN, 0.25}, {0, 0.25}},
    };
    for (const auto& c : cases) {
        std::vector<double> reports;
        DownloadThrottle throttle([&](double f) { reports.push_back(f); });
        for (double u : c.updates)
            throttle.update(u);
        EXPECT_EQ(reports, c.reports) << c.name;
    }
}

TEST(DownloadThrottle, withoutHandlerStillRecords) {
    DownloadThrottle throttle;
    EXPECT_EQ(throttle.reported(), -1);
    throttle.update(0.4567);
    EXPECT_EQ(throttle.reported(), 456);
}

TEST(DownloadThrottle, manyThreadsGiveAtMost1001RisingReports) {
    std::mutex mutex;
    std::vector<double> reports;
    DownloadThrottle throttle([&](double f) {
        std::lock_guard lock(mutex);
        reports.push_back(f);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i <= 20000; ++i)
                throttle.update(i / 20000.0);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_LE(reports.size(), 1001u);
    EXPECT_EQ(throttle.reported(), 1000);
    // Each thousandth is passed to the handler once; their arrival order across threads is the handler's.
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(std::adjacent_find(reports.begin(), reports.end()), reports.end());
}

} // namespace
} // namespace corvanel
