#pragma once

#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvanel {

// The controllers' way of writing work that waits: a C++20 coroutine that runs on the main thread and
// comes back to it after every wait.
//
// - `Task<T>` is lazy: nothing runs until it is awaited or started in a `TaskGroup`. Its value, or the
//   exception it ended with, reaches whoever awaits it.
// - A `TaskGroup` starts top-level tasks on the main queue and owns them. Destroying the group destroys
//   every task of it that is still suspended, and a wait that was under way in such a task never resumes,
//   so a controller that goes away takes its work with it.
// - The waits (`sleepFor`, `inBackground`, `TaskHandle::join`) resume through the main queue, never on
//   the thread that finished the wait. A coroutine therefore re-checks its state after each one: other
//   main-thread work may have run meanwhile.
//
// Cancellation is explicit: a task that can be stopped takes a std::stop_token; `TaskHandle::cancel`
// requests the stop of the token its group handed to it.
//
// Everything here is used on the main thread only, except that `inBackground` runs its function on a
// thread of its own.
template <typename T = void> class Task;

namespace detail {

// Where a suspended coroutine waits to be resumed. The awaiter in the coroutine's frame owns the slot;
// when the frame is destroyed before the wait ends, the slot forgets the handle and the late resumption
// finds nothing to resume.
struct ResumeSlot {
    std::coroutine_handle<> handle;
    void resume() {
        if (auto h = std::exchange(handle, nullptr))
            h.resume();
    }
};

class SlotAwaiterBase {
public:
    SlotAwaiterBase() : slot_(std::make_shared<ResumeSlot>()) {}
    SlotAwaiterBase(SlotAwaiterBase&& other) noexcept = default;
    ~SlotAwaiterBase() {
        if (slot_)
            slot_->handle = nullptr;
    }

protected:
    std::shared_ptr<ResumeSlot> slot_;
};

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <typename Promise> std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept {
            if (auto next = h.promise().continuation)
                return next;
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T> struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <typename U> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
    T take() {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <> struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() const noexcept {}
    void take() const {
        if (error)
            std::rethrow_exception(error);
    }
};

} // namespace detail

template <typename T> class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;

    Task() = default;
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_)
                handle_.destroy();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_)
            handle_.destroy();
    }

    bool isValid() const noexcept { return static_cast<bool>(handle_); }

    auto operator co_await() && noexcept {
        struct Awaiter {
            std::coroutine_handle<promise_type> handle;
            bool await_ready() const noexcept { return !handle || handle.done(); }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
                handle.promise().continuation = awaiting;
                return handle;
            }
            T await_resume() { return handle.promise().take(); }
        };
        return Awaiter{handle_};
    }

private:
    std::coroutine_handle<promise_type> handle_;
};

namespace detail {
template <typename T> Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
} // namespace detail

// A started task as its owner sees it: whether it has ended, a way to ask it to stop, and a wait for its end.
class TaskHandle {
public:
    struct State {
        std::stop_source stop;
        bool isDone = false;
        std::vector<std::weak_ptr<detail::ResumeSlot>> joiners;
        MainQueue* mainQueue = nullptr;
    };

    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool isValid() const noexcept { return static_cast<bool>(state_); }
    bool isDone() const noexcept { return !state_ || state_->isDone; }
    bool isCancelled() const noexcept { return state_ && state_->stop.stop_requested(); }
    void cancel() const {
        if (state_)
            state_->stop.request_stop();
    }
    std::stop_token stopToken() const { return state_ ? state_->stop.get_token() : std::stop_token{}; }

    // Resumes the awaiting coroutine once the task has ended (at once when it has).
    auto join() const {
        struct Awaiter : detail::SlotAwaiterBase {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return !state || state->isDone; }
            void await_suspend(std::coroutine_handle<> h) {
                slot_->handle = h;
                state->joiners.push_back(slot_);
            }
            void await_resume() const noexcept {}
        };
        Awaiter awaiter;
        awaiter.state = state_;
        return awaiter;
    }

    bool operator==(const TaskHandle& other) const noexcept { return state_ == other.state_; }

private:
    std::shared_ptr<State> state_;
};

// The owner of an object's top-level tasks.
class TaskGroup {
public:
    explicit TaskGroup(MainQueue& mainQueue) : mainQueue_(mainQueue), alive_(std::make_shared<Roots>()) {}
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup() {
        // Destroying a suspended root destroys the frames it awaits, which forget their pending waits.
        auto roots = std::move(alive_->frames);
        alive_->isGone = true;
        for (auto& [handle, state] : roots)
            if (handle)
                handle.destroy();
    }

    MainQueue& mainQueue() const noexcept { return mainQueue_; }

    // Runs `makeTask(stopToken)` on the main thread on a later turn of the main queue. An exception that
    // escapes the task ends it; `onError` hears of it (else it is dropped, the task's own code having
    // reported what it knew).
    template <typename MakeTask>
    TaskHandle start(MakeTask&& makeTask, std::function<void(std::exception_ptr)> onError = nullptr) {
        auto state = std::make_shared<TaskHandle::State>();
        state->mainQueue = &mainQueue_;
        Task<void> task = std::forward<MakeTask>(makeTask)(state->stop.get_token());
        auto root = runRoot(std::move(task), state, std::move(onError), alive_);
        alive_->frames.emplace_back(root.handle, state);
        std::weak_ptr<Roots> roots = alive_;
        mainQueue_.post([roots, root] {
            auto alive = roots.lock();
            if (alive && !alive->isGone && alive->contains(root.handle))
                root.handle.resume();
        });
        return TaskHandle(state);
    }

    // Tasks started and not yet ended.
    std::size_t running() const noexcept { return alive_->frames.size(); }

private:
    struct RootPromise;
    using RootHandle = std::coroutine_handle<RootPromise>;

    struct Roots {
        std::vector<std::pair<std::coroutine_handle<>, std::shared_ptr<TaskHandle::State>>> frames;
        bool isGone = false;
        bool contains(std::coroutine_handle<> h) const {
            for (auto& f : frames)
                if (f.first == h)
                    return true;
            return false;
        }
        void remove(const TaskHandle::State* state) {
            for (auto it = frames.begin(); it != frames.end(); ++it)
                if (it->second.get() == state) {
                    frames.erase(it);
                    return;
                }
        }
    };

    struct Root {
        using promise_type = RootPromise;
        std::coroutine_handle<> handle;
        operator std::coroutine_handle<>() const { return handle; }
    };

    struct RootPromise {
        Root get_return_object() { return Root{std::coroutine_handle<RootPromise>::from_promise(*this)}; }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        // The root frees itself at its end; its group forgets it just before.
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept {}
    };

    static Root runRoot(Task<void> task, std::shared_ptr<TaskHandle::State> state,
                        std::function<void(std::exception_ptr)> onError, std::shared_ptr<Roots> roots) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (onError)
                onError(std::current_exception());
        }
        finish(*state);
        // The frame is about to end: the group must not destroy it again.
        roots->remove(state.get());
    }

    static void finish(TaskHandle::State& state) {
        state.isDone = true;
        auto joiners = std::move(state.joiners);
        for (auto& weak : joiners)
            if (state.mainQueue)
                state.mainQueue->post([weak] {
                    if (auto slot = weak.lock())
                        slot->resume();
                });
    }

    MainQueue& mainQueue_;
    std::shared_ptr<Roots> alive_;
};

// Waits `delay` on the main queue's clock. Resumes early, with false, when `stop` is requested; true when
// the whole delay passed.
//
// The awaiters here keep their state on the heap: g++ 12 may copy an awaiter bitwise on its way into the
// coroutine frame, which would break members that point into themselves (a short std::string, say).
inline auto sleepFor(MainQueue& mainQueue, std::chrono::nanoseconds delay, std::stop_token stop = {}) {
    struct State {
        MainQueue* mainQueue = nullptr;
        std::chrono::nanoseconds delay{};
        std::stop_token stop;
        std::unique_ptr<std::stop_callback<std::function<void()>>> onStop;
        bool stopped = false;
    };
    struct Awaiter : detail::SlotAwaiterBase {
        std::shared_ptr<State> state = std::make_shared<State>();

        bool await_ready() const noexcept { return state->stop.stop_requested(); }
        void await_suspend(std::coroutine_handle<> h) {
            slot_->handle = h;
            std::weak_ptr<detail::ResumeSlot> weak = slot_;
            state->mainQueue->post(
                [weak] {
                    if (auto slot = weak.lock())
                        slot->resume();
                },
                state->delay);
            // A stop may be requested on any thread; the resumption still happens on the main thread,
            // and whichever of the two comes first resumes (the slot forgets the handle after one).
            std::weak_ptr<State> weakState = state;
            state->onStop = std::make_unique<std::stop_callback<std::function<void()>>>(
                state->stop, std::function<void()>([weak, weakState, queue = state->mainQueue] {
                    queue->post([weak, weakState] {
                        auto slot = weak.lock();
                        auto owner = weakState.lock();
                        if (slot && owner && slot->handle) {
                            owner->stopped = true;
                            slot->resume();
                        }
                    });
                }));
        }
        bool await_resume() noexcept {
            state->onStop.reset();
            return !state->stopped && !state->stop.stop_requested();
        }
    };
    Awaiter awaiter;
    awaiter.state->mainQueue = &mainQueue;
    awaiter.state->delay = delay;
    awaiter.state->stop = std::move(stop);
    return awaiter;
}

// Runs `work` on a thread of its own and resumes on the main thread with its result (or its exception).
// The thread is joined by `threads`, which its owner keeps for at least as long as the work may run.
class BackgroundThreads {
public:
    BackgroundThreads() = default;
    BackgroundThreads(const BackgroundThreads&) = delete;
    BackgroundThreads& operator=(const BackgroundThreads&) = delete;
    ~BackgroundThreads() { threads_.clear(); }

    void run(std::function<void()> work) {
        // Threads that ended are let go on the next start, so a long-lived owner does not gather them.
        std::erase_if(threads_, [](const std::shared_ptr<Thread>& t) { return t->finished.load(); });
        auto thread = std::make_shared<Thread>();
        // What the work throws is logged and ends only its thread; the thread is finished either way.
        thread->worker = std::jthread(
            [work = ThreadGuard::guarded("background", std::move(work)), raw = thread.get()]() mutable {
                work();
                raw->finished = true;
            });
        threads_.push_back(std::move(thread));
    }

    // No work is running.
    bool idle() const {
        return std::all_of(threads_.begin(), threads_.end(),
                           [](const std::shared_ptr<Thread>& t) { return t->finished.load(); });
    }

private:
    struct Thread {
        std::atomic<bool> finished = false;
        std::jthread worker;
    };
    std::vector<std::shared_ptr<Thread>> threads_;
};

template <typename Work>
auto inBackground(MainQueue& mainQueue, BackgroundThreads& threads, Work work) {
    using Result = std::invoke_result_t<Work&>;
    struct State {
        explicit State(Work w) : work(std::move(w)) {}
        Work work;
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
    };
    struct Awaiter : detail::SlotAwaiterBase {
        MainQueue* mainQueue;
        BackgroundThreads* threads;
        std::shared_ptr<State> state;

        Awaiter(MainQueue& q, BackgroundThreads& t, Work w)
            : mainQueue(&q), threads(&t), state(std::make_shared<State>(std::move(w))) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            slot_->handle = h;
            std::weak_ptr<detail::ResumeSlot> weak = slot_;
            threads->run([state = state, weak, queue = mainQueue] {
                try {
                    if constexpr (std::is_void_v<Result>) {
                        state->work();
                        state->value = true;
                    } else {
                        state->value.emplace(state->work());
                    }
                } catch (...) {
                    state->error = std::current_exception();
                }
                queue->post([weak] {
                    if (auto slot = weak.lock())
                        slot->resume();
                });
            });
        }
        Result await_resume() {
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<Result>)
                return std::move(*state->value);
        }
    };
    return Awaiter(mainQueue, threads, std::move(work));
}

} // namespace corvanel
