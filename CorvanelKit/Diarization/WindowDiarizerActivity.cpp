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
#include <deque>
#include <exception>
#include <limits>
#include <map>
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

// The windows a lane segments ahead of the one it adds, at most, to gather its next batch of clips (some
// 40 kB of frames each). A voice carried from window to window is embedded about every sixth window, so this
// reaches a batch's worth of clips in a two-voice call.
constexpr std::size_t activityWindowsAhead = 64;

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
    const auto from = [&](std::size_t i) { return std::size_t(starts[i] * frameSamples); };
    const auto length = [&](std::size_t i) { return std::min(samples.size() - from(i), std::size_t(windowSamples)); };
    const auto validFrames = [&](std::size_t i) { return int((length(i) + frameSamples - 1) / frameSamples); };

    // Windows are segmented ahead of the one being added, so that the clips of the windows to come can be
    // embedded as one batch. A segmentation's failure waits with its window, to be thrown when that window
    // is reached, as it would be when segmenting one window at a time.
    struct Segmented {
        std::optional<Frames> frames;
        std::exception_ptr failure;
    };
    std::deque<Segmented> ahead; // windows first, first + 1, ...
    std::size_t first = 0;
    const auto segmented = [&](std::size_t i) -> Segmented& {
        while (first + ahead.size() <= i) {
            Segmented next;
            const ContinuousClock::Instant asked = clock.now();
            try {
                next.frames = segmenter.frames(samples, from(first + ahead.size()));
            } catch (...) {
                next.failure = std::current_exception();
            }
            lane.segmenting += clock.now() - asked;
            ahead.push_back(std::move(next));
        }
        return ahead[i - first];
    };

    // The embeddings of the windows' local voices, by window and local voice, with the seconds each was
    // taken from; dropped once their window is added.
    struct Heard {
        std::optional<std::vector<float>> vector;
        double seconds = 0;
    };
    std::map<std::pair<std::size_t, int>, Heard> heard;
    const auto nearest = [&](const Heard& clip) -> std::optional<int> {
        if (!clip.vector)
            return std::nullopt;
        const Voiceprint voice{std::string(Voiceprint::currentModel), *clip.vector, clip.seconds};
        std::vector<std::pair<float, int>> distances;
        for (std::size_t i = 0; i < prints.size(); ++i)
            if (const auto distance = prints[i].distance(voice))
                distances.emplace_back(*distance, int(i));
        std::stable_sort(distances.begin(), distances.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        if (distances.empty() || !(distances[0].first <= largestDistance))
            return std::nullopt;
        if (distances.size() > 1 && !(distances[1].first - distances[0].first >= smallestLead))
            return std::nullopt;
        return distances[0].second;
    };

    // Embeds the clips that the windows from `i` on will ask for, up to a batch's worth of audio. Which local
    // voices a window identifies depends on which of the window before were known, so the windows are
    // replayed from the lane's state on a builder that keeps no activity, each voice not yet embedded taken
    // as known. When one turns out a stranger, a later window asks for a clip the batch lacks, and the next
    // batch starts there. Always embeds window i's local voice `voice`.
    const auto embedAhead = [&](std::size_t i, int voice) {
        struct Wanted {
            std::pair<std::size_t, int> key;
            std::vector<float> samples;
        };
        std::vector<Wanted> wanted;
        std::size_t gathered = 0;
        VoiceActivityBuilder replay(speakers, lane.builder->framesPerWindow, int(step), lane.builder->firstFrame, 0);
        replay.previous = lane.builder->previous;
        for (std::size_t j = i; j < starts.size(); ++j) {
            if (j > i && (gathered >= batchSamples || j - i >= activityWindowsAhead || stop.stop_requested()))
                break;
            const Segmented& window = segmented(j);
            if (window.failure)
                break;
            if (!window.frames || window.frames->empty())
                continue;
            replay.add(*window.frames, int(starts[j]), validFrames(j), [&](int k) -> std::optional<int> {
                if (const auto found = heard.find({j, k}); found != heard.end())
                    return nearest(found->second);
                std::vector<float> joined =
                    diarizer::joinedSamples(samples, from(j), length(j), diarizer::soloRuns(*window.frames, std::size_t(k)));
                gathered += joined.size();
                wanted.push_back({{j, k}, std::move(joined)});
                return 0;
            });
        }
        const auto own = [&] {
            return std::find_if(wanted.begin(), wanted.end(), [&](const Wanted& w) { return w.key == std::pair{i, voice}; });
        };
        // The replay of window i starts from the lane's own state, so it asks for this clip; should it not,
        // the clip goes all the same.
        if (own() == wanted.end())
            wanted.push_back({{i, voice}, diarizer::joinedSamples(samples, from(i), length(i),
                                                                  diarizer::soloRuns(*segmented(i).frames, std::size_t(voice)))});
        std::vector<std::span<const float>> clips;
        clips.reserve(wanted.size());
        for (const Wanted& w : wanted)
            clips.emplace_back(w.samples);
        std::vector<std::optional<std::vector<float>>> vectors;
        try {
            vectors = embedder.embeddings(clips, stop);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            // The failure is window i's only if its own clip fails alone, as it would one window at a time;
            // a later window's clip fails again when that window asks for it.
            vectors.clear();
        }
        if (vectors.size() != wanted.size()) {
            const Wanted& mine = *own();
            heard[mine.key] = {embedder.embedding(mine.samples, stop), double(mine.samples.size()) / double(sampleRate)};
            return;
        }
        for (std::size_t c = 0; c < wanted.size(); ++c)
            heard[wanted[c].key] = {std::move(vectors[c]), double(wanted[c].samples.size()) / double(sampleRate)};
    };

    for (std::size_t i = 0; i < starts.size(); ++i) {
        checkCancellation(stop);
        try {
            const std::int64_t w = starts[i];
            const Segmented& window = segmented(i);
            if (window.failure)
                std::rethrow_exception(window.failure);
            const std::optional<Frames>& frames = window.frames;
            if (frames && !frames->empty()) {
                if (!lane.builder) {
                    const std::int64_t rows = std::int64_t(frames->size());
                    const std::int64_t covered =
                        std::max<std::int64_t>(0, std::min(starts.back() + rows, trackFrames) - starts.front());
                    lane.builder.emplace(speakers, int(rows), int(step), int(starts.front()), int(covered));
                }
                const auto identify = [&](int k) -> std::optional<int> {
                    // The segmentations of the windows ahead are counted as such, not as identifying.
                    const ContinuousClock::Instant began = clock.now();
                    const std::chrono::nanoseconds segmentingBefore = lane.segmenting;
                    struct Timed {
                        ContinuousClock& clock;
                        ContinuousClock::Instant began;
                        const std::chrono::nanoseconds& segmenting;
                        std::chrono::nanoseconds segmentingBefore;
                        std::chrono::nanoseconds& total;
                        ~Timed() { total += clock.now() - began - (segmenting - segmentingBefore); }
                    } timed{clock, began, lane.segmenting, segmentingBefore, lane.embedding};
                    auto found = heard.find({i, k});
                    if (found == heard.end()) {
                        embedAhead(i, k);
                        found = heard.find({i, k});
                    }
                    if (!found->second.vector)
                        return std::nullopt;
                    ++lane.voiceprints;
                    return nearest(found->second);
                };
                lane.builder->add(*frames, int(w), validFrames(i), identify);
            }
        } catch (...) {
            windowDone();
            throw;
        }
        heard.erase(heard.begin(), heard.lower_bound({i + 1, std::numeric_limits<int>::min()}));
        ahead.pop_front();
        ++first;
        windowDone();
    }
    return lane;
}

} // namespace corvanel
