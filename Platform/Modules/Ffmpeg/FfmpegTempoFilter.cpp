/*
 * Changes the tempo of interleaved float audio by running it through a libavfilter graph. The
 * constructor links source, tempo filter and sink; push then copies samples in, finish marks the
 * end of input, and pull drains whatever the sink has ready. Input and output counts need not
 * match call by call, so output beyond what a pull asked for waits in the shared Graph for the
 * next one.
 */
#include "Platform/Modules/Ffmpeg/FfmpegTempoFilter.h"

#include "Platform/AudioFile/AudioFileError.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace corvanel::platform {

struct FfmpegTempoFilter::Graph {
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* out = nullptr;
    int channels = 0;
    int sampleRate = 0;
    std::int64_t pushed = 0;
    bool finished = false;
    std::vector<float> pending; // output taken from the sink and not yet pulled
    std::size_t pendingIndex = 0; // in frames

    // Also runs when the constructor throws halfway: both calls accept null. Freeing the graph
    // frees the source and sink contexts with it, so those two pointers own nothing.
    ~Graph() {
        av_frame_free(&out);
        avfilter_graph_free(&graph);
    }
};

namespace {

[[noreturn]] void refuse(const std::string& what) {
    throw AudioFileError(AudioFileError::Code::unsupported, "The playback speed can’t be changed (" + what + ").");
}

} // namespace

FfmpegTempoFilter::FfmpegTempoFilter(int sampleRate, int channels, double tempo) : graph_(std::make_unique<Graph>()) {
    Graph& g = *graph_;
    g.channels = channels;
    g.sampleRate = sampleRate;
    g.graph = avfilter_graph_alloc();
    g.out = av_frame_alloc();
    if (!g.graph || !g.out)
        refuse("no memory");
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    char layoutName[64] = {};
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&layout);
    // For 44100 Hz stereo this reads
    // "sample_rate=44100:sample_fmt=flt:time_base=1/44100:channel_layout=stereo". The time base
    // makes one tick one frame, which lets push use its frame count as the time stamp.
    const std::string sourceArguments = "sample_rate=" + std::to_string(sampleRate) +
                                        ":sample_fmt=flt:time_base=1/" + std::to_string(sampleRate) +
                                        ":channel_layout=" + layoutName;
    if (avfilter_graph_create_filter(&g.source, avfilter_get_by_name("abuffer"), "in", sourceArguments.c_str(),
                                     nullptr, g.graph) < 0)
        refuse("no buffer source");
    if (avfilter_graph_create_filter(&g.sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                     g.graph) < 0)
        refuse("no buffer sink");
    // The names are seen from the chain's side: the source's open output feeds the chain's input
    // "in", and the chain's "out" feeds the sink.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = g.source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = g.sink;
    // The aformat step pins the output to interleaved floats, which pull relies on when it casts
    // the frame's first data plane.
    const std::string chain = "atempo=" + std::to_string(tempo) + ",aformat=sample_fmts=flt";
    const int parsed = avfilter_graph_parse_ptr(g.graph, chain.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (parsed < 0 || avfilter_graph_config(g.graph, nullptr) < 0)
        refuse("no atempo filter");
}

FfmpegTempoFilter::~FfmpegTempoFilter() = default;

// The samples are copied, so the caller may reuse its buffer on return. Input after finish is
// silently dropped.
void FfmpegTempoFilter::push(const float* samples, std::size_t frames) {
    Graph& g = *graph_;
    if (g.finished || frames == 0)
        return;
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        refuse("no memory");
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->sample_rate = g.sampleRate;
    av_channel_layout_default(&frame->ch_layout, g.channels);
    frame->nb_samples = static_cast<int>(frames);
    // Frames pushed before this one: after two pushes of 1024, the third is stamped 2048.
    frame->pts = g.pushed;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        refuse("no memory");
    }
    std::memcpy(frame->data[0], samples, frames * static_cast<std::size_t>(g.channels) * sizeof(float));
    g.pushed += static_cast<std::int64_t>(frames);
    // With KEEP_REF the graph takes its own reference, so our frame is freed here whether or not
    // it was accepted.
    const int added = av_buffersrc_add_frame_flags(g.source, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    av_frame_free(&frame);
    if (added < 0)
        refuse("the filter refused its input");
}

void FfmpegTempoFilter::finish() {
    Graph& g = *graph_;
    if (g.finished)
        return;
    g.finished = true;
    // A filter that refuses the end still hands out what it holds; pulls then end where its output does.
    if (av_buffersrc_add_frame_flags(g.source, nullptr, 0) < 0)
        return;
}

// Returns the frames written. Fewer than asked means the sink has nothing more for now: before
// finish, more input may bring more; after it, the output has ended.
std::size_t FfmpegTempoFilter::pull(float* into, std::size_t frames) {
    Graph& g = *graph_;
    const std::size_t channels = static_cast<std::size_t>(g.channels);
    std::size_t done = 0;
    while (done < frames) {
        // With 1024 frames pending and 1000 already taken, 24 remain: a pull of 100 copies those,
        // then fetches the next frame for the other 76.
        const std::size_t available = g.pending.size() / channels - g.pendingIndex;
        if (available > 0) {
            const std::size_t take = std::min(available, frames - done);
            std::memcpy(into + done * channels, g.pending.data() + g.pendingIndex * channels,
                        take * channels * sizeof(float));
            g.pendingIndex += take;
            done += take;
            continue;
        }
        if (av_buffersink_get_frame(g.sink, g.out) < 0)
            break;
        const auto* data = reinterpret_cast<const float*>(g.out->data[0]);
        g.pending.assign(data, data + static_cast<std::size_t>(g.out->nb_samples) * channels);
        g.pendingIndex = 0;
        av_frame_unref(g.out);
    }
    return done;
}

} // namespace corvanel::platform
