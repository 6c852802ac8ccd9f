#pragma once

#include "CorvanelKit/Echo/AlignedSource.h"
#include "CorvanelKit/Echo/NoiseSuppressor.h"
#include "CorvanelKit/Echo/PlaybackExporter.h"
#include "CorvanelKit/Echo/ResidualEchoSuppressor.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

// The stages of the playback export's microphone chain. Each pulls from the next source, which it owns;
// each is single-use and single-threaded, and every stage hands out exactly the samples it was given,
// however the reads are cut.
namespace corvanel::PlaybackExporter {

// Samples produced but not yet handed out: the part from `index` on.
struct PendingSamples {
    std::vector<float> samples;
    std::size_t index = 0;

    std::size_t available() const noexcept { return samples.size() - index; }
    void dropConsumed();
    void append(const std::vector<float>& more);
    std::vector<float> take(std::int64_t count);
};

// The microphone less the echo estimate, then the residual echo suppressed.
class CleanedMicrophone : public SampleSource {
public:
    CleanedMicrophone(std::unique_ptr<SampleSource> microphone, std::unique_ptr<AlignedSource> estimate,
                      std::unique_ptr<AlignedSource> far, std::unique_ptr<ResidualEchoSuppressor> suppressor,
                      std::stop_token stop);
    std::vector<float> read(std::int64_t count) override;

private:
    std::unique_ptr<SampleSource> microphone_;
    std::unique_ptr<AlignedSource> estimate_;
    std::unique_ptr<AlignedSource> far_;
    std::unique_ptr<ResidualEchoSuppressor> suppressor_;
    PendingSamples pending_;
    bool finished_ = false;
    std::stop_token stop_;
};

// The steady background noise suppressed.
class QuietedBackground : public SampleSource {
public:
    QuietedBackground(std::unique_ptr<SampleSource> source, std::unique_ptr<NoiseSuppressor> suppressor,
                      std::stop_token stop);
    std::vector<float> read(std::int64_t count) override;
    const NoiseSuppressor& suppressor() const noexcept { return *suppressor_; }

private:
    std::unique_ptr<SampleSource> source_;
    std::unique_ptr<NoiseSuppressor> suppressor_;
    PendingSamples pending_;
    bool finished_ = false;
    std::stop_token stop_;
};

// Notes the runs of exact zeros of at least `shortest` samples in what passes through unchanged: the
// stretches the recording left silent where the meeting application showed the user muted.
class SilenceFinder : public SampleSource {
public:
    explicit SilenceFinder(std::unique_ptr<SampleSource> source, std::int64_t shortest = 4800);
    std::vector<float> read(std::int64_t count) override;
    const std::vector<SampleRange>& stretches() const noexcept { return stretches_; }

private:
    void close(std::int64_t end);

    std::unique_ptr<SampleSource> source_;
    std::int64_t shortest_;
    std::int64_t position_ = 0;
    std::optional<std::int64_t> silentSince_;
    std::vector<SampleRange> stretches_;
};

// Forces the stretches back to silence after the cleaning, with raised-cosine fades of `fade` samples
// that reach full level `fade` samples before a stretch and after it; overlapping fades multiply.
class SilenceEdges : public SampleSource {
public:
    SilenceEdges(std::unique_ptr<SampleSource> source, std::vector<SampleRange> stretches, std::int64_t fade = 1440);
    std::vector<float> read(std::int64_t count) override;

private:
    std::unique_ptr<SampleSource> source_;
    std::vector<SampleRange> stretches_;
    std::int64_t fade_;
    std::int64_t position_ = 0;
    std::size_t next_ = 0;
};

// Reads its source ahead on a thread of its own, up to `depth` blocks of `blockLength`, so that the stages
// before it and after it run at once. It hands out what the source gives, however the reads are cut; the
// source's error arrives at the read that reaches it. The thread stops when this source goes, after its
// read under way; the source is touched only by that thread until the end has been read here.
class PrefetchedSource : public SampleSource {
public:
    explicit PrefetchedSource(std::unique_ptr<SampleSource> source, std::size_t depth = 2);
    ~PrefetchedSource() override;
    std::vector<float> read(std::int64_t count) override;

private:
    void run();

    std::unique_ptr<SampleSource> source_;
    std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<float>> blocks_;
    bool ended_ = false, leaving_ = false;
    std::exception_ptr error_;
    PendingSamples pending_;
    std::thread thread_;
};

} // namespace corvanel::PlaybackExporter
