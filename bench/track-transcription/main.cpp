// A whole track through the holder's transcription: passages cut, every passage decoded by the speech model,
// aligned by the forced aligner, cut into lines and placed. Random weights write nothing readable, so each
// decode does the model's real work (features, encoder, prefill and a budget of greedy tokens proportional
// to the passage's length) and then hands back the words of the track's script that fall in the passage;
// the aligner then times that text for real. Prints the passages, the decode and alignment times, the
// real-time factor, and the input ids of the reference passage (the track's first 30 s) for PyTorch's
// aligner to run on.
// Usage: bench_track-transcription <speech model> <aligner> <samples.f32> <script.txt> <threads>
//        <tokens per 30 s> <ids out>
#include "../common/TokenBudget.h"

#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelKit/Inference/InferenceBackend.h"
#include "CorvanelKit/Inference/KernelCheck.h"
#include "CorvanelKit/Passes/GPUAccess.h"
#include "CorvanelKit/Speech/QwenForcedAligner.h"
#include "CorvanelKit/Speech/QwenSpeechModel.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace corvanel;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// What the run spent where, summed over passages.
struct Tally {
    std::mutex mutex;
    int decodes = 0, alignments = 0, tokens = 0;
    double decodedSeconds = 0, alignedSeconds = 0; // audio handed to each model
    double decodeTime = 0, alignmentTime = 0;
};

struct Script {
    std::vector<std::string> words;
    double wordsPerSecond;
    // The words said in [start, end) seconds of the track, with a full stop every tenth word.
    std::string text(double start, double end) const {
        std::string out;
        for (auto i = std::size_t(std::ceil(start * wordsPerSecond)); double(i) < end * wordsPerSecond; ++i) {
            out += (out.empty() ? "" : " ") + words[i % words.size()];
            if (i % 10 == 9)
                out += ".";
        }
        return out.empty() || out.back() == '.' ? out : out + ".";
    }
};

class TimedSpeech : public SpeechRecognitionModel {
public:
    TimedSpeech(QwenSpeechModel model, std::span<const float> track, const Script& script, int tokensPer30s,
                Tally& tally)
        : model_(std::move(model)), track_(track), script_(script), tokensPer30s_(tokensPer30s), tally_(tally) {}

    std::vector<std::int32_t> decode(std::span<const float> samples, const std::vector<std::int32_t>& forcedPrefix,
                                     const DecodingOptions& options, const StepFunction& step) const override {
        return model_.decode(samples, forcedPrefix, options, step);
    }
    std::string transcribe(std::span<const float> samples, const DecodingOptions& options,
                           const StepFunction& step) const override {
        const double seconds = double(samples.size()) / 16000;
        const int budget = std::max(1, int(std::lround(tokensPer30s_ * seconds / 30)));
        const auto start = Clock::now();
        const int generated = bench::decodeWithinBudget(
            budget, step, [&](const StepFunction& counted) { model_.transcribe(samples, options, counted); });
        const double took = secondsSince(start);
        {
            std::lock_guard lock(tally_.mutex);
            ++tally_.decodes;
            tally_.tokens += generated;
            tally_.decodedSeconds += seconds;
            tally_.decodeTime += took;
        }
        const double from = double(samples.data() - track_.data()) / 16000;
        return script_.text(from, from + seconds);
    }
    // The batch steps until its longest passage's budget is spent: a shorter passage's steps past its own
    // budget are timed but not counted as its tokens.
    std::vector<std::string> transcribeBatch(std::span<const std::span<const float>> passages,
                                             const DecodingOptions& options, const StepFunction& step) const override {
        std::vector<int> budgets;
        for (const std::span<const float> samples : passages)
            budgets.push_back(std::max(1, int(std::lround(tokensPer30s_ * double(samples.size()) / 16000 / 30))));
        const auto start = Clock::now();
        const int steps = bench::decodeWithinBudget(
            *std::max_element(budgets.begin(), budgets.end()), step,
            [&](const StepFunction& counted) { model_.transcribeBatch(passages, options, counted); });
        const double took = secondsSince(start);
        std::vector<std::string> texts;
        std::lock_guard lock(tally_.mutex);
        tally_.decodeTime += took;
        for (std::size_t i = 0; i < passages.size(); ++i) {
            const double seconds = double(passages[i].size()) / 16000;
            ++tally_.decodes;
            tally_.tokens += std::min(steps, budgets[i]);
            tally_.decodedSeconds += seconds;
            const double from = double(passages[i].data() - track_.data()) / 16000;
            texts.push_back(script_.text(from, from + seconds));
        }
        return texts;
    }
    std::vector<std::int32_t> encode(std::string_view text) const override { return model_.encode(text); }
    std::string text(const std::vector<std::int32_t>& ids) const override { return model_.text(ids); }
    std::string spokenText(const std::vector<std::int32_t>& ids) const override { return model_.spokenText(ids); }

private:
    QwenSpeechModel model_;
    std::span<const float> track_;
    const Script& script_;
    int tokensPer30s_;
    Tally& tally_;
};

class TimedAligner : public ForcedAlignmentModel {
public:
    TimedAligner(std::shared_ptr<const QwenForcedAligner> aligner, Tally& tally)
        : aligner_(std::move(aligner)), tally_(tally) {}
    std::vector<Item> align(std::span<const float> samples, std::string_view text,
                            std::string_view language) const override {
        const auto start = Clock::now();
        auto items = aligner_->align(samples, text, language);
        const double took = secondsSince(start);
        std::lock_guard lock(tally_.mutex);
        ++tally_.alignments;
        tally_.alignedSeconds += double(samples.size()) / 16000;
        tally_.alignmentTime += took;
        return items;
    }

private:
    std::shared_ptr<const QwenForcedAligner> aligner_;
    Tally& tally_;
};

class BenchLoader : public QwenTranscriber::Loader {
public:
    BenchLoader(std::string speech, std::string aligner, std::span<const float> track, const Script& script,
                int tokensPer30s, Tally& tally)
        : speech_(std::move(speech)), aligner_(std::move(aligner)), track_(track), script_(script),
          tokensPer30s_(tokensPer30s), tally_(tally) {}

    bool modelsOnDisk() const override { return true; }
    bool voiceActivityModelOnDisk() const override { return true; }
    void prepareModels(const std::function<void(double)>&, std::stop_token) override {}
    void fetchVoiceActivityModel(std::stop_token) override {}
    bool kernelsAgree() override { return KernelCheck::kernelsAgree(*InferenceBackend::shared().pool()); }
    QwenTranscriber::Loaded<SpeechRecognitionModel> loadSpeechModel(std::stop_token) override {
        return std::make_shared<TimedSpeech>(QwenSpeechModel::load(speech_, InferenceBackend::shared().pool()), track_,
                                             script_, tokensPer30s_, tally_);
    }
    QwenTranscriber::Loaded<ForcedAlignmentModel> loadAligner(std::stop_token) override {
        loadedAligner = std::make_shared<const QwenForcedAligner>(
            QwenForcedAligner::load(aligner_, InferenceBackend::shared().pool()));
        return std::make_shared<TimedAligner>(loadedAligner, tally_);
    }

    std::shared_ptr<const QwenForcedAligner> loadedAligner;

private:
    std::string speech_, aligner_;
    std::span<const float> track_;
    const Script& script_;
    int tokensPer30s_;
    Tally& tally_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::cerr << "usage: bench_track-transcription <speech model> <aligner> <samples.f32> <script.txt> <threads> "
                     "<tokens per 30 s> <ids out>\n";
        return 64;
    }
    std::ifstream file(argv[3], std::ios::binary | std::ios::ate);
    std::vector<float> samples(std::size_t(file.tellg()) / sizeof(float));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    std::ifstream scriptFile(argv[4]);
    Script script{{std::istream_iterator<std::string>(scriptFile), std::istream_iterator<std::string>()}, 80.0 / 30};
    const std::size_t threads = std::stoul(argv[5]);
    const int tokensPer30s = std::stoi(argv[6]);
    InferenceBackend::shared().setUp(threads);

    Tally tally;
    auto loader = std::make_shared<BenchLoader>(argv[1], argv[2], samples, script, tokensPer30s, tally);
    GPUAccess gate;
    QwenTranscriber holder({.loader = loader, .clock = &ContinuousClock::system(), .gate = &gate,
                            .keepsBothModels = true});
    const auto loadStart = Clock::now();
    holder.loadModels(true, true, {});
    const double loading = secondsSince(loadStart);

    const auto start = Clock::now();
    const auto result = holder.transcribe(samples, AudioSource::system, {}, {}, {});
    const double total = secondsSince(start);
    const double duration = double(samples.size()) / 16000;

    std::size_t words = 0;
    for (const auto& [id, timed] : result.words)
        words += timed.size();
    std::printf("ours threads %zu load %.2f s audio %.1f s decodes %d (%.1f s of audio, %d tokens) alignments %d "
                "(%.1f s of audio) lines %zu words %zu\n",
                threads, loading, duration, tally.decodes, tally.decodedSeconds, tally.tokens, tally.alignments,
                tally.alignedSeconds, result.utterances.size(), words);
    std::printf("ours decode %.3f s alignment %.3f s total %.3f s rtf %.4f\n", tally.decodeTime, tally.alignmentTime,
                total, total / duration);
    // What PyTorch's passes are scaled by: seconds of audio decoded and aligned, in 30 s passages.
    std::printf("scale decode %.4f alignment %.4f\n", tally.decodedSeconds / 30, tally.alignedSeconds / 30);

    // The reference passage for PyTorch's aligner: the track's first 30 s and its words.
    const std::span<const float> reference(samples.data(), std::min<std::size_t>(samples.size(), 30 * 16000));
    const std::string text = script.text(0, double(reference.size()) / 16000);
    const auto audio = loader->loadedAligner->encodeAudio(reference);
    const auto prompt = loader->loadedAligner->prompt(audio.dim(0), QwenForcedAligner::words(text, "English"));
    std::ofstream ids(argv[7], std::ios::binary);
    ids.write(reinterpret_cast<const char*>(prompt.data()), std::streamsize(prompt.size() * sizeof(std::int32_t)));
    return 0;
}
