/*
 * Turns one track into speaker segments and voiceprints. The audio is cut into consecutive
 * windows; a Segmenter gives each window's frames, and every local voice heard long enough becomes
 * one clip of its solo stretches. Clips are embedded in batches, each long enough stretch becomes
 * a span carrying its clip's embedding, and clustering the whole track's spans joins voices across
 * windows. `diarization` then groups the segments by speaker and averages their embeddings. The
 * models come through the Models interface, so the steps here don't depend on how they are loaded
 * or run.
 */
#include "CorvanelKit/Diarization/WindowDiarizer.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/Logging/Log.h"
#include "CorvanelKit/Diarization/SegmentationNetwork.h"
#include "CorvanelKit/Diarization/SpeakerClustering.h"
#include "CorvanelKit/Diarization/VoiceEmbedder.h"
#include "CorvanelKit/Diarization/WindowDiarizerRuns.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

namespace corvanel {

namespace {

// Wraps the network's single result as a batch of one, so with this model a Segmenter always finds
// a first entry unless the network throws.
class NetworkModel : public WindowDiarizer::SegmentationModel {
public:
    explicit NetworkModel(const OnnxWeights& weights) : network_(weights) {}
    std::vector<WindowDiarizer::Frames> segments(std::span<const float> chunk) override {
        return {network_.activities(chunk)};
    }

private:
    SegmentationNetwork network_;
};

class SharedEmbedder : public WindowDiarizer::Embedder {
public:
    explicit SharedEmbedder(std::shared_ptr<VoiceEmbedder> embedder) : embedder_(std::move(embedder)) {}
    std::optional<std::vector<float>> embedding(std::span<const float> samples, std::stop_token stop) override {
        return embedder_->embedding(samples, VoiceEmbedder::Range{0, samples.size()}, stop);
    }
    // Hands the whole batch to the embedder instead of using the base class's loop over single
    // clips.
    std::vector<std::optional<std::vector<float>>> embeddings(std::span<const std::span<const float>> clips,
                                                              std::stop_token stop) override {
        return embedder_->embeddings(clips, stop);
    }

private:
    std::shared_ptr<VoiceEmbedder> embedder_;
};

class StandardModels : public WindowDiarizer::Models {
public:
    explicit StandardModels(SpeechModelDownload download) : download_(std::move(download)) {}
    std::unique_ptr<WindowDiarizer::SegmentationModel> segmentationModel(std::stop_token stop) override {
        // The lanes of one call ask at once; a missing file is fetched by the first of them only.
        std::lock_guard lock(loading_);
        // The result is built before the lock is released, so lanes load and construct their
        // networks one after another, yet each ends up with its own instance.
        return std::make_unique<NetworkModel>(
            download_.loadDownloadedModel(std::string(SpeechModelFiles::speakerSegmentationFile),
                                          SpeechModelFiles::ToolkitModel::speakerSegmentation, ComputeUnits::all, stop));
    }
    std::shared_ptr<WindowDiarizer::Embedder> embedder() override {
        return std::make_shared<SharedEmbedder>(VoiceEmbedder::shared(VoiceEmbedder::Processor::gpu));
    }

private:
    SpeechModelDownload download_;
    std::mutex loading_;
};

} // namespace

// A clip without an embedding still takes its place as an empty entry, because callers match
// results to clips by index. An exception from one clip loses the results of the whole batch.
std::vector<std::optional<std::vector<float>>>
WindowDiarizer::Embedder::embeddings(std::span<const std::span<const float>> clips, std::stop_token stop) {
    std::vector<std::optional<std::vector<float>>> result;
    result.reserve(clips.size());
    for (const std::span<const float> clip : clips)
        result.push_back(embedding(clip, stop));
    return result;
}

std::shared_ptr<WindowDiarizer::Models> WindowDiarizer::standardModels(SpeechModelDownload download) {
    return std::make_shared<StandardModels>(std::move(download));
}

// The window buffer gets its full size once and is reused for every window.
WindowDiarizer::Segmenter::Segmenter(std::unique_ptr<SegmentationModel> model)
    : model_(std::move(model)), queue_(queueLabel), chunk_(std::size_t(windowSamples), 0.0f) {}

std::optional<WindowDiarizer::Frames> WindowDiarizer::Segmenter::frames(std::span<const float> samples,
                                                                        std::size_t from) {
    // The lambda captures the arguments by reference, which holds because the caller is blocked
    // until it has run.
    return queue_.sync([&]() -> std::optional<Frames> {
        // For 200000 samples and `from` 160000 the length is 40000, and the other 120000 entries
        // become zeros. A `from` past the end gives length 0, and the clamp below keeps the
        // iterator within the samples.
        const std::size_t length = from < samples.size() ? std::min(samples.size() - from, std::size_t(windowSamples)) : 0;
        std::copy_n(samples.begin() + std::ptrdiff_t(std::min(from, samples.size())), length, chunk_.begin());
        // Without this, a short last window would still hold the tail of the window before it.
        std::fill(chunk_.begin() + std::ptrdiff_t(length), chunk_.end(), 0.0f);
        std::vector<Frames> batch = model_->segments(chunk_);
        if (batch.empty())
            return std::nullopt;
        return std::move(batch.front());
    });
}

// Leaves the log empty for the other constructor to fill in; the clock keeps its default.
WindowDiarizer::WindowDiarizer(std::shared_ptr<Models> models) : WindowDiarizer(Environment{std::move(models), {}}) {}

WindowDiarizer::WindowDiarizer(Environment environment) : environment_(std::move(environment)) {
    if (!environment_.log)
        environment_.log = [](const std::string& line) { Log::diarization().info(line); };
    if (!environment_.clock)
        environment_.clock = &ContinuousClock::system();
}

bool WindowDiarizer::isModelDownloaded(const SpeechModelFiles& files) {
    return files.isModelDownloaded(SpeechModelFiles::ToolkitModel::speakerSegmentation);
}

void WindowDiarizer::prepareModels(const SpeechModelDownload& download, std::stop_token stop) {
    const OnnxWeights weights = download.loadDownloadedModel(std::string(SpeechModelFiles::speakerSegmentationFile),
                                                             SpeechModelFiles::ToolkitModel::speakerSegmentation,
                                                             ComputeUnits::all, stop);
    // Reading the network checks every weight, so a damaged file is reported here rather than in a pass.
    const SegmentationNetwork network(weights);
}

std::vector<WindowDiarizer::VoicedSegment> WindowDiarizer::voicedSegments(
    std::span<const float> samples, const std::optional<SpeakerActivity>& activity, std::stop_token stop) const {
    // Returns before any model is loaded, and logs nothing.
    if (samples.empty())
        return {};
    Segmenter segmenter(environment_.models->segmentationModel(stop));
    const std::shared_ptr<Embedder> embedder = environment_.models->embedder();

    std::vector<SpeakerClustering::Span> spans;
    // The clips of the windows segmented since the last batch, each with the window's runs of its voice.
    struct Clip {
        // The window's first sample in the track, not its index.
        std::size_t window = 0;
        // Frame numbers counted from the window's start, with the second one exclusive.
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        std::vector<float> samples;
    };
    std::vector<Clip> clips;
    std::size_t gathered = 0;
    const auto embedClips = [&] {
        // These are views into the clips' own samples, so `clips` must stay unchanged until the
        // embeddings are back.
        std::vector<std::span<const float>> stretches;
        stretches.reserve(clips.size());
        for (const Clip& clip : clips)
            stretches.emplace_back(clip.samples);
        const std::vector<std::optional<std::vector<float>>> embeddings = embedder->embeddings(stretches, stop);
        for (std::size_t c = 0; c < clips.size() && c < embeddings.size(); ++c) {
            if (!embeddings[c])
                continue;
            for (const auto& [a, b] : clips[c].runs) {
                // A run of 60 frames lasts 1.0125 s and is kept; 59 frames last 0.995625 s and are
                // dropped, though their audio was still part of the embedded clip.
                const double duration = double(b - a) * frameSeconds;
                if (duration < shortestSpan)
                    continue;
                // Frame 100 of the window at sample 160000 starts at 1.6875 + 10 = 11.6875 s.
                spans.push_back({double(a) * frameSeconds + double(clips[c].window) / double(sampleRate), duration,
                                 *embeddings[c], std::nullopt});
            }
        }
        clips.clear();
        gathered = 0;
    };
    // Windows don't overlap, so speech across a boundary gives a separate span on each side.
    for (std::size_t s = 0; s < samples.size(); s += std::size_t(windowSamples)) {
        checkCancellation(stop);
        const std::optional<Frames> frames = segmenter.frames(samples, s);
        const std::size_t length = std::min(samples.size() - s, std::size_t(windowSamples));
        if (!frames || frames->empty())
            continue;
        const std::size_t voices = frames->front().size();
        // Column k means a voice within this window only; the clustering below decides which
        // voices of different windows are the same.
        for (std::size_t k = 0; k < voices; ++k) {
            // Exactly 10 active frames are too few; 11 count.
            if (diarizer::activeFrames(*frames, k) <= fewestActiveFrames)
                continue;
            auto runs = diarizer::soloRuns(*frames, k);
            std::vector<float> joined = diarizer::joinedSamples(samples, s, length, runs);
            // Embeds the waiting clips before one that would take them past the limit. The check
            // for waiting clips avoids an empty batch when a single clip exceeds it.
            if (!clips.empty() && gathered + joined.size() > batchSamples)
                embedClips();
            gathered += joined.size();
            clips.push_back({s, std::move(runs), std::move(joined)});
        }
    }
    // Embeds what is left since the last full batch.
    embedClips();
    // Spans arrive by window, then voice, then run, so two voices of one window can be out of time
    // order.
    std::stable_sort(spans.begin(), spans.end(), [](const auto& x, const auto& y) { return x.start < y.start; });
    // Names are set before clustering so that it receives them with the spans; without activity
    // they stay unset.
    if (activity) {
        std::vector<SpeakerActivity::Span> ranges;
        for (const auto& span : spans)
            ranges.push_back({span.start, span.start + span.duration});
        const auto names = activity->namesForWindows(ranges);
        for (std::size_t i = 0; i < spans.size() && i < names.size(); ++i)
            spans[i].person = names[i];
    }
    const std::vector<std::optional<int>> people = SpeakerClustering::cluster(spans);
    std::vector<VoicedSegment> segments;
    std::set<SpeakerID> speakers;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // A span that clustering assigns to nobody is left out of the result.
        if (!people[i])
            continue;
        // Cluster numbers start at 0 and speaker numbers at 1.
        const SpeakerID speaker = SpeakerID::cluster(*people[i] + 1);
        speakers.insert(speaker);
        segments.push_back({{speaker, spans[i].start, spans[i].start + spans[i].duration}, spans[i].embedding});
    }
    char line[96];
    std::snprintf(line, sizeof line, "Diarization produced %ld segments, %ld speakers", long(segments.size()),
                  long(speakers.size()));
    environment_.log(line);
    return segments;
}

WindowDiarizer::Diarization WindowDiarizer::diarization(std::span<const float> samples,
                                                        const std::optional<SpeakerActivity>& activity,
                                                        std::stop_token stop) const {
    const std::vector<VoicedSegment> voiced = voicedSegments(samples, activity, stop);
    Diarization result;
    std::map<SpeakerID, std::vector<Voiceprint::Piece>> pieces;
    for (const VoicedSegment& v : voiced) {
        result.segments.push_back(v.segment);
        // Each segment adds its embedding with its own length, so a voice with two runs in a
        // window adds the same vector twice.
        pieces[v.segment.speaker].push_back({v.embedding, v.segment.end - v.segment.start});
    }
    // A speaker whose pieces give no average keeps its segments but gets no voiceprint.
    for (const auto& [speaker, list] : pieces)
        if (auto print = Voiceprint::average(list, Voiceprint::currentModel))
            result.voiceprints.emplace(speaker, std::move(*print));
    return result;
}

} // namespace corvanel
