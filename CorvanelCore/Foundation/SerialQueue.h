#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace corvanel {

// A serial executor: one worker thread of its own runs the submitted tasks one at a time, in the order
// they were submitted, so state touched only from its tasks needs no lock.
//
// `async` may be called from any thread, including the worker. `sync` and `flush` block the caller until
// the worker gets there; called on the worker itself they could never return, so they throw
// std::logic_error there instead of deadlocking.
//
// The destructor runs every task already queued, then joins the worker; a task must therefore never
// destroy its own queue. A task queued with `async` must
// not throw: an escaping exception is swallowed so that the queue keeps serving the tasks behind it.
class SerialQueue {
public:
    // How eagerly the worker competes for the processor. `utility` and `background` lower the worker's
    // scheduling priority (its nice value) for work the user is not waiting on.
    enum class QualityOfService { standard, utility, background };

    explicit SerialQueue(std::string label, QualityOfService quality = QualityOfService::standard);
    // Lowers the calling thread's scheduling priority as `quality` asks (nothing for `standard`); a
    // failure leaves the thread at the priority it inherited. For threads of one piece of work.
    static void lowerCurrentThread(QualityOfService quality);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const noexcept { return label_; }

    // Queues the task and returns at once.
    void async(std::function<void()> task);

    // Runs the task on the worker after everything queued before it, waits for it, and hands back its
    // result or rethrows its exception in the caller.
    template <typename Task> std::invoke_result_t<Task&> sync(Task&& task) {
        using Result = std::invoke_result_t<Task&>;
        refuseOnWorker("sync");
        std::packaged_task<Result()> packaged(std::forward<Task>(task));
        std::future<Result> result = packaged.get_future();
        enqueue([&packaged] { packaged(); });
        return result.get();
    }

    // Returns once every task queued before the call has run.
    void flush();

    // True on the worker thread of this queue.
    bool isCurrent() const noexcept;

private:
    void enqueue(std::function<void()> task);
    void refuseOnWorker(const char* operation) const;
    void run(QualityOfService quality);

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace corvanel
