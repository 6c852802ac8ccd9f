/*
 * Audio is pulled through these stages: a read of one asks its source for samples, and an empty
 * block from the source marks its end. The two cleaning stages and the prefetching one request
 * blocks of `blockLength` whatever the caller's count, and park the results in a PendingSamples,
 * so the caller's reads never change how the suppressors see the audio cut. The silence stages
 * pass the count straight on and number samples from their first read. SilenceEdges receives its
 * stretches at construction, so a SilenceFinder supplying them must have been read to its end by
 * then. PrefetchedSource alone adds a second thread.
 */
#include "CorvanelKit/Echo/PlaybackSources.h"

#include "CorvanelCore/Foundation/Cancellation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvanel::PlaybackExporter {

// `take` only advances `index`; the unread rest is shifted to the front here, once per refill
// instead of on every small read. Without it the vector would grow with the track.
void PendingSamples::dropConsumed() {
    samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(index));
    index = 0;
}

void PendingSamples::append(const std::vector<float>& more) { samples.insert(samples.end(), more.begin(), more.end()); }

std::vector<float> PendingSamples::take(std::int64_t count) {
    // A negative count gives nothing, and too large a count gives the rest: with 100 samples left,
    // take(250) returns 100.
    const std::size_t taken = std::min(std::size_t(std::max<std::int64_t>(count, 0)), available());
    std::vector<float> out(samples.begin() + std::ptrdiff_t(index), samples.begin() + std::ptrdiff_t(index + taken));
    index += taken;
    return out;
}

CleanedMicrophone::CleanedMicrophone(std::unique_ptr<SampleSource> microphone, std::unique_ptr<AlignedSource> estimate,
                                     std::unique_ptr<AlignedSource> far,
                                     std::unique_ptr<ResidualEchoSuppressor> suppressor, std::stop_token stop)
    : microphone_(std::move(microphone)), estimate_(std::move(estimate)), far_(std::move(far)),
      suppressor_(std::move(suppressor)), stop_(std::move(stop)) {}

std::vector<float> CleanedMicrophone::read(std::int64_t count) {
    while (std::int64_t(pending_.available()) < count && !finished_) {
        checkCancellation(stop_);
        std::vector<float> microphone = microphone_->read(blockLength);
        pending_.dropConsumed();
        if (microphone.empty()) {
            // The suppressor's remaining output is collected once; `finished_` then ends the loop,
            // so the last reads come back short and later ones empty.
            pending_.append(suppressor_->finish());
            finished_ = true;
            continue;
        }
        const std::vector<float> estimate = estimate_->read(std::int64_t(microphone.size()));
        const std::vector<float> far = far_->read(std::int64_t(microphone.size()));
        // The subtraction comes before `process`, which takes the microphone with the estimate
        // already removed. The estimate must hold at least as many samples as the microphone
        // block.
        for (std::size_t i = 0; i < microphone.size(); ++i)
            microphone[i] -= estimate[i];
        pending_.append(suppressor_->process(microphone, estimate, far));
    }
    return pending_.take(count);
}

QuietedBackground::QuietedBackground(std::unique_ptr<SampleSource> source, std::unique_ptr<NoiseSuppressor> suppressor,
                                     std::stop_token stop)
    : source_(std::move(source)), suppressor_(std::move(suppressor)), stop_(std::move(stop)) {}

std::vector<float> QuietedBackground::read(std::int64_t count) {
    while (std::int64_t(pending_.available()) < count && !finished_) {
        checkCancellation(stop_);
        const std::vector<float> block = source_->read(blockLength);
        pending_.dropConsumed();
        if (block.empty()) {
            pending_.append(suppressor_->finish());
            finished_ = true;
            continue;
        }
        pending_.append(suppressor_->process(block));
    }
    return pending_.take(count);
}

SilenceFinder::SilenceFinder(std::unique_ptr<SampleSource> source, std::int64_t shortest)
    : source_(std::move(source)), shortest_(shortest) {}

void SilenceFinder::close(std::int64_t end) {
    // With `shortest_` 4800, zeros from 1000 up to 5800 are noted as (1000, 5800); ending at 5799
    // they are dropped.
    if (silentSince_ && end - *silentSince_ >= shortest_)
        stretches_.emplace_back(*silentSince_, end);
    silentSince_.reset();
}

std::vector<float> SilenceFinder::read(std::int64_t count) {
    std::vector<float> samples = source_->read(count);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::int64_t at = position_ + std::int64_t(i);
        if (samples[i] == 0.0f) {
            // The start outlives the read, so a run crossing block borders counts as one.
            if (!silentSince_)
                silentSince_ = at;
        } else if (silentSince_) {
            close(at);
        }
    }
    position_ += std::int64_t(samples.size());
    // A run reaching the end of the track has no later sample to close it, so the empty read does.
    // A read of 0 samples is empty too but is not the end.
    if (samples.empty() && count > 0 && silentSince_)
        close(position_);
    return samples;
}

SilenceEdges::SilenceEdges(std::unique_ptr<SampleSource> source, std::vector<SampleRange> stretches,
                           std::int64_t fade)
    : source_(std::move(source)), stretches_(std::move(stretches)), fade_(fade) {}

std::vector<float> SilenceEdges::read(std::int64_t count) {
    std::vector<float> samples = source_->read(count);
    const std::int64_t q = position_, c = q + std::int64_t(samples.size());
    // Skipping for good relies on stretches sorted and disjoint, as does the `break` below.
    while (next_ < stretches_.size() && stretches_[next_].second + fade_ <= q)
        ++next_;
    const double fade = double(fade_);
    auto edge = [&](std::int64_t distance) {
        // With a fade of 1440, distance 720 gives 0.5 and 1440 gives 1. A fade of 0 never gets
        // here, so nothing is divided by it.
        return float(0.5 - 0.5 * std::cos(std::numbers::pi * double(std::min(distance, fade_)) / fade));
    };
    for (std::size_t index = next_; index < stretches_.size(); ++index) {
        const auto [s, e] = stretches_[index];
        if (s - fade_ >= c)
            break;
        for (std::int64_t k = std::max(q, s - fade_); k < std::min(e + fade_, c); ++k) {
            const float g = k < s ? edge(s - k) : k < e ? 0.0f : edge(k - e + 1);
            samples[std::size_t(k - q)] *= g;
        }
    }
    position_ = c;
    return samples;
}

// A depth of 0 would leave both threads waiting forever. `thread_` is the last member, so all that
// `run` uses exists before it starts.
PrefetchedSource::PrefetchedSource(std::unique_ptr<SampleSource> source, std::size_t depth)
    : source_(std::move(source)), depth_(std::max<std::size_t>(depth, 1)), thread_([this] { run(); }) {}

PrefetchedSource::~PrefetchedSource() {
    {
        // Set under the lock, the flag cannot slip in between the thread's check and its sleep,
        // which would lose the wake-up and hang the join.
        std::lock_guard lock(mutex_);
        leaving_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PrefetchedSource::run() {
    while (true) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return leaving_ || blocks_.size() < depth_; });
            if (leaving_)
                return;
        }
        std::vector<float> block;
        std::exception_ptr error;
        try {
            // Read without the lock, so queued blocks can be taken meanwhile.
            block = source_->read(blockLength);
        } catch (...) {
            error = std::current_exception();
        }
        const bool last = error || block.empty();
        {
            std::lock_guard lock(mutex_);
            if (last) {
                ended_ = true;
                error_ = std::move(error);
            } else {
                blocks_.push_back(std::move(block));
            }
        }
        changed_.notify_all();
        if (last)
            return;
    }
}

std::vector<float> PrefetchedSource::read(std::int64_t count) {
    while (std::int64_t(pending_.available()) < count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ended_ || !blocks_.empty(); });
        // Queued blocks go out before the end or an error counts. `error_` stays set, so a later
        // read that needs more samples throws again.
        if (blocks_.empty()) {
            if (error_)
                std::rethrow_exception(error_);
            break;
        }
        std::vector<float> block = std::move(blocks_.front());
        blocks_.pop_front();
        lock.unlock();
        changed_.notify_all();
        pending_.dropConsumed();
        pending_.append(block);
    }
    return pending_.take(count);
}

} // namespace corvanel::PlaybackExporter
