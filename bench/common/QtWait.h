#pragma once

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace bench {

// Runs the event loop until `condition` holds or `limit` passes, asleep between events: processEvents with a
// time limit never waits, and its spinning would be counted as the view's own time. `every` is how often the
// condition is looked at.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                    std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
    if (condition())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition() || std::chrono::steady_clock::now() >= deadline)
            loop.quit();
    });
    check.start(every);
    loop.exec();
    return condition();
}

} // namespace bench
