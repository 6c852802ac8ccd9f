#include "CorvanelCore/Foundation/SerialQueue.h"

#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace corvanel {
namespace {

// Thread names hold 15 bytes; the last part of a dotted label ("filelog" of "app.corvanel.Corvanel.filelog")
// is the part that tells threads apart in a debugger or in top.
std::string threadName(const std::string& label) {
    std::string name = label;
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot + 1 < name.size())
        name = name.substr(dot + 1);
    return name.substr(0, 15);
}

int niceIncrement(SerialQueue::QualityOfService quality) {
    switch (quality) {
    case SerialQueue::QualityOfService::standard:
        return 0;
    case SerialQueue::QualityOfService::utility:
        return 5;
    case SerialQueue::QualityOfService::background:
        return 10;
    }
    return 0;
}

} // namespace

SerialQueue::SerialQueue(std::string label, QualityOfService quality)
    : label_(std::move(label)), worker_([this, quality] { run(quality); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable())
        worker_.join();
}

void SerialQueue::async(std::function<void()> task) {
    enqueue([task = std::move(task)] {
        try {
            task();
        } catch (...) {
            // Swallowed: one failing task must not stop the ones queued behind it.
        }
    });
}

void SerialQueue::flush() {
    refuseOnWorker("flush");
    std::promise<void> done;
    std::future<void> reached = done.get_future();
    enqueue([&done] { done.set_value(); });
    reached.wait();
}

bool SerialQueue::isCurrent() const noexcept {
    return std::this_thread::get_id() == worker_.get_id();
}

void SerialQueue::enqueue(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::refuseOnWorker(const char* operation) const {
    if (isCurrent())
        throw std::logic_error(std::string(operation) + " called on the queue's own thread: " + label_);
}

void SerialQueue::lowerCurrentThread(QualityOfService quality) {
    if (int increment = niceIncrement(quality); increment > 0) {
        // Per-thread on Linux.
        int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), current + increment);
    }
}

void SerialQueue::run(QualityOfService quality) {
    ::pthread_setname_np(::pthread_self(), threadName(label_).c_str());
    lowerCurrentThread(quality);

    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty())
            return; // stopping, and everything queued has run
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr; // release what the task captured before waiting again
        lock.lock();
    }
}

} // namespace corvanel
