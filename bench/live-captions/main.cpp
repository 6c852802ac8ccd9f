// Live captions of a generated call, replayed in real time: an espeak-ng call through a synthetic room (the far
// voice 40 ms late in the microphone), both tracks at 48 kHz in chunks of 0.1 s, each chunk handed on when its
// last frame would have been captured, into the product's live caption road (the published voice-activity
// model, the live echo canceller, the speech model holder's live session). The figures are the road's own,
// from its closing statistics line: how busy the model was, the most speech that waited for it, and how long
// after a pause final lines came.
//
// Random weights write nothing readable and never end a line, so each decode does the model's real work
// (features, encoder, prefill of the prompt and of the forced context, and greedy tokens at a speaking pace
// for the audio given, less the tokens forced) and then hands back words of a script at that pace.
//
// Usage: bench_live-captions <speech model folder> <voice-activity model> <model description> <threads>
//        <tokens per 30 s> <work folder> [seconds of call]
// Leaves system.f32 and microphone.f32 (16 kHz) in the work folder for the PyTorch reference of run.sh.

#include "../common/Harness.h"
#include "../common/ScriptWords.h"
#include "../common/TokenBudget.h"

#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Inference/InferenceBackend.h"
#include "CorvanelKit/Passes/GPUAccess.h"
#include "CorvanelKit/Passes/SystemSpeechTranscriber.h"
#include "CorvanelKit/Speech/QwenLiveCaptions.h"
#include "CorvanelKit/Speech/QwenModelLoader.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "CorvanelKit/Speech/SpeechModelDownload.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"
#include "Platform/Audio/HostTime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace corvanel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::HostTime;

namespace {

constexpr double captureRate = 48000;
constexpr double chunkSeconds = 0.1;

// What the road asked of the model.
struct Tally {
    std::mutex mutex;
    int decodes = 0;
    double seconds = 0; // of audio, context included
    long tokens = 0;    // generated
    long forced = 0;
    double wall = 0;

    void add(double audio, int generated, std::size_t forcedTokens, double taken) {
        std::lock_guard lock(mutex);
        ++decodes;
        seconds += audio;
        tokens += generated;
        forced += long(forcedTokens);
        wall += taken;
    }
};

Tally& tally() {
    static Tally shared;
    return shared;
}

// Words at a speaking pace, running on from line to line.
class Script {
public:
    std::string words(std::size_t count) {
        const std::vector<std::string>& said = bench::scriptWords();
        std::lock_guard lock(mutex_);
        std::string out;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = next_++;
            out += " " + said[i % said.size()];
            if (i % 10 == 9)
                out += ".";
        }
        return out;
    }

private:
    std::mutex mutex_;
    std::size_t next_ = 0;
};

class BudgetedSpeech : public SpeechRecognitionModel {
public:
    BudgetedSpeech(QwenTranscriber::Loaded<SpeechRecognitionModel> model, int tokensPer30s)
        : model_(std::move(model)), tokensPer30s_(tokensPer30s) {}

    std::vector<std::int32_t> decode(std::span<const float> samples, const std::vector<std::int32_t>& forcedPrefix,
                                     const DecodingOptions& options, const StepFunction& step) const override {
        const auto start = Clock::now();
        const int budget = this->budget(samples, forcedPrefix);
        const int generated = bench::decodeWithinBudget(budget, step, [&](const StepFunction& counted) {
            model_->decode(samples, forcedPrefix, options, counted);
        });
        tally().add(double(samples.size()) / 16000, generated, forcedPrefix.size(), bench::secondsSince(start));
        return written(budget);
    }
    // The two tracks' lines at once, each within its own budget: a passage whose budget is spent leaves the
    // batch as one that came to its end would, and the time of the whole is counted once.
    std::vector<Decoded> decodeTogether(std::span<const Passage> passages) const override {
        struct BudgetReached {};
        const auto start = Clock::now();
        std::vector<int> budgets, generated(passages.size(), 0);
        std::vector<Passage> budgeted(passages.begin(), passages.end());
        for (std::size_t i = 0; i < passages.size(); ++i) {
            budgets.push_back(budget(passages[i].samples, passages[i].forcedPrefix));
            budgeted[i].step = [&, i, step = passages[i].step] {
                if (step)
                    step();
                if (++generated[i] > budgets[i])
                    throw BudgetReached{};
            };
        }
        std::vector<Decoded> decoded = model_->decodeTogether(budgeted);
        const double taken = bench::secondsSince(start);
        for (std::size_t i = 0; i < passages.size(); ++i) {
            if (decoded[i].stopped) {
                try {
                    std::rethrow_exception(decoded[i].stopped);
                } catch (const BudgetReached&) {
                    decoded[i].stopped = nullptr;
                } catch (...) {
                    // The caller's own stop, passed on.
                }
            }
            tally().add(double(passages[i].samples.size()) / 16000, std::min(generated[i], budgets[i]),
                        passages[i].forcedPrefix.size(), i == 0 ? taken : 0);
            if (!decoded[i].stopped)
                decoded[i].tokens = written(budgets[i]);
        }
        return decoded;
    }
    std::string transcribe(std::span<const float> samples, const DecodingOptions& options,
                           const StepFunction& step) const override {
        return model_->transcribe(samples, options, step);
    }
    std::vector<std::int32_t> encode(std::string_view text) const override { return model_->encode(text); }
    std::string text(const std::vector<std::int32_t>& ids) const override { return model_->text(ids); }

private:
    // The forced tokens stand for the audio they were written for, at the same pace.
    int budget(std::span<const float> samples, const std::vector<std::int32_t>& forcedPrefix) const {
        const double seconds = double(samples.size()) / 16000;
        return std::max(1, int(std::lround(tokensPer30s_ * seconds / 30)) - int(forcedPrefix.size()));
    }
    // 80 words for every 100 tokens, as the script's words encode.
    std::vector<std::int32_t> written(int budget) const {
        std::vector<std::int32_t> tokens = model_->encode(script_.words(std::max<std::size_t>(1, budget * 4 / 5)));
        if (tokens.size() > std::size_t(budget) && budget > 0)
            tokens.resize(std::size_t(budget));
        return tokens;
    }

    QwenTranscriber::Loaded<SpeechRecognitionModel> model_;
    int tokensPer30s_;
    mutable Script script_;
};

// The product's loader with its speech model budgeted; the aligner is never asked for by live captions.
class BenchLoader : public QwenTranscriber::Loader {
public:
    BenchLoader(std::shared_ptr<QwenModelLoader> loader, int tokensPer30s)
        : loader_(std::move(loader)), tokensPer30s_(tokensPer30s) {}
    bool modelsOnDisk() const override { return true; }
    bool voiceActivityModelOnDisk() const override { return true; }
    void prepareModels(const std::function<void(double)>&, std::stop_token) override {}
    void fetchVoiceActivityModel(std::stop_token) override {}
    bool kernelsAgree() override { return loader_->kernelsAgree(); }
    QwenTranscriber::Loaded<SpeechRecognitionModel> loadSpeechModel(std::stop_token stop) override {
        return std::make_shared<BudgetedSpeech>(loader_->loadSpeechModel(stop), tokensPer30s_);
    }
    QwenTranscriber::Loaded<ForcedAlignmentModel> loadAligner(std::stop_token) override {
        throw std::runtime_error("live captions asked for the aligner");
    }

private:
    std::shared_ptr<QwenModelLoader> loader_;
    int tokensPer30s_;
};

class NoVoices final : public LiveCaptionPipeline::Voices {
public:
    std::optional<Told> identify(std::vector<float>, AudioSource, double, double) override { return std::nullopt; }
    std::string summary() override { return "voices not identified"; }
};

void writeRaw(const fs::path& file, const std::vector<float>& samples) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
}

// The number after `key` in `line`, or -1.
double after(const std::string& line, const std::string& key) {
    const auto at = line.find(key);
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + key.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 8) {
        std::cerr << "usage: bench_live-captions <speech model folder> <voice-activity model> <model description> "
                     "<threads> <tokens per 30 s> <work folder> [seconds of call]\n";
        return 64;
    }
    try {
        const fs::path speechModel = fs::absolute(argv[1]), vadModel = fs::absolute(argv[2]);
        const std::string description = argv[3];
        const std::size_t threads = std::stoul(argv[4]);
        const int tokensPer30s = std::stoi(argv[5]);
        const fs::path work = argv[6];
        const double seconds = argc == 8 ? std::atof(argv[7]) : 120;

        // The models where a user who set nothing has them, under a folder of the run's own.
        const SpeechModelFiles files(work / "Models", {});
        fs::create_directories(files.modelFolder(files.speechRepository()).parent_path());
        fs::create_directory_symlink(speechModel, files.modelFolder(files.speechRepository()));
        const fs::path vad = files.toolkitModelPath(SpeechModelFiles::ToolkitModel::voiceActivity);
        fs::create_directories(vad.parent_path());
        fs::create_symlink(vadModel, vad);
        FileLog::configure(work);

        const test::GeneratedCall call = test::generateCall(test::GeneratedCall::Room::linear, seconds);
        writeRaw(work / "system.f32", call.system);
        writeRaw(work / "microphone.f32", call.microphone);
        const std::vector<float> microphone48 = test::atRate(call.microphone, captureRate),
                                 system48 = test::atRate(call.system, captureRate);
        std::printf("call: %.0f s of espeak-ng speech on both tracks (%zu far and %zu near lines), replayed at "
                    "48 kHz in chunks of %.1f s\n",
                    seconds, call.farLines.size(), call.nearLines.size(), chunkSeconds);
        std::printf("model: %s, %zu threads, %d tokens per 30 s of audio decoded\n", description.c_str(), threads,
                    tokensPer30s);

        InferenceBackend::shared().setUp(threads);
        GPUAccess gate;
        QwenTranscriber holder(QwenTranscriber::Options{
            .loader = std::make_shared<BenchLoader>(std::make_shared<QwenModelLoader>(SpeechModelDownload(files)),
                                                    tokensPer30s),
            .gate = &gate,
            .keepsBothModels = false});
        const auto loadStart = Clock::now();
        if (!holder.beginLiveSession({}))
            throw std::runtime_error("the holder did not grant a live session");
        std::printf("ours: speech model loaded in %.2f s before the recording\n", bench::secondsSince(loadStart));

        LiveAudioQueue microphoneQueue, systemQueue;
        const std::uint64_t sessionStart = HostTime::now();
        QwenLiveCaptions::Streams streams = QwenLiveCaptions::start(
            microphoneQueue.stream(), systemQueue.stream(),
            [sessionStart](std::uint64_t hostTime) { return HostTime::secondsBetween(sessionStart, hostTime); }, {},
            {}, std::nullopt, true,
            QwenLiveCaptions::product(holder, files, SystemSpeechTranscriber::Recognizers::system(),
                                      [](std::vector<RememberedVoice>) { return std::make_shared<NoVoices>(); }));

        // Both tracks from two threads, as the capture engine hands them on; chunk k was captured from
        // k × 0.1 s and is handed on once its last frame is in.
        std::atomic<long> dropped{0};
        auto feed = [&](LiveAudioQueue& queue, const std::vector<float>& samples) {
            const auto frames = std::size_t(captureRate * chunkSeconds);
            const auto start = Clock::now();
            for (std::size_t k = 0, at = 0; at < samples.size(); ++k, at += frames) {
                const std::size_t count = std::min(frames, samples.size() - at);
                std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>((double(k) + 1) * chunkSeconds)));
                auto buffer = std::make_shared<platform::PcmBuffer>(platform::AudioFormat::float32(captureRate, 1, false),
                                                                    std::uint32_t(count));
                std::copy_n(samples.begin() + std::ptrdiff_t(at), count, buffer->channelData(0));
                buffer->setFrameLength(std::uint32_t(count));
                const std::uint64_t captured = sessionStart + HostTime::ticks(double(k) * chunkSeconds);
                if (queue.push(AudioChunk{buffer, captured}) != LiveAudioQueue::Push::enqueued)
                    ++dropped;
            }
            queue.finish();
        };
        struct Received {
            int drafts = 0, finals = 0, withLetters = 0;
            std::string error;
        };
        Received received[2];
        auto consume = [](Channel<TranscriptionEvent>& events, Received& into) {
            while (std::optional<TranscriptionEvent> event = events.receive()) {
                if (event->kind == TranscriptionEvent::Kind::volatileText)
                    ++into.drafts;
                if (event->kind == TranscriptionEvent::Kind::finalText) {
                    ++into.finals;
                    if (!event->text.empty())
                        ++into.withLetters;
                }
            }
            if (std::exception_ptr error = events.error()) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    into.error = e.what();
                } catch (...) {
                    into.error = "unknown error";
                }
            }
        };
        const auto replayStart = Clock::now();
        std::thread microphoneFeeder(feed, std::ref(microphoneQueue), std::cref(microphone48));
        std::thread systemFeeder(feed, std::ref(systemQueue), std::cref(system48));
        std::thread microphoneConsumer(consume, std::ref(*streams.microphone), std::ref(received[0]));
        std::thread systemConsumer(consume, std::ref(*streams.system), std::ref(received[1]));
        microphoneFeeder.join();
        systemFeeder.join();
        const double replayed = bench::secondsSince(replayStart);
        microphoneConsumer.join();
        systemConsumer.join();
        const double ended = bench::secondsSince(replayStart);
        streams = {};

        FileLog::flush();
        std::string statistics;
        std::ifstream log(FileLog::url());
        for (std::string line; std::getline(log, line);) {
            const auto at = line.find("live: ");
            if (at == std::string::npos)
                continue;
            if (line.find("live: ended", at) != std::string::npos)
                statistics = line.substr(at);
            else
                std::printf("log: %s\n", line.substr(at).c_str());
        }
        std::printf("replay: %.2f s of feeding, captions over %.2f s after the first chunk; %ld chunks not queued\n",
                    replayed, ended, dropped.load());
        const char* names[] = {"microphone", "system"};
        for (int i = 0; i < 2; ++i)
            std::printf("stream %s: %d lines in progress, %d final lines (%d with text)%s%s\n", names[i],
                        received[i].drafts, received[i].finals, received[i].withLetters,
                        received[i].error.empty() ? "" : ", ended with: ", received[i].error.c_str());
        {
            std::lock_guard lock(tally().mutex);
            std::printf("decodes: %d, %.1f s of audio (context included), %ld tokens generated, %ld forced, %.2f s "
                        "of decoding (%.3f of the call's length)\n",
                        tally().decodes, tally().seconds, tally().tokens, tally().forced, tally().wall,
                        tally().wall / seconds);
        }
        std::printf("statistics: %s\n", statistics.c_str());
        if (statistics.empty())
            throw std::runtime_error("the road wrote no statistics line");
        // Read by run.sh: "model busy N% of the time, at most S s of speech waiting", "final lines M s (p95 P s)".
        const auto finals = statistics.find("final lines ");
        // The busy share stops at 1 when the model cannot keep up; the seconds of decoding per second of the
        // call do not.
        double decoding = 0;
        {
            std::lock_guard lock(tally().mutex);
            decoding = tally().wall / seconds;
        }
        std::printf("ours busy %.2f waiting %.1f final-median %.2f final-p95 %.2f decoding %.4f\n",
                    after(statistics, "model busy ") / 100, after(statistics, "at most "),
                    finals == std::string::npos ? -1 : after(statistics.substr(finals), "final lines "),
                    finals == std::string::npos ? -1 : after(statistics.substr(finals), "(p95 "), decoding);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_live-captions: %s\n", error.what());
        return 1;
    }
}
