#pragma once

#include "CorvanelKit/Diarization/VoiceEmbedder.h"
#include "CorvanelKit/Diarization/WindowDiarizer.h"

#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace corvanel::test {

// The diarizer's models as a script: the segmentation answers from `segments` (given each chunk and the
// count of chunks seen before it by all segmenters), the embedder from `embed`, with the embedder's own
// rule that a stretch under 5200 samples has no embedding. Records what each was handed.
class ScriptedDiarizerModels : public WindowDiarizer::Models {
public:
    using Frames = WindowDiarizer::Frames;

    std::function<std::vector<Frames>(std::span<const float> chunk, int call)> segments;
    std::function<std::optional<std::vector<float>>(std::span<const float> samples)> embed;
    bool failLoading = false;

    // What the script saw; read after the call.
    int loads = 0;
    int embedderRequests = 0;
    std::vector<std::vector<float>> chunks;   // only when `keepChunks`
    std::vector<std::vector<float>> embedded; // every stretch handed to the embedder, in order
    std::vector<std::size_t> batches;         // the clips of each call for several at once
    bool keepChunks = false;

    std::unique_ptr<WindowDiarizer::SegmentationModel> segmentationModel(std::stop_token) override {
        std::lock_guard lock(mutex_);
        ++loads;
        if (failLoading)
            throw std::runtime_error("no segmentation model");
        return std::make_unique<Model>(*this);
    }

    std::shared_ptr<WindowDiarizer::Embedder> embedder() override {
        std::lock_guard lock(mutex_);
        ++embedderRequests;
        return std::make_shared<Embedder>(*this);
    }

private:
    struct Model : WindowDiarizer::SegmentationModel {
        explicit Model(ScriptedDiarizerModels& owner) : owner(owner) {}
        std::vector<Frames> segments(std::span<const float> chunk) override {
            int call;
            {
                std::lock_guard lock(owner.mutex_);
                call = owner.calls_++;
                if (owner.keepChunks)
                    owner.chunks.emplace_back(chunk.begin(), chunk.end());
            }
            return owner.segments(chunk, call);
        }
        ScriptedDiarizerModels& owner;
    };

    struct Embedder : WindowDiarizer::Embedder {
        explicit Embedder(ScriptedDiarizerModels& owner) : owner(owner) {}
        std::optional<std::vector<float>> embedding(std::span<const float> samples, std::stop_token) override {
            {
                std::lock_guard lock(owner.mutex_);
                owner.embedded.emplace_back(samples.begin(), samples.end());
            }
            if (samples.size() < VoiceEmbedder::shortestStretch)
                return std::nullopt;
            return owner.embed(samples);
        }
        std::vector<std::optional<std::vector<float>>> embeddings(std::span<const std::span<const float>> clips,
                                                                  std::stop_token stop) override {
            {
                std::lock_guard lock(owner.mutex_);
                owner.batches.push_back(clips.size());
            }
            return WindowDiarizer::Embedder::embeddings(clips, stop);
        }
        ScriptedDiarizerModels& owner;
    };

    std::mutex mutex_;
    int calls_ = 0;
};

// A window's frames: `rows` rows of `voices` columns, each column given by ranges of rows with a value.
struct Stretch {
    std::size_t voice;
    std::size_t from, to;
    float value;
};
inline WindowDiarizer::Frames windowFrames(std::size_t rows, std::size_t voices, const std::vector<Stretch>& stretches) {
    WindowDiarizer::Frames frames(rows, std::vector<float>(voices, 0.0f));
    for (const Stretch& s : stretches)
        for (std::size_t r = s.from; r < std::min(s.to, rows); ++r)
            frames[r][s.voice] = s.value;
    return frames;
}

// A unit vector along axis `i` of 8.
inline std::vector<float> axis(std::size_t i) {
    std::vector<float> v(8, 0.0f);
    v[i] = 1.0f;
    return v;
}

} // namespace corvanel::test
