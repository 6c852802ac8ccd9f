#pragma once

#include "CorvanelCore/Foundation/Channel.h"
#include "CorvanelKit/Capture/AudioChunk.h"
#include "CorvanelKit/Passes/LiveInputBacklog.h"

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>

namespace corvanel {

// The live stream of one recorded track to its consumer, bounded by seconds of audio rather than by
// count: a chunk that would let more than `limit` seconds wait is dropped, so a slow consumer falls at
// most that far behind. The queue never ends on a drop by itself; its owner decides (the capture engine
// ends it at the first drop, so a consumer always receives a gap-free prefix of the track).
//
// One producer pushes; one consumer takes from `stream()` on its own thread.
class LiveAudioQueue {
public:
    static constexpr double defaultLimit = 45;

    enum class Push { enqueued, dropped, ended };

    struct Shared {
        explicit Shared(double limit) : backlog(limit) {}
        Channel<AudioChunk> inner;
        LiveInputBacklog backlog;
    };

    // The consumer's end. Taking a chunk releases its seconds from the backlog; dropping the stream tells
    // the producer that nobody reads any more.
    class Stream {
    public:
        explicit Stream(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        ~Stream();
        Stream(Stream&&) noexcept = default;
        Stream& operator=(Stream&&) noexcept = default;
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        // The next chunk, waiting for it; none once the queue has finished and everything queued before
        // was taken, or when `stop` is requested.
        std::optional<AudioChunk> next(std::stop_token stop = {});

    private:
        std::shared_ptr<Shared> shared_;
    };

    explicit LiveAudioQueue(double limit = defaultLimit);

    Push push(AudioChunk chunk);
    void finish();
    // The consumer's stream; one consumer per queue.
    Stream stream() const { return Stream(shared_); }

    double waiting() const { return shared_->backlog.waiting(); }
    double limit() const { return shared_->backlog.limit(); }

private:
    std::shared_ptr<Shared> shared_;
    std::atomic<bool> hasEnded_{false};
};

} // namespace corvanel
