#pragma once

#include "Platform/AudioFile/FfmpegCodecs.h"

#include <memory>

namespace corvanel::platform {

// FfmpegCodecs::TempoFilter through a filter graph of libavfilter: a buffer source, "atempo" and a sink
// that hands out interleaved floats. Throws AudioFileError (unsupported) when the graph cannot be made.
class FfmpegTempoFilter final : public FfmpegCodecs::TempoFilter {
public:
    FfmpegTempoFilter(int sampleRate, int channels, double tempo);
    ~FfmpegTempoFilter() override;

    void push(const float* samples, std::size_t frames) override;
    void finish() override;
    std::size_t pull(float* into, std::size_t frames) override;

    struct Graph;

private:
    std::unique_ptr<Graph> graph_;
};

} // namespace corvanel::platform
