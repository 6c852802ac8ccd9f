#pragma once

#include <QObject>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/MainQueue.h"
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>
#endif

class QSocketNotifier;

namespace corvanel {

// The main queue of the application: tasks run on the thread of the Qt event loop that made the queue.
//
// Delays count on the continuous clock (CLOCK_BOOTTIME) through one timer file descriptor watched by the
// event loop, so a task due in five minutes that spans a suspend runs right after the resume instead of
// five minutes later, as a timer on the monotonic clock would.
//
// `post` may be called from any thread. Make and destroy the queue on the main thread, with its event loop
// (a QCoreApplication) present; tasks still waiting when it is destroyed never run.
class QtMainQueue final : public QObject, public MainQueue {
    Q_OBJECT

public:
    explicit QtMainQueue(QObject* parent = nullptr);
    ~QtMainQueue() override;

    void post(std::function<void()> task, std::chrono::nanoseconds delay = {}) override;

    // The continuous clock as the queue reads it.
    static std::chrono::nanoseconds continuousNow();

private:
    struct Entry {
        std::chrono::nanoseconds due;
        std::uint64_t order;
        std::function<void()> task;
    };

    // On the main thread: runs what is due, then arms the timer for the earliest task left.
    void runDue();
    void arm();

    int timerDescriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;

    std::mutex mutex_;
    std::vector<Entry> entries_; // a heap, earliest due (then earliest posted) on top
    std::uint64_t posted_ = 0;
    bool wakeRequested_ = false; // a queued call to `runDue` is on its way to the main thread
};

} // namespace corvanel
