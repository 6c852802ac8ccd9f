/*
 * Turns speech samples into unit-length voice embeddings and manages the network behind them. A
 * caller's range is cut into pieces, each piece becomes log-mel features on the caller's thread,
 * the network runs on the embedder's serial queue, and the pieces' outputs are scaled and averaged
 * by length. The table makes one embedder per processor and lets concurrent callers wait for the
 * same making. The network, its counts and the let-go timer are touched on the queue once the
 * constructor is done, so a run and a let-go cannot overlap.
 */
#include "CorvanelKit/Diarization/VoiceEmbedder.h"

#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Logging/TranscriptionLog.h"
#include "CorvanelKit/Diarization/ReDimNet.h"
#include "CorvanelKit/Speech/SpeechModelDownload.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>

namespace corvanel {

namespace {

// Runs before any `subspan`, which does not check its bounds. With start ≤ end and end ≤ size,
// start is in bounds too; an empty range passes.
void checkRange(std::span<const float> samples, VoiceEmbedder::Range range) {
    if (range.start > range.end || range.end > samples.size())
        throw std::out_of_range("voice embedder: the range " + std::to_string(range.start) + "–" +
                                std::to_string(range.end) + " lies outside " + std::to_string(samples.size()) +
                                " samples");
}

} // namespace

VoiceEmbedder::Environment VoiceEmbedder::Environment::standard() {
    Environment environment;
    environment.modelURL = AppPaths::corvanelSupport() / modelFolderName;
    // Both processors run the network through the inference core, so the compute units only say what the
    // caller would prefer.
    environment.loader = [](const std::filesystem::path& url, ComputeUnits) -> std::unique_ptr<Network> {
        return ReDimNet::load(url);
    };
    // The settings are read when a fetch runs, not when the environment is made.
    environment.fetch = [](const std::filesystem::path& url) {
        SpeechModelDownload(SpeechModelFiles::fromDefaults(UserDefaults(UserDefaults::standardFile())))
            .fetchVoiceModel(url);
    };
    // A reload would only read the same weights again: the inference core's network holds no state shaped
    // by an input length, so changing lengths costs it nothing.
    environment.lengthChangesBeforeReload = 0;
    return environment;
}

// MARK: sharing

VoiceEmbedder::Table::Table(Environment environment) : environment_(std::move(environment)) {}

// The first caller for a processor leaves a shared future in the map under the lock, then makes
// the embedder outside it; later callers find that future and wait. If the making fails, everyone
// waiting on it gets the same exception.
std::shared_ptr<VoiceEmbedder> VoiceEmbedder::Table::shared(Processor processor) {
    Making making;
    std::promise<std::shared_ptr<VoiceEmbedder>> promise;
    bool makesIt = false;
    {
        std::lock_guard lock(mutex_);
        const auto found = makings_.find(processor);
        if (found != makings_.end()) {
            making = found->second;
        } else {
            making = {++attempts_, promise.get_future().share()};
            makings_.emplace(processor, making);
            makesIt = true;
        }
    }
    if (makesIt) {
        try {
            // The constructor is private, so `make_shared` could not reach it.
            promise.set_value(std::shared_ptr<VoiceEmbedder>(new VoiceEmbedder(processor, environment_)));
        } catch (const std::exception& error) {
            TranscriptionLog::write(std::string("speakers: voices are not identified — ") + error.what());
            promise.set_exception(std::current_exception());
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }
    try {
        return making.embedder.get();
    } catch (...) {
        // Forget the failed attempt, unless a newer one already took its place.
        std::lock_guard lock(mutex_);
        const auto found = makings_.find(processor);
        // Several waiters may get here after one failure. If attempt 1 fails, the first waiter
        // erases it and a new caller may start attempt 2; a slower waiter from attempt 1 sees the
        // other number and leaves it alone.
        if (found != makings_.end() && found->second.attempt == making.attempt)
            makings_.erase(found);
        throw;
    }
}

std::shared_ptr<VoiceEmbedder> VoiceEmbedder::shared(Processor processor) {
    static Table table(Environment::standard());
    return table.shared(processor);
}

// MARK: making and the model on the queue

VoiceEmbedder::VoiceEmbedder(Processor processor, const Environment& environment)
    : url_(environment.modelURL),
      configuration_(processor == Processor::gpu ? ComputeUnits::cpuAndGPU : ComputeUnits::cpuOnly),
      usesGPU_(processor == Processor::gpu),
      loader_(environment.loader),
      clock_(environment.clock ? environment.clock : &ContinuousClock::system()),
      lengthChangesBeforeReload_(environment.lengthChangesBeforeReload),
      queue_(std::string(AppPaths::bundleIdentifier) + ".voice-embedder") {
    loads_ = 1;
    std::error_code error;
    // With an error code `exists` does not throw: a path that cannot be examined counts as
    // missing. The second test below catches a fetch that returned without leaving a folder, and
    // the case of no fetch at all.
    if (environment.fetch && !std::filesystem::exists(url_, error))
        environment.fetch(url_);
    if (!std::filesystem::exists(url_, error))
        throw FileError::noSuchFile(url_);
    network_ = load();
}

std::unique_ptr<VoiceEmbedder::Network> VoiceEmbedder::load() const {
    if (!loader_)
        throw std::logic_error("voice embedder: no way to load the model");
    auto network = loader_(url_, configuration_);
    if (!network)
        throw std::logic_error("voice embedder: the model loader gave no model");
    return network;
}

VoiceEmbedder::~VoiceEmbedder() {
    // The let-go timer queues work that refers to this embedder: stop it, then let queued work finish
    // while every field still exists.
    queue_.sync([this] { rest_.reset(); });
    // The timer may have queued a let-go before it was stopped. Its thread is joined by now, so
    // nothing new can follow what this waits for.
    queue_.flush();
}

// Runs on the queue, once per clip, before the clip is predicted. The reference holds only until
// the next call, which may drop the model and load another.
VoiceEmbedder::Network& VoiceEmbedder::network(std::size_t frames) {
    ++clips_;
    if (usesGPU_) {
        if (lastFrames_ && *lastFrames_ != frames && network_) {
            // The count goes up even when the limit is 0, which only rules out the reload. With a
            // limit of 64, the 64th change drops the model, and the load further down sets the
            // count back to 0.
            if (++lengthChanges_ >= lengthChangesBeforeReload_ && lengthChangesBeforeReload_ > 0)
                network_.reset();
        }
        // Stops and joins the old timer before a new one starts. It may already have queued its
        // let-go, which the new generation number turns stale.
        rest_.reset();
        const std::uint64_t generation = ++restGeneration_;
        // The idle time counts from the start of a run. A let-go that comes due during a long run
        // waits behind it on the queue.
        const auto deadline =
            clock_->now() + std::chrono::duration_cast<ContinuousClock::Instant>(std::chrono::duration<double>(idleSeconds));
        rest_ = std::make_unique<std::jthread>(
            ThreadGuard::guarded("diarization", [this, generation, deadline](std::stop_token stop) {
                if (clock_->sleepUntil(deadline, stop))
                    queue_.async([this, generation] { letGo(generation); });
            }));
    }
    lastFrames_ = frames;
    // The model is absent after a let-go, a drop for length changes or a reload that threw. If
    // `load` throws here, `network_` stays empty and the next clip tries again; `loads_` counts
    // successes only.
    if (!network_) {
        network_ = load();
        lengthChanges_ = 0;
        ++loads_;
    }
    return *network_;
}

void VoiceEmbedder::letGo(std::uint64_t generation) {
    // A let-go that fired just as a run moved it further is stale.
    if (generation != restGeneration_ || !network_)
        return;
    network_.reset();
    // Without a last length, the first clip after the reload does not count as a length change.
    lastFrames_.reset();
    TranscriptionLog::write("speakers: let go of the voice model after " + std::to_string(clips_) + " clips, loaded " +
                    std::to_string(loads_) + " times");
}

std::vector<float> VoiceEmbedder::predict(std::span<const float> features, std::size_t frames) {
    // Choosing the network and running it share one queue block, so no let-go can come between
    // them. The caller waits, which keeps the memory behind `features` alive.
    return queue_.sync([&] { return network(frames).embedding(features, frames); });
}

std::vector<std::vector<float>> VoiceEmbedder::predict(std::span<const Network::Input> batch) {
    return queue_.sync([&] {
        Network* network = nullptr;
        // Each input passes through `network` so that clips and length changes count as in single
        // runs. A call may replace the model, so only the last pointer is used. An empty batch
        // touches no model and gives an empty result.
        for (const Network::Input& input : batch)
            network = &this->network(input.frames);
        return network ? network->embeddings(batch) : std::vector<std::vector<float>>{};
    });
}

std::vector<std::vector<float>> VoiceEmbedder::Network::embeddings(std::span<const Input> batch) {
    std::vector<std::vector<float>> outputs;
    outputs.reserve(batch.size());
    for (const Input& input : batch)
        outputs.push_back(embedding(input.features, input.frames));
    return outputs;
}

VoiceEmbedder::Counts VoiceEmbedder::counts() {
    return queue_.sync([this] { return Counts{network_ != nullptr, lastFrames_, lengthChanges_, clips_, loads_}; });
}

// MARK: embeddings

std::vector<VoiceEmbedder::Range> VoiceEmbedder::pieces(Range range) {
    if (range.end <= range.start)
        return {};
    const std::size_t length = range.length();
    // Rounds up, so 400000 samples make 3 pieces with a step of 133333: two of that length and a
    // last one of 133334, which takes the remainder.
    const std::size_t count = (length + longestPiece - 1) / longestPiece;
    const std::size_t step = length / count;
    std::vector<Range> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        result.push_back({range.start + i * step, i + 1 == count ? range.end : range.start + (i + 1) * step});
    return result;
}

std::optional<VoiceEmbedder::Embedding>
VoiceEmbedder::weightedMean(const std::vector<std::pair<std::optional<Embedding>, double>>& pairs) {
    Embedding sum;
    for (const auto& [embedding, weight] : pairs) {
        if (!embedding || embedding->empty())
            continue;
        // The first embedding present sets the size. Weights need not add up to 1, as the sum is
        // scaled to unit length at the end.
        if (sum.empty())
            sum.assign(embedding->size(), 0.0f);
        if (embedding->size() != sum.size())
            continue; // never from one model; not worth corrupting the mean over
        const float w = float(weight);
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += w * (*embedding)[i];
    }
    double squares = 0;
    for (float x : sum)
        squares += double(x) * double(x);
    const double norm = std::sqrt(squares);
    // Written as a negation so that a NaN norm fails too. No usable pairs give norm 0, and two
    // opposite embeddings of equal weight cancel out; both end here.
    if (!(norm > smallestNorm))
        return std::nullopt;
    for (float& x : sum)
        x = float(x / norm);
    return sum;
}

std::optional<std::pair<std::vector<float>, std::size_t>> VoiceEmbedder::networkInput(std::span<const float> piece) {
    const Features features = VoiceEmbedder::features(piece);
    // A piece of 5200 samples, the `shortestStretch`, gives (5200 − 240) / 160 + 1 = 32 frames,
    // just enough.
    if (features.frames < fewestFrames)
        return std::nullopt;
    // The network takes a multiple of 4 frames; the frames past it are left out, the band means keep them.
    const std::size_t frames = features.frames - features.frames % 4;
    std::vector<float> input(melBands * frames);
    // Leaving out frames changes the row length, so each band is copied by itself: with 35 frames,
    // band 1 starts at 35 in the features but at 32 in the input.
    for (std::size_t band = 0; band < melBands; ++band)
        std::copy_n(features.values.begin() + std::ptrdiff_t(band * features.frames), frames,
                    input.begin() + std::ptrdiff_t(band * frames));
    return std::pair{std::move(input), frames};
}

std::optional<VoiceEmbedder::Embedding> VoiceEmbedder::normalised(Embedding output) {
    if (output.empty())
        return std::nullopt;
    double squares = 0;
    for (float x : output) {
        // One value that is not finite would spread to the whole vector through the norm.
        if (!std::isfinite(x))
            return std::nullopt;
        squares += double(x) * double(x);
    }
    const double norm = std::sqrt(squares);
    if (!(norm > smallestNorm))
        return std::nullopt;
    for (float& x : output)
        x = float(x / norm);
    return output;
}

std::optional<VoiceEmbedder::Embedding> VoiceEmbedder::embedding(std::span<const float> piece, std::stop_token stop) {
    // Cancellation is looked at once per piece; a prediction that has started runs to its end.
    checkCancellation(stop);
    const auto input = networkInput(piece);
    if (!input)
        return std::nullopt;
    return normalised(predict(input->first, input->second));
}

std::optional<VoiceEmbedder::Embedding> VoiceEmbedder::embedding(std::span<const float> samples, Range range,
                                                                 std::stop_token stop) {
    checkRange(samples, range);
    if (range.length() < shortestStretch)
        return std::nullopt;
    std::vector<std::pair<std::optional<Embedding>, double>> pairs;
    for (const Range& piece : pieces(range))
        pairs.emplace_back(embedding(samples.subspan(piece.start, piece.length()), stop), double(piece.length()));
    return weightedMean(pairs);
}

std::vector<std::optional<VoiceEmbedder::Embedding>>
VoiceEmbedder::embeddings(std::span<const std::span<const float>> stretches, std::stop_token stop) {
    // Each stretch's pieces with their lengths, the outputs filled in batch by batch.
    struct Piece {
        std::size_t stretch = 0;
        double length = 0;
        std::optional<Embedding> embedding;
    };
    std::vector<Piece> pieces;
    std::vector<std::pair<std::vector<float>, std::size_t>> inputs; // of the batch being gathered
    std::vector<std::size_t> waiting;                               // its pieces
    std::size_t frames = 0;
    // Sends the gathered inputs as one batch and files each output under its piece. The batch
    // holds spans into `inputs`, so those are cleared only after `predict` returns.
    const auto run = [&] {
        if (waiting.empty())
            return;
        checkCancellation(stop);
        std::vector<Network::Input> batch;
        batch.reserve(inputs.size());
        for (const auto& [values, count] : inputs)
            batch.push_back({values, count});
        std::vector<std::vector<float>> outputs = predict(batch);
        // Should fewer outputs than pieces come back, the remaining pieces keep no embedding and
        // drop out of the mean.
        for (std::size_t k = 0; k < waiting.size() && k < outputs.size(); ++k)
            pieces[waiting[k]].embedding = normalised(std::move(outputs[k]));
        inputs.clear();
        waiting.clear();
        frames = 0;
    };
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        const std::span<const float> samples = stretches[s];
        // Adds no piece, so this stretch's place in the result stays empty.
        if (samples.size() < shortestStretch)
            continue;
        for (const Range& range : VoiceEmbedder::pieces(Range{0, samples.size()})) {
            checkCancellation(stop);
            pieces.push_back({s, double(range.length()), std::nullopt});
            auto input = networkInput(samples.subspan(range.start, range.length()));
            if (!input)
                continue;
            // A piece of 160000 samples gives 999 frames, cut to 996. Sixteen make 15936, within
            // the cap of 16000; a seventeenth would pass it, so the batch runs first.
            if (!waiting.empty() && frames + input->second > batchFrames)
                run();
            frames += input->second;
            inputs.push_back(std::move(*input));
            // An index, since `pieces` may move its elements as it grows.
            waiting.push_back(pieces.size() - 1);
        }
    }
    // Sends the last batch, which no later piece pushed out.
    run();
    std::vector<std::optional<Embedding>> result(stretches.size());
    // Pieces were added stretch by stretch, so those of one stretch lie side by side and each pass
    // of the loop takes one such group.
    for (std::size_t first = 0; first < pieces.size();) {
        std::size_t last = first;
        std::vector<std::pair<std::optional<Embedding>, double>> pairs;
        for (; last < pieces.size() && pieces[last].stretch == pieces[first].stretch; ++last)
            pairs.emplace_back(std::move(pieces[last].embedding), pieces[last].length);
        result[pieces[first].stretch] = weightedMean(pairs);
        first = last;
    }
    return result;
}

VoiceEmbedder::Halves VoiceEmbedder::embeddingWithHalves(std::span<const float> samples, Range range,
                                                         std::stop_token stop) {
    checkRange(samples, range);
    const std::size_t middle = range.start + range.length() / 2;
    const Range first{range.start, middle}, second{middle, range.end};
    // Holds for 160001 to 320000 samples, where `pieces` cuts at the same middle: 240000 samples
    // give two pieces of 120000.
    if (range.length() >= shortestStretch && pieces(range) == std::vector<Range>{first, second}) {
        // The stretch is its two halves: two runs of the model give all three.
        Halves halves;
        halves.first = embedding(samples.subspan(first.start, first.length()), stop);
        halves.second = embedding(samples.subspan(second.start, second.length()), stop);
        halves.whole = weightedMean({{halves.first, double(first.length())}, {halves.second, double(second.length())}});
        return halves;
    }
    Halves halves;
    halves.whole = embedding(samples, range, stop);
    // Without a whole the halves are not tried. A half below `shortestStretch` is empty by itself:
    // a range of 8000 samples can have a whole, but its halves of 4000 have none.
    if (!halves.whole)
        return {};
    halves.first = embedding(samples, first, stop);
    halves.second = embedding(samples, second, stop);
    return halves;
}

} // namespace corvanel
