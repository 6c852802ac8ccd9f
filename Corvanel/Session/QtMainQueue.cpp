#include "Corvanel/Session/QtMainQueue.h"

#include "CorvanelCore/Foundation/FileError.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace corvanel {

namespace {

bool later(const auto& a, const auto& b) {
    return a.due != b.due ? a.due > b.due : a.order > b.order;
}

} // namespace

QtMainQueue::QtMainQueue(QObject* parent) : QObject(parent) {
    timerDescriptor_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerDescriptor_ < 0)
        throw FileError::fromErrno(errno, "timerfd");
    notifier_ = new QSocketNotifier(timerDescriptor_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        std::uint64_t expirations = 0;
        while (::read(timerDescriptor_, &expirations, sizeof expirations) > 0) {
        }
        runDue();
    });
}

QtMainQueue::~QtMainQueue() {
    delete notifier_;
    notifier_ = nullptr;
    if (timerDescriptor_ >= 0)
        ::close(timerDescriptor_);
}

std::chrono::nanoseconds QtMainQueue::continuousNow() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void QtMainQueue::post(std::function<void()> task, std::chrono::nanoseconds delay) {
    auto due = continuousNow() + std::max(delay, std::chrono::nanoseconds::zero());
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{due, posted_++, std::move(task)});
        std::push_heap(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return later(a, b); });
        // Only a new earliest task changes when the timer must fire.
        if (entries_.front().order == posted_ - 1 && !wakeRequested_) {
            wakeRequested_ = true;
            wake = true;
        }
    }
    if (wake)
        QMetaObject::invokeMethod(this, [this] { runDue(); }, Qt::QueuedConnection);
}

void QtMainQueue::runDue() {
    {
        std::lock_guard lock(mutex_);
        wakeRequested_ = false;
    }
    // Tasks posted while this batch runs wait for the next turn of the event loop, so a task that posts
    // itself again cannot keep the loop from its other work.
    auto batchTime = continuousNow();
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (entries_.empty() || entries_.front().due > batchTime)
                break;
            std::pop_heap(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return later(a, b); });
            task = std::move(entries_.back().task);
            entries_.pop_back();
        }
        task();
    }
    arm();
}

void QtMainQueue::arm() {
    itimerspec spec{};
    {
        std::lock_guard lock(mutex_);
        if (!entries_.empty()) {
            // An absolute time already passed fires at once, so a task due now runs on the next turn.
            auto due = std::max(entries_.front().due, std::chrono::nanoseconds(1));
            spec.it_value.tv_sec = static_cast<time_t>(due.count() / 1'000'000'000);
            spec.it_value.tv_nsec = static_cast<long>(due.count() % 1'000'000'000);
        }
    }
    ::timerfd_settime(timerDescriptor_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

} // namespace corvanel
