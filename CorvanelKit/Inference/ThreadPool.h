#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvanel {

// The threads that kernels split their work over. Work is cut into chunks whose bounds depend only on the
// work's size and grain, never on how many threads there are, so a kernel gives the same bits on one thread
// as on eight.
//
// parallelFor may be called from any thread; calls from different threads take turns. A call made from inside
// a running body runs inline on that thread.
class ThreadPool {
public:
    // `threads` counts the calling thread, so a pool of 1 starts no thread. Throws InferenceError for 0.
    explicit ThreadPool(std::size_t threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    std::size_t size() const noexcept { return workers_.size() + 1; }

    // Calls body(begin, end) for every chunk [k·grain, min((k+1)·grain, count)) and returns when all have run.
    // When bodies throw, the rest still run and the first exception is rethrown.
    void parallelFor(std::size_t count, std::size_t grain,
                     const std::function<void(std::size_t begin, std::size_t end)>& body);

private:
    struct Job;
    void work();
    static void runChunks(Job& job);

    std::vector<std::thread> workers_;
    std::mutex callMutex_; // one job at a time
    std::mutex mutex_;     // guards job_, generation_, active_, stopping_
    std::condition_variable wake_;
    std::condition_variable idle_;
    Job* job_ = nullptr;
    std::uint64_t generation_ = 0;
    std::size_t active_ = 0;
    bool stopping_ = false;
};

} // namespace corvanel
