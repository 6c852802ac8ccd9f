// The voice activity over overlapping windows: lanes of consecutive windows run at once, each with its own
// segmenter and builder, all sharing the embedder and one progress counter.
#include "CorvanelKit/Diarization/WindowDiarizer.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Diarization/WindowDiarizerRuns.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

namespace corvanel {

namespace {

// A step as a decimal number, with ".0" for a whole one.
std::string decimal(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string result(text, end);
    if (result.find_first_of(".en") == std::string::npos)
        result += ".0";
    return result;
}

std::string seconds(std::chrono::nanoseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(duration).count());
    return text;
}

} // namespace

std::int64_t WindowDiarizer::stepFrames(double step) {
    const double frames = std::round(step * double(sampleRate) / double(frameSamples));
    // Not a number, or below one frame, is one frame; a step past any track is one window.
    if (!(frames >= 1))
        return 1;
    return std::int64_t(std::min(frames, 1e12));
}

std::vector<std::vector<std::int64_t>> WindowDiarizer::laneStarts(std::size_t samples, int lanes, double step) {
    const std::int64_t stepSize = stepFrames(step);
    const std::int64_t end = (std::int64_t(samples) + frameSamples - 1) / frameSamples;
    std::vector<std::int64_t> starts;
    for (std::int64_t f = 0; f < end; f += stepSize)
        starts.push_back(f);
    if (starts.empty())
        return {};
    const std::size_t windows = starts.size();
    const std::size_t used = std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(std::max(lanes, 0)), windows));
    const std::size_t perLane = (windows + used - 1) / used;
    std::vector<std::vector<std::int64_t>> plan;
    for (std::size_t i = 0; i < windows; i += perLane)
        plan.emplace_back(starts.begin() + std::ptrdiff_t(i),
                          starts.begin() + std::ptrdiff_t(std::min(windows, i + perLane)));
    return plan;
}

VoiceActivity WindowDiarizer::voiceActivity(std::span<const float> samples, const VoiceprintMap& voices, int lanes,
                                            double step, const std::function<void(double)>& progress,
                                            std::stop_token stop) const {
    std::vector<SpeakerID> speakers;
    std::vector<Voiceprint> prints;
    for (const auto& [speaker, print] : voices)
        if (speaker != SpeakerID::you()) {
            speakers.push_back(speaker);
            prints.push_back(print);
        }
    if (samples.empty() || speakers.empty())
        return VoiceActivity::empty();

    const auto plan = laneStarts(samples.size(), lanes, step);
    const std::int64_t stepSize = stepFrames(step);
    std::size_t windows = 0;
    for (const auto& starts : plan)
        windows += starts.size();
    const std::shared_ptr<Embedder> embedder = environment_.models->embedder();
    ContinuousClock& clock = *environment_.clock;
    const ContinuousClock::Instant began = clock.now();

    // The counter and the callback under one lock: the calls never overlap and their fractions only grow.
    std::mutex progressMutex;
    std::size_t done = 0;
    const std::function<void()> windowDone = [&] {
        std::lock_guard lock(progressMutex);
        ++done;
        if (progress)
            progress(double(done) / double(windows));
    };

    std::stop_source group;
    const std::stop_callback cancelGroup(stop, [&group] { group.request_stop(); });
    std::mutex resultsMutex;
    std::vector<Lane> finished; // in the order the lanes end
    std::exception_ptr failure;
    {
        std::vector<std::jthread> threads;
        threads.reserve(plan.size());
        for (const auto& starts : plan)
            threads.emplace_back([&] {
                try {
                    Lane lane = runLane(samples, starts, stepSize, speakers, prints, *embedder, windowDone,
                                        group.get_token());
                    std::lock_guard lock(resultsMutex);
                    finished.push_back(std::move(lane));
                } catch (...) {
                    std::lock_guard lock(resultsMutex);
                    if (!failure)
                        failure = std::current_exception();
                    group.request_stop();
                }
            });
    }
    if (failure)
        std::rethrow_exception(failure);

    int voiceprints = 0, carried = 0;
    std::chrono::nanoseconds segmenting{0}, embedding{0};
    std::vector<VoiceActivityBuilder> builders;
    for (Lane& lane : finished) {
        voiceprints += lane.voiceprints;
        segmenting += lane.segmenting;
        embedding += lane.embedding;
        if (lane.builder) {
            carried += lane.builder->carried;
            builders.push_back(std::move(*lane.builder));
        }
    }
    FileLog::write("room: voices heard in overlapping windows — " + std::to_string(voiceprints) + " voiceprints, " +
                   std::to_string(carried) + " carried from the window before; " + std::to_string(plan.size()) +
                   " lane(s), " + decimal(step) + " s apart, windows " + seconds(segmenting) + " s, voiceprints " +
                   seconds(embedding) + " s, in all " + seconds(clock.now() - began) + " s");
    return VoiceActivity::combine(builders, samples.size() / std::size_t(frameSamples) + 1, frameSeconds);
}

WindowDiarizer::Lane WindowDiarizer::runLane(std::span<const float> samples, const std::vector<std::int64_t>& starts,
                                             std::int64_t step, const std::vector<SpeakerID>& speakers,
                                             const std::vector<Voiceprint>& prints, Embedder& embedder,
                                             const std::function<void()>& windowDone, std::stop_token stop) const {
    Lane lane;
    if (starts.empty())
        return lane;
    ContinuousClock& clock = *environment_.clock;
    Segmenter segmenter(environment_.models->segmentationModel(stop));
    const std::int64_t trackFrames = std::int64_t(samples.size()) / frameSamples + 1;
    for (const std::int64_t w : starts) {
        checkCancellation(stop);
        try {
            const std::size_t s = std::size_t(w * frameSamples);
            const std::size_t length = std::min(samples.size() - s, std::size_t(windowSamples));
            const ContinuousClock::Instant asked = clock.now();
            const std::optional<Frames> frames = segmenter.frames(samples, s);
            lane.segmenting += clock.now() - asked;
            if (frames && !frames->empty()) {
                if (!lane.builder) {
                    const std::int64_t rows = std::int64_t(frames->size());
                    const std::int64_t covered =
                        std::max<std::int64_t>(0, std::min(starts.back() + rows, trackFrames) - starts.front());
                    lane.builder.emplace(speakers, int(rows), int(step), int(starts.front()), int(covered));
                }
                const auto identify = [&](int k) -> std::optional<int> {
                    const ContinuousClock::Instant began = clock.now();
                    struct Timed {
                        ContinuousClock& clock;
                        ContinuousClock::Instant began;
                        std::chrono::nanoseconds& total;
                        ~Timed() { total += clock.now() - began; }
                    } timed{clock, began, lane.embedding};
                    const auto runs = diarizer::soloRuns(*frames, std::size_t(k));
                    const std::vector<float> joined = diarizer::joinedSamples(samples, s, length, runs);
                    const std::optional<std::vector<float>> vector = embedder.embedding(joined, stop);
                    if (!vector)
                        return std::nullopt;
                    ++lane.voiceprints;
                    const Voiceprint heard{std::string(Voiceprint::currentModel), *vector,
                                           double(joined.size()) / double(sampleRate)};
                    std::vector<std::pair<float, int>> distances;
                    for (std::size_t i = 0; i < prints.size(); ++i)
                        if (const auto distance = prints[i].distance(heard))
                            distances.emplace_back(*distance, int(i));
                    std::stable_sort(distances.begin(), distances.end(),
                                     [](const auto& a, const auto& b) { return a.first < b.first; });
                    if (distances.empty() || !(distances[0].first <= largestDistance))
                        return std::nullopt;
                    if (distances.size() > 1 && !(distances[1].first - distances[0].first >= smallestLead))
                        return std::nullopt;
                    return distances[0].second;
                };
                lane.builder->add(*frames, int(w), int((length + frameSamples - 1) / frameSamples), identify);
            }
        } catch (...) {
            windowDone();
            throw;
        }
        windowDone();
    }
    return lane;
}

} // namespace corvanel
