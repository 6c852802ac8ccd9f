#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace corvanel {

// A stream of values from producers to one consumer. It is finished by the producing side (the consumer
// still receives what was queued, then the end) or cancelled by the consuming side (what was queued is
// thrown away and later sends report `terminated`). How many values may wait is the buffering policy:
// unbounded, the oldest n (a value that does not fit is refused) or the newest n (the oldest waiting value
// makes room). A producer may finish with an error, which the consumer reads after the end. Every
// operation may be called from any thread; `send` never blocks on the consumer.
template <typename T> class Channel {
public:
    enum class Buffering { unbounded, oldest, newest };
    enum class Sent { enqueued, dropped, terminated };

    // Shared by its two sides through a shared_ptr; `limit` is ignored when unbounded.
    explicit Channel(Buffering buffering = Buffering::unbounded, std::size_t limit = 0)
        : buffering_(buffering), limit_(limit) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // `dropped` means that `value` (oldest buffering) or the oldest waiting value (newest buffering) was
    // left out; either way the stream goes on.
    Sent send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_ || cancelled_)
                return Sent::terminated;
            Sent sent = Sent::enqueued;
            if (buffering_ != Buffering::unbounded && values_.size() >= limit_) {
                if (buffering_ == Buffering::oldest || limit_ == 0)
                    return Sent::dropped;
                values_.pop_front();
                sent = Sent::dropped;
            }
            values_.push_back(std::move(value));
            if (sent == Sent::dropped) {
                wake_.notify_one();
                return sent;
            }
        }
        wake_.notify_one();
        return Sent::enqueued;
    }

    // No value is accepted afterwards; the consumer gets what waits, then the end.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake_.notify_all();
    }

    // Finishes the stream with the reason it ended early; only the first finish counts.
    void finish(std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            if (!closed_)
                error_ = std::move(error);
            closed_ = true;
        }
        wake_.notify_all();
    }

    // Why the producer finished the stream, or none when it ended normally (or has not ended).
    std::exception_ptr error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }

    // The consumer is gone: waiting values are thrown away and producers see `terminated`.
    void cancel() {
        std::deque<T> discarded;
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            discarded.swap(values_);
            handler.swap(onCancel_);
        }
        wake_.notify_all();
        if (handler)
            handler();
    }

    // Lets a producer that waits on something else stop as soon as the consumer leaves: `handler` runs
    // once, on the cancelling thread (at once when the consumer has left already). One handler per channel.
    void onCancel(std::function<void()> handler) {
        {
            std::lock_guard lock(mutex_);
            if (!cancelled_) {
                onCancel_ = std::move(handler);
                return;
            }
        }
        handler();
    }

    // The next value, waiting for it; none once the stream has ended, was cancelled, or `stop` was
    // requested while waiting.
    std::optional<T> receive(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, stop, [this] { return !values_.empty() || closed_ || cancelled_; });
        if (values_.empty() || cancelled_)
            return std::nullopt;
        T value = std::move(values_.front());
        values_.pop_front();
        return value;
    }

    // The next value if one waits now.
    std::optional<T> tryReceive() {
        std::lock_guard lock(mutex_);
        if (values_.empty() || cancelled_)
            return std::nullopt;
        T value = std::move(values_.front());
        values_.pop_front();
        return value;
    }

    std::size_t waitingCount() const {
        std::lock_guard lock(mutex_);
        return values_.size();
    }

    bool isFinished() const {
        std::lock_guard lock(mutex_);
        return closed_ || cancelled_;
    }

private:
    const Buffering buffering_;
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<T> values_;
    bool closed_ = false;
    bool cancelled_ = false;
    std::exception_ptr error_;
    std::function<void()> onCancel_;
};

} // namespace corvanel
