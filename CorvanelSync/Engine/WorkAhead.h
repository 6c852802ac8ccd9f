#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvanel {

// The helpers the engine's work ahead runs on: half the processors, so that a long first sync leaves the
// other half to the rest of the computer (a recording and its transcription may be going on); at least
// two, so that a two-core machine still reads ahead while the owner works; at most eight, beyond which
// the owner's serial work and the server set the pace and more threads only wait.
inline std::size_t workAheadHelpers() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 8);
}

// Runs `work(0)`, `work(1)`, ... `work(count - 1)` on a few threads of its own while the owner takes the
// results one by one, in that order, on its thread. At most `window` results are made ahead of the one
// last taken, so a long list costs the memory of a few. An exception thrown by a work item comes out of
// the `take` of its index. The destructor waits for the items under way and starts no more.
//
// Work that is partly processor time and partly waiting on a device can be split: each result is then
// passed, in the order of the items, through `finish` on `finishThreads` threads of its own before its
// `take` returns it, so that a wait in `finish` keeps no thread of `work` from the next item. An exception
// thrown by `finish` comes out of the `take` as one of `work` does.
//
// The work must be safe to run on several threads at once and must not call back into the owner.
template <typename Result> class WorkAhead {
public:
    WorkAhead(std::size_t count, std::size_t threads, std::size_t window, std::function<Result(std::size_t)> work,
              std::size_t finishThreads = 0, std::function<void(Result&)> finish = {})
        : count_(count), window_(std::max<std::size_t>(window, 1)), work_(std::move(work)),
          finish_(finishThreads > 0 ? std::move(finish) : std::function<void(Result&)>{}), slots_(count) {
        threads = std::min(threads, count);
        for (std::size_t i = 0; i < threads; ++i)
            threads_.emplace_back([this] { run(); });
        if (finish_) {
            finishThreads = std::min(finishThreads, count);
            for (std::size_t i = 0; i < finishThreads; ++i)
                threads_.emplace_back([this] { runFinish(); });
        }
    }
    ~WorkAhead() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        room_.notify_all();
        made_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    WorkAhead(const WorkAhead&) = delete;
    WorkAhead& operator=(const WorkAhead&) = delete;

    // The result of item `index`, waiting for it; each index once, in order.
    Result take(std::size_t index) {
        std::unique_lock lock(mutex_);
        // Each take lets one more item start, and one waiting thread is enough for it: waking them all
        // cost the owner, whose thread sets the pace, a wake-up per thread at every take.
        const bool oneMore = index == taken_;
        taken_ = index + 1;
        if (oneMore)
            room_.notify_one();
        else
            room_.notify_all();
        ready_.wait(lock, [&] { return finish_ ? slots_[index].finished : slots_[index].done; });
        Slot slot = std::move(slots_[index]);
        slots_[index] = Slot{};
        if (slot.error)
            std::rethrow_exception(slot.error);
        return std::move(*slot.result);
    }

private:
    struct Slot {
        bool done = false;
        bool finished = false;
        std::optional<Result> result;
        std::exception_ptr error;
    };

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            room_.wait(lock, [&] { return stopped_ || next_ >= count_ || next_ < taken_ + window_; });
            if (stopped_ || next_ >= count_)
                return;
            const std::size_t index = next_++;
            lock.unlock();
            Slot slot;
            try {
                slot.result.emplace(work_(index));
            } catch (...) {
                slot.error = std::current_exception();
            }
            slot.done = true;
            lock.lock();
            slots_[index] = std::move(slot);
            if (finish_)
                made_.notify_one();
            else
                ready_.notify_one();
        }
    }

    void runFinish() {
        std::unique_lock lock(mutex_);
        for (;;) {
            made_.wait(lock, [&] { return stopped_ || nextFinished_ >= count_ || slots_[nextFinished_].done; });
            if (stopped_ || nextFinished_ >= count_)
                return;
            const std::size_t index = nextFinished_++;
            // The next one may be made already, its notice gone to this thread: another finisher takes it.
            if (nextFinished_ < count_ && slots_[nextFinished_].done)
                made_.notify_one();
            // Until it is finished nothing else touches the slot: the owner's take waits for that.
            Slot& slot = slots_[index];
            lock.unlock();
            if (!slot.error) {
                try {
                    finish_(*slot.result);
                } catch (...) {
                    slot.error = std::current_exception();
                }
            }
            lock.lock();
            slot.finished = true;
            ready_.notify_one();
        }
    }

    const std::size_t count_;
    const std::size_t window_;
    const std::function<Result(std::size_t)> work_;
    const std::function<void(Result&)> finish_;
    std::mutex mutex_;
    // Each has waiters of one kind only, so that a notice wakes no thread it means nothing to.
    std::condition_variable room_;  // the work's threads, for the window to move on
    std::condition_variable made_;  // the finishing threads, for the next item to be made
    std::condition_variable ready_; // the owner, for the item it takes
    std::vector<Slot> slots_;
    std::size_t next_ = 0;  // the next item to start
    std::size_t nextFinished_ = 0; // the next item to finish
    std::size_t taken_ = 0; // items the owner has asked for
    bool stopped_ = false;
    std::vector<std::thread> threads_; // last: joined before the fields they use go
};

// Results the owner is done with, for the work's threads to free between their items: freeing hundreds of
// thousands of small blocks made on other threads costs the owner almost as much as making them. What is
// left when it goes is freed where it goes.
template <typename Item> class FreedAside {
public:
    void add(Item item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }
    // Frees what was added so far, on the calling thread.
    void freeSome() {
        // Declared before the lock, so that it is freed once the lock is let go.
        std::vector<Item> done;
        std::lock_guard lock(mutex_);
        done.swap(items_);
    }

private:
    std::mutex mutex_;
    std::vector<Item> items_;
};

} // namespace corvanel
