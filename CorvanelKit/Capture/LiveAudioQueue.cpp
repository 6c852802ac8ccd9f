#include "CorvanelKit/Capture/LiveAudioQueue.h"

namespace corvanel {

LiveAudioQueue::Stream::~Stream() {
    if (shared_)
        shared_->inner.cancel();
}

std::optional<AudioChunk> LiveAudioQueue::Stream::next(std::stop_token stop) {
    if (!shared_)
        return std::nullopt;
    auto chunk = shared_->inner.receive(stop);
    if (chunk)
        shared_->backlog.release(chunk->duration());
    return chunk;
}

LiveAudioQueue::LiveAudioQueue(double limit) : shared_(std::make_shared<Shared>(limit)) {}

LiveAudioQueue::Push LiveAudioQueue::push(AudioChunk chunk) {
    if (hasEnded_.load())
        return Push::ended;
    const double seconds = chunk.duration();
    if (!shared_->backlog.admit(seconds))
        return Push::dropped;
    if (shared_->inner.send(std::move(chunk)) != Channel<AudioChunk>::Sent::enqueued) {
        shared_->backlog.release(seconds);
        return Push::ended;
    }
    return Push::enqueued;
}

void LiveAudioQueue::finish() {
    hasEnded_.store(true);
    shared_->inner.finish();
}

} // namespace corvanel
