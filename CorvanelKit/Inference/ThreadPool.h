#pragma once

#include <atomic>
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
// A decoder step makes a couple of hundred calls of tens of microseconds each, so a call must cost little
// beyond its work and must not wait on a thread that the system has put aside: the calling thread takes chunks
// too, every thread takes the next unclaimed chunk until none is left (a late thread finds the work done and
// holds nobody up), and idle threads spin briefly before they sleep, since the next call usually comes within
// microseconds. Each thread first takes the chunks of its own share of the range, one run of them and the same
// on every call, and only then the others' leftovers: a thread streaming one long run of weight rows is faster
// than eight threads each taking every eighth chunk, and one that gets the same rows each time may find them
// still in its cache.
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
    // True on a thread inside a body of parallelFor (of any pool), where a call of parallelFor runs inline: a
    // kernel there may take its work whole rather than in chunks meant for other threads.
    static bool runsInline() noexcept;

private:
    struct Job;
    void work(std::size_t home);
    void stop();
    static void runChunks(Job& job, std::size_t home);

    std::vector<std::thread> workers_;
    std::mutex callMutex_; // one job at a time
    // The job on offer, or none. A worker announces itself in busy_ before it looks, so a caller that has
    // withdrawn its job and then sees busy_ at 0 knows that no worker still reads it.
    std::atomic<Job*> job_{nullptr};
    std::atomic<std::uint32_t> busy_{0};
    // Moves on with every job offered and at the end; idle workers wait for it to change.
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<bool> stopping_{false};
};

} // namespace corvanel
