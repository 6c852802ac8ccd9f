#pragma once

#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Foundation/SerialQueue.h"
#include "CorvanelCore/Model/SpeakerSegment.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"
#include "CorvanelCore/Speakers/Voiceprint.h"
#include "CorvanelKit/Diarization/VoiceActivity.h"
#include "CorvanelKit/Diarization/VoiceActivityBuilder.h"
#include "CorvanelKit/Speech/SpeechModelDownload.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace corvanel {

// Tells the voices of one recorded track apart (16 kHz mono): the segmentation model over consecutive 10 s
// windows, one embedding per voice of a window from the stretches where it speaks alone, names from the
// meeting application's speaking activity when there is one, and a clustering of the whole track's spans
// into "spk-" voices. Over overlapping windows spread on parallel lanes it also measures how strongly each
// known voice speaks in every frame (`voiceActivity`).
//
// Thread use: any thread may call; the calls block their caller until done. Several may run at once: each has
// its own segmenters, whose models run only on their own queues; the embedder is shared.
class WindowDiarizer {
public:
    static constexpr double activityStep = 1.0; // seconds between the windows of `voiceActivity`
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t windowSamples = 160000;
    static constexpr std::int64_t frameSamples = 270;
    static constexpr double frameSeconds = 0.016875;
    static constexpr float activeAbove = 0.5f;
    static constexpr float soloBelow = 1.5f;     // the sum of a frame's activities with one voice in it
    static constexpr int fewestActiveFrames = 10; // a local voice counts with more than this many
    static constexpr double shortestSpan = 1.0;
    static constexpr float largestDistance = 0.6f;
    static constexpr float smallestLead = 0.05f;
    // The audio of the clips `voicedSegments` gathers before it embeds them as one batch: 16 windows' worth
    // (10 MB), whatever the length of the track.
    static constexpr std::size_t batchSamples = 16 * std::size_t(windowSamples);

    // One row per frame of a window, one column per local speaker of the window.
    using Frames = std::vector<std::vector<float>>;

    struct Diarization {
        std::vector<SpeakerSegment> segments; // by start
        VoiceprintMap voiceprints;

        bool operator==(const Diarization&) const = default;
    };

    struct VoicedSegment {
        SpeakerSegment segment;       // seconds from the start of the track
        std::vector<float> embedding; // of the voice in the window that holds the segment

        bool operator==(const VoicedSegment&) const = default;
    };

    // A loaded segmentation model: a 160000-sample chunk → a batch of frame lists (the first is the
    // chunk's). Called on its segmenter's queue only.
    class SegmentationModel {
    public:
        virtual ~SegmentationModel() = default;
        virtual std::vector<Frames> segments(std::span<const float> chunk) = 0;
    };

    // The voice embedding of a stretch of samples; none when it is too short or unusable.
    class Embedder {
    public:
        virtual ~Embedder() = default;
        virtual std::optional<std::vector<float>> embedding(std::span<const float> samples, std::stop_token stop) = 0;
        // The embeddings of several stretches, in their order, each as `embedding` gives it; by default one
        // after another.
        virtual std::vector<std::optional<std::vector<float>>> embeddings(std::span<const std::span<const float>> clips,
                                                                          std::stop_token stop);
    };

    // What the diarizer runs: the one seam that tests script. Both may throw; any thread may call.
    class Models {
    public:
        virtual ~Models() = default;
        // A model instance of its own, downloaded first when missing.
        virtual std::unique_ptr<SegmentationModel> segmentationModel(std::stop_token stop) = 0;
        // The shared embedder that runs after the recording (`VoiceEmbedder::shared(gpu)`).
        virtual std::shared_ptr<Embedder> embedder() = 0;
    };

    // The downloaded segmentation file run by SegmentationNetwork, and the shared GPU voice embedder.
    static std::shared_ptr<Models> standardModels(SpeechModelDownload download);

    // The window buffer and the queue that one model runs on. One per diarization and one per lane.
    class Segmenter {
    public:
        static constexpr const char* queueLabel = "app.corvanel.Corvanel.segmentation";

        explicit Segmenter(std::unique_ptr<SegmentationModel> model);

        // The frames of the window of `samples` that starts at sample `from` (below samples.size()), copied
        // into the one buffer and zero-padded to 10 s; none when the model gives an empty batch. The model's
        // errors pass on. The caller waits (blocked) for the queue.
        std::optional<Frames> frames(std::span<const float> samples, std::size_t from);

    private:
        std::unique_ptr<SegmentationModel> model_;
        SerialQueue queue_;
        std::vector<float> chunk_; // touched on the queue only
    };

    // The state and result of one lane of `voiceActivity`.
    struct Lane {
        std::optional<VoiceActivityBuilder> builder; // from the lane's first window that gave frames
        int voiceprints = 0;                         // local speakers embedded
        std::chrono::nanoseconds segmenting{0};      // waiting for segmentations
        std::chrono::nanoseconds embedding{0};       // identifying local speakers
    };

    struct Environment {
        std::shared_ptr<Models> models;
        // The system log's "diarization" line; Log::diarization's info by default.
        std::function<void(const std::string&)> log;
        ContinuousClock* clock = &ContinuousClock::system(); // for the times the file log reports
    };

    explicit WindowDiarizer(std::shared_ptr<Models> models);
    explicit WindowDiarizer(Environment environment);

    // Whether the segmentation file lies on disk.
    static bool isModelDownloaded(const SpeechModelFiles& files);
    // Downloads the segmentation file when missing and reads it once, dropping it again.
    static void prepareModels(const SpeechModelDownload& download, std::stop_token stop = {});

    // The segments of the track's voices and a voiceprint per voice. Throws the models' errors, and
    // CancellationError when stopped before a window.
    Diarization diarization(std::span<const float> samples, const std::optional<SpeakerActivity>& activity,
                            std::stop_token stop = {}) const;
    // The clustered spans, by start, each with the embedding of its voice in its window.
    std::vector<VoicedSegment> voicedSegments(std::span<const float> samples,
                                              const std::optional<SpeakerActivity>& activity,
                                              std::stop_token stop = {}) const;

    // For every 270-sample frame of the track, how strongly each voice of `voices` (but "you") speaks, over
    // windows `step` seconds apart spread on up to `lanes` lanes that run at once. `progress` gets the
    // windows done over all windows, rising, from any thread, one call at a time; it must not wait for this
    // call. The empty activity for an empty track or no voice. A lane's failure stops the others and is
    // thrown, its windows counted first.
    VoiceActivity voiceActivity(std::span<const float> samples, const VoiceprintMap& voices, int lanes, double step,
                                const std::function<void(double)>& progress, std::stop_token stop = {}) const;

    // The window starts, in frames, of each lane, for a track of `samples` samples.
    static std::vector<std::vector<std::int64_t>> laneStarts(std::size_t samples, int lanes, double step);
    // The step in frames: step · 16000 / 270 to the nearest whole number, at least 1.
    static std::int64_t stepFrames(double step);

private:
    Lane runLane(std::span<const float> samples, const std::vector<std::int64_t>& starts, std::int64_t step,
                 const std::vector<SpeakerID>& speakers, const std::vector<Voiceprint>& prints, Embedder& embedder,
                 const std::function<void()>& windowDone, std::stop_token stop) const;

    Environment environment_;
};

} // namespace corvanel
