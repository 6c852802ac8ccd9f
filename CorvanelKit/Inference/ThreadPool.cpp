#include "CorvanelKit/Inference/ThreadPool.h"

#include "CorvanelKit/Inference/InferenceError.h"

#include <chrono>
#include <exception>

namespace corvanel {

namespace {

thread_local bool insideBody = false;

// How long a thread that has run out of work keeps looking before it sleeps. A decoder step's calls follow
// one another within microseconds, where a sleep and the wake-up after it cost tens; past this the pool is
// idle and the thread gives its processor back.
constexpr auto spinTime = std::chrono::microseconds(200);

inline void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins, then sleeps, until `stop(value)` holds; gives the value that made it hold.
template <class T, class Stop> T await(const std::atomic<T>& value, Stop stop) {
    const auto giveUp = std::chrono::steady_clock::now() + spinTime;
    for (unsigned round = 1;; ++round) {
        // Sequentially consistent: the caller's withdraw-then-check of the busy count needs both sides so.
        const T now = value.load();
        if (stop(now))
            return now;
        // A few rounds on the processor, then offers it to any thread waiting for one: on a busy machine that
        // may be the very worker whose chunk this thread waits for.
        if (round < 64)
            relax();
        else
            std::this_thread::yield();
        if (round % 16 == 0 && std::chrono::steady_clock::now() > giveUp)
            break;
    }
    for (;;) {
        const T now = value.load();
        if (stop(now))
            return now;
        value.wait(now);
    }
}

} // namespace

// The most threads with a share of their own; in a larger pool thread t starts on share t modulo this.
constexpr std::size_t maximumShares = 64;

struct ThreadPool::Job {
    const std::function<void(std::size_t, std::size_t)>* body;
    std::size_t count;
    std::size_t grain;
    std::size_t chunks;
    std::size_t shares;
    // Share s is chunks [s·chunks/shares, (s+1)·chunks/shares); its next chunk is claimed by its owner and by
    // threads done with their own. Each on a line of its own so that claiming does not evict what others read.
    struct alignas(64) Share {
        std::atomic<std::size_t> next;
        std::size_t end;
    };
    Share share[maximumShares];
    alignas(64) std::mutex errorMutex;
    std::exception_ptr error;
};

ThreadPool::ThreadPool(std::size_t threads) {
    if (threads == 0)
        throw InferenceError(InferenceError::Code::invalidArgument, "[threads] a pool needs at least one thread");
    workers_.reserve(threads - 1);
    try {
        for (std::size_t i = 1; i < threads; ++i)
            workers_.emplace_back([this, i] { work(i); });
    } catch (const std::system_error& error) {
        stop();
        throw InferenceError(InferenceError::Code::backendFailure,
                             std::string("[threads] cannot start worker threads: ") + error.what());
    }
}

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::stop() {
    stopping_.store(true);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

void ThreadPool::runChunks(Job& job, std::size_t home) {
    const bool wasInside = insideBody;
    insideBody = true;
    for (std::size_t turn = 0; turn < job.shares; ++turn) {
        Job::Share& share = job.share[(home + turn) % job.shares];
        for (;;) {
            const std::size_t k = share.next.fetch_add(1, std::memory_order_relaxed);
            if (k >= share.end)
                break;
            const std::size_t begin = k * job.grain;
            const std::size_t end = std::min(job.count, begin + job.grain);
            try {
                (*job.body)(begin, end);
            } catch (...) {
                std::lock_guard lock(job.errorMutex);
                if (!job.error)
                    job.error = std::current_exception();
            }
        }
    }
    insideBody = wasInside;
}

void ThreadPool::work(std::size_t home) {
    // The stop is looked at after the generation is read, so a thread that starts only once the pool has been
    // told to stop does not wait for a generation that never comes.
    std::uint32_t seen = generation_.load(std::memory_order_acquire);
    while (!stopping_.load()) {
        // Announce, then look (both sequentially consistent, as the caller's withdraw-then-check is): either the
        // caller sees this thread busy and waits for it, or this thread sees the job gone.
        busy_.fetch_add(1);
        if (Job* job = job_.load())
            runChunks(*job, home);
        if (busy_.fetch_sub(1) == 1)
            busy_.notify_all();
        seen = await(generation_, [seen](std::uint32_t now) { return now != seen; });
    }
}

bool ThreadPool::runsInline() noexcept { return insideBody; }

void ThreadPool::parallelFor(std::size_t count, std::size_t grain,
                             const std::function<void(std::size_t, std::size_t)>& body) {
    if (count == 0)
        return;
    if (grain == 0)
        grain = 1;
    const std::size_t chunks = (count + grain - 1) / grain;
    if (insideBody || workers_.empty() || chunks == 1) {
        const bool wasInside = insideBody;
        insideBody = true;
        try {
            for (std::size_t begin = 0; begin < count; begin += grain)
                body(begin, std::min(count, begin + grain));
        } catch (...) {
            insideBody = wasInside;
            throw;
        }
        insideBody = wasInside;
        return;
    }

    std::lock_guard turn(callMutex_);
    Job job;
    job.body = &body;
    job.count = count;
    job.grain = grain;
    job.chunks = chunks;
    job.shares = std::min(size(), maximumShares);
    for (std::size_t s = 0; s < job.shares; ++s) {
        job.share[s].next.store(s * chunks / job.shares, std::memory_order_relaxed);
        job.share[s].end = (s + 1) * chunks / job.shares;
    }
    job_.store(&job);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    runChunks(job, 0);
    // Every chunk is claimed now. Withdraw the job, so that a worker arriving late finds nothing, and wait only
    // for those still running a chunk (or just looking).
    job_.store(nullptr);
    await(busy_, [](std::uint32_t busy) { return busy == 0; });
    if (job.error)
        std::rethrow_exception(job.error);
}

} // namespace corvanel
