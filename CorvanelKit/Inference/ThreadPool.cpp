#include "CorvanelKit/Inference/ThreadPool.h"

#include "CorvanelKit/Inference/InferenceError.h"

#include <atomic>
#include <exception>

namespace corvanel {

namespace {
thread_local bool insideBody = false;
}

struct ThreadPool::Job {
    const std::function<void(std::size_t, std::size_t)>* body;
    std::size_t count;
    std::size_t grain;
    std::size_t chunks;
    std::atomic<std::size_t> next{0};
    std::mutex errorMutex;
    std::exception_ptr error;
};

ThreadPool::ThreadPool(std::size_t threads) {
    if (threads == 0)
        throw InferenceError(InferenceError::Code::invalidArgument, "[threads] a pool needs at least one thread");
    workers_.reserve(threads - 1);
    try {
        for (std::size_t i = 1; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    } catch (const std::system_error& error) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& worker : workers_)
            worker.join();
        throw InferenceError(InferenceError::Code::backendFailure,
                             std::string("[threads] cannot start worker threads: ") + error.what());
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

void ThreadPool::runChunks(Job& job) {
    const bool wasInside = insideBody;
    insideBody = true;
    for (;;) {
        const std::size_t k = job.next.fetch_add(1, std::memory_order_relaxed);
        if (k >= job.chunks)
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
    insideBody = wasInside;
}

void ThreadPool::work() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (job_ && generation_ != seen); });
        if (stopping_)
            return;
        seen = generation_;
        Job* job = job_;
        ++active_;
        lock.unlock();
        runChunks(*job);
        lock.lock();
        if (--active_ == 0)
            idle_.notify_all();
    }
}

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
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        ++generation_;
    }
    wake_.notify_all();
    runChunks(job);
    {
        // Workers that have not picked the job up by now find nothing to do; wait for those that did.
        std::unique_lock lock(mutex_);
        job_ = nullptr;
        idle_.wait(lock, [&] { return active_ == 0; });
    }
    if (job.error)
        std::rethrow_exception(job.error);
}

} // namespace corvanel
