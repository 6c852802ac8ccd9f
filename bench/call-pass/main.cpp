// The final pass of a generated call, end to end, stage by stage: a one-minute espeak-ng call through a
// synthetic room (the far voice 40 ms late in the microphone), repeated to the call's length, both tracks as
// 60-second 16-bit segments at 48 kHz in a library of one meeting. The pass runs in a process of its own on
// the product's holder, echo canceller, diarizer, exporter and store, over the model files it is given; its
// stages are timed from its own progress reports, and its peak memory read from the kernel (ru_maxrss from
// wait4, and the resident size at the start of each stage).
//
// Random weights write nothing readable, so each decode does the model's real work (features, encoder,
// prefill and a budget of greedy tokens proportional to the passage's length) and then hands back words of a
// script at a speaking pace for the passage's length; the aligner, the diarizer and the embedder run as
// they are.
//
// Beside it, on the same tracks: libspeexdsp's MDF canceller (bench/echo's reference: 10 ms frames, 4096
// taps) for the reading and echo stage, and ffmpeg decoding the two tracks, mixing them and encoding AAC at
// 48 kb/s (bench/playback's reference) for the playback stage, each in a process of its own.
//
// Usage: bench_call-pass <minutes> <data home holding the models> <model description> <threads>
//        <tokens per 30 s>

#include "../common/CallTracks.h"
#include "../common/CpuTime.h"
#include "../common/Harness.h"
#include "../common/ScriptWords.h"
#include "../common/TokenBudget.h"

#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelKit/Inference/InferenceBackend.h"
#include "CorvanelKit/Passes/CallPassRun.h"
#include "CorvanelKit/Passes/GPUAccess.h"
#include "CorvanelKit/Passes/RoomPassSpeakerModels.h"
#include "CorvanelKit/Diarization/VoiceEmbedder.h"
#include "CorvanelKit/Speech/QwenForcedAligner.h"
#include "CorvanelKit/Speech/QwenModelLoader.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "CorvanelKit/Speech/SpeechModelDownload.h"
#include "CorvanelKit/VoiceActivity/VoiceActivityNetwork.h"
#include "CorvanelKit/Tests/Echo/GeneratedCall.h"

#include <speex/speex_echo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace corvanel;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using Kind = CallPass::Step::Kind;

using bench::Measured;
using bench::secondsSince;

// --- The call -------------------------------------------------------------------------------------------

// The library of one call of `minutes`, and both tracks at 16 kHz as raw floats for the echo reference.
int makeCall(const fs::path& root, int minutes) {
    const auto call = test::generateCall(test::GeneratedCall::Room::linear, 60);
    MeetingStore store(root / "Library");
    Meeting meeting;
    meeting.id = UUID::random();
    meeting.title = "Generated call";
    meeting.createdAt = Date{800000000};
    meeting.state = Meeting::State::needsTranscription;
    meeting.duration = 60.0 * minutes;
    store.create(meeting);
    for (const auto& [track, samples] :
         {std::pair{AudioSource::microphone, &call.microphone}, std::pair{AudioSource::system, &call.system}}) {
        bench::writeSegments(test::atRate(*samples, bench::recordedRate),
                             store.audioDirectory(meeting) / std::string(rawValue(track)), minutes);
        std::ofstream raw(root / (std::string(rawValue(track)) + ".f32"), std::ios::binary);
        for (int m = 0; m < minutes; ++m)
            raw.write(reinterpret_cast<const char*>(samples->data()), std::streamsize(samples->size() * sizeof(float)));
    }
    return 0;
}

// --- Our pass -------------------------------------------------------------------------------------------

const char* stageName(Kind kind);

// The audio handed to each model, per stage of the pass, for the PyTorch references to be scaled by.
struct Tally {
    struct Work {
        double decoded = 0, aligned = 0; // seconds of audio
        int tokens = 0;
    };
    std::atomic<Kind> stage{Kind::readingAudio};
    std::mutex mutex;
    std::map<std::string, Work> work;

    void add(double decoded, double aligned, int tokens) {
        std::lock_guard lock(mutex);
        Work& counted = work[stageName(stage.load())];
        counted.decoded += decoded;
        counted.aligned += aligned;
        counted.tokens += tokens;
    }
};

Tally& tally() {
    static Tally shared;
    return shared;
}

// What the diarizer embedded: the lengths of the stretches, for the reference to embed the same.
class RecordingModels : public WindowDiarizer::Models {
public:
    explicit RecordingModels(std::shared_ptr<WindowDiarizer::Models> models)
        : models_(std::move(models)), embedder_(std::make_shared<Recording>(models_->embedder())) {}
    std::unique_ptr<WindowDiarizer::SegmentationModel> segmentationModel(std::stop_token stop) override {
        return models_->segmentationModel(stop);
    }
    std::shared_ptr<WindowDiarizer::Embedder> embedder() override { return embedder_; }
    std::vector<std::size_t> lengths() {
        std::lock_guard lock(embedder_->mutex);
        return embedder_->lengths;
    }

private:
    struct Recording : WindowDiarizer::Embedder {
        explicit Recording(std::shared_ptr<WindowDiarizer::Embedder> embedder) : embedder(std::move(embedder)) {}
        std::optional<std::vector<float>> embedding(std::span<const float> samples, std::stop_token stop) override {
            {
                std::lock_guard lock(mutex);
                if (samples.size() >= VoiceEmbedder::shortestStretch)
                    lengths.push_back(samples.size());
            }
            return embedder->embedding(samples, stop);
        }
        std::shared_ptr<WindowDiarizer::Embedder> embedder;
        std::mutex mutex;
        std::vector<std::size_t> lengths;
    };

    std::shared_ptr<WindowDiarizer::Models> models_;
    std::shared_ptr<Recording> embedder_;
};

// Words at a speaking pace, 80 in 30 s, with a full stop after every tenth, running on from passage to passage.
class Script {
public:
    std::string words(double seconds) {
        const std::vector<std::string>& said = bench::scriptWords();
        std::string out;
        const auto count = std::max<std::size_t>(1, std::size_t(seconds * 80 / 30));
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = next_++;
            out += (out.empty() ? "" : " ") + said[i % said.size()];
            if (i % 10 == 9)
                out += ".";
        }
        return out.back() == '.' ? out : out + ".";
    }

private:
    std::atomic<std::size_t> next_{0};
};

class BudgetedSpeech : public SpeechRecognitionModel {
public:
    BudgetedSpeech(QwenTranscriber::Loaded<SpeechRecognitionModel> model, int tokensPer30s, Script& script)
        : model_(std::move(model)), tokensPer30s_(tokensPer30s), script_(script) {}

    std::vector<std::int32_t> decode(std::span<const float> samples, const std::vector<std::int32_t>& forcedPrefix,
                                     const DecodingOptions& options, const StepFunction& step) const override {
        return model_->decode(samples, forcedPrefix, options, step);
    }
    std::string transcribe(std::span<const float> samples, const DecodingOptions& options,
                           const StepFunction& step) const override {
        const double seconds = double(samples.size()) / 16000;
        const int budget = std::max(1, int(std::lround(tokensPer30s_ * seconds / 30)));
        const int generated = bench::decodeWithinBudget(
            budget, step, [&](const StepFunction& counted) { model_->transcribe(samples, options, counted); });
        tally().add(seconds, 0, generated);
        return script_.words(seconds);
    }
    // The batch steps until its longest passage's budget is spent: a shorter passage's steps past its own
    // budget are timed but not counted as its tokens.
    std::vector<std::string> transcribeBatch(std::span<const std::span<const float>> passages,
                                             const DecodingOptions& options, const StepFunction& step) const override {
        std::vector<int> budgets;
        for (const std::span<const float> samples : passages)
            budgets.push_back(std::max(1, int(std::lround(tokensPer30s_ * double(samples.size()) / 16000 / 30))));
        const int steps = bench::decodeWithinBudget(
            *std::max_element(budgets.begin(), budgets.end()), step,
            [&](const StepFunction& counted) { model_->transcribeBatch(passages, options, counted); });
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < passages.size(); ++i) {
            const double seconds = double(passages[i].size()) / 16000;
            tally().add(seconds, 0, std::min(steps, budgets[i]));
            texts.push_back(script_.words(seconds));
        }
        return texts;
    }
    std::vector<std::int32_t> encode(std::string_view text) const override { return model_->encode(text); }
    std::string text(const std::vector<std::int32_t>& ids) const override { return model_->text(ids); }

private:
    QwenTranscriber::Loaded<SpeechRecognitionModel> model_;
    int tokensPer30s_;
    Script& script_;
};

class CountedAligner : public ForcedAlignmentModel {
public:
    explicit CountedAligner(QwenTranscriber::Loaded<ForcedAlignmentModel> aligner) : aligner_(std::move(aligner)) {}
    std::vector<Item> align(std::span<const float> samples, std::string_view text,
                            std::string_view language) const override {
        tally().add(0, double(samples.size()) / 16000, 0);
        return aligner_->align(samples, text, language);
    }

private:
    QwenTranscriber::Loaded<ForcedAlignmentModel> aligner_;
};

// The product's loader, its speech model budgeted.
class BenchLoader : public QwenTranscriber::Loader {
public:
    BenchLoader(std::shared_ptr<QwenModelLoader> loader, int tokensPer30s)
        : loader_(std::move(loader)), tokensPer30s_(tokensPer30s) {}
    bool modelsOnDisk() const override { return loader_->modelsOnDisk(); }
    bool voiceActivityModelOnDisk() const override { return true; }
    void prepareModels(const std::function<void(double)>&, std::stop_token) override {
        if (!loader_->modelsOnDisk())
            throw std::runtime_error("the models are not where the benchmark put them");
    }
    void fetchVoiceActivityModel(std::stop_token) override {}
    bool kernelsAgree() override { return loader_->kernelsAgree(); }
    QwenTranscriber::Loaded<SpeechRecognitionModel> loadSpeechModel(std::stop_token stop) override {
        return std::make_shared<BudgetedSpeech>(loader_->loadSpeechModel(stop), tokensPer30s_, script_);
    }
    QwenTranscriber::Loaded<ForcedAlignmentModel> loadAligner(std::stop_token stop) override {
        return std::make_shared<CountedAligner>(loader_->loadAligner(stop));
    }
    std::shared_ptr<const VoiceActivityNetwork> loadVoiceActivity() override { return loader_->loadVoiceActivity(); }

private:
    std::shared_ptr<QwenModelLoader> loader_;
    int tokensPer30s_;
    Script script_;
};

const char* stageName(Kind kind) {
    switch (kind) {
    case Kind::readingAudio: return "reading-and-echo";
    case Kind::preparingModel: return "preparing-models";
    case Kind::transcribingSystem: return "transcribing-system";
    case Kind::transcribingMicrophone: return "transcribing-microphone";
    case Kind::identifyingSpeakers: return "identifying-speakers";
    case Kind::preparingPlayback: return "playback";
    }
    return "?";
}

// The pass over the library's one meeting; writes a line per stage to ours.txt.
int runPass(const fs::path& root, const fs::path& dataHome, std::size_t threads, int tokensPer30s) {
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    InferenceBackend::shared().setUp(threads);
    const SpeechModelFiles files(dataHome / "Corvanel" / "Models", {});
    auto loader = std::make_shared<BenchLoader>(std::make_shared<QwenModelLoader>(SpeechModelDownload(files)),
                                                tokensPer30s);
    GPUAccess gate;
    QwenTranscriber holder({.loader = loader, .clock = &ContinuousClock::system(), .gate = &gate,
                            .keepsBothModels = true});
    const auto loadStart = Clock::now();
    holder.loadModels(true, true, {});
    const double loading = secondsSince(loadStart);

    MeetingStore store(root / "Library");
    const Meeting meeting = store.allMeetings().front();
    const fs::path scratch = root / "scratch";
    fs::create_directories(scratch);

    struct Stage {
        Kind kind;
        Clock::time_point start;
        double cpu;
        double residentMiB;
    };
    std::mutex mutex;
    std::vector<Stage> stages;
    auto recording = std::make_shared<RecordingModels>(RoomPass::SpeakerModels::standard(SpeechModelDownload(files)).diarizer);
    RoomPass::SpeakerModels speakerModels = RoomPass::SpeakerModels::standard(SpeechModelDownload(files));
    speakerModels.diarizer = recording;
    const auto start = Clock::now();
    const CallPass::Outcome outcome = CallPass::run(
        meeting, store, holder, CallPass::Options{}, scratch,
        [&](const CallPass::Progress& progress) {
            std::lock_guard lock(mutex);
            if (stages.empty() || stages.back().kind != progress.step.kind) {
                tally().stage = progress.step.kind;
                stages.push_back({progress.step.kind, Clock::now(), bench::processSeconds(), bench::residentMiB()});
            }
        },
        {}, speakerModels);
    const auto end = Clock::now();
    const double endCpu = bench::processSeconds();

    std::map<Kind, double> seconds, cpu;
    for (std::size_t k = 0; k < stages.size(); ++k) {
        const bool last = k + 1 == stages.size();
        seconds[stages[k].kind] +=
            std::chrono::duration<double>((last ? end : stages[k + 1].start) - stages[k].start).count();
        cpu[stages[k].kind] += (last ? endCpu : stages[k + 1].cpu) - stages[k].cpu;
    }
    std::ofstream out(root / "ours.txt");
    out << "load " << loading << "\n";
    for (const auto& [kind, taken] : seconds)
        out << "stage " << stageName(kind) << " " << taken << "\n";
    for (const auto& [kind, taken] : cpu)
        out << "cpu " << stageName(kind) << " " << taken << "\n";
    for (const auto& [stage, work] : tally().work)
        out << "decoded " << stage << " " << work.decoded << "\naligned " << stage << " " << work.aligned << "\n";
    for (const Stage& stage : stages)
        out << "resident " << stageName(stage.kind) << " " << stage.residentMiB << "\n";
    out << "total " << std::chrono::duration<double>(end - start).count() << "\n";
    // Made by the speaker step when the system track held speech; asking makes it otherwise, after the pass.
    out << "voiceloads " << VoiceEmbedder::shared(VoiceEmbedder::Processor::gpu)->counts().loads << "\n";
    const std::optional<TranscriptDocument> transcript = store.transcript(meeting.id);
    {
        std::ofstream plan(root / "plan");
        plan << "diarization";
        for (std::size_t length : recording->lengths())
            plan << ' ' << length;
        plan << "\nactivity\n";
    }
    // The reference passage for PyTorch's aligner: the system track's first 30 s and the words a decode of
    // 30 s hands back.
    {
        const std::vector<float> system = bench::readSamples(root / "system.f32");
        const std::span<const float> passage(system.data(), std::min<std::size_t>(system.size(), 30 * 16000));
        std::ofstream(root / "first.f32", std::ios::binary)
            .write(reinterpret_cast<const char*>(passage.data()), std::streamsize(passage.size() * sizeof(float)));
        const QwenForcedAligner aligner = QwenForcedAligner::load(
            files.modelFolder(files.alignerRepository()), InferenceBackend::shared().pool());
        Script script;
        const auto audio = aligner.encodeAudio(passage);
        const auto prompt =
            aligner.prompt(audio.dim(0), QwenForcedAligner::words(script.words(double(passage.size()) / 16000), "English"));
        std::ofstream(root / "ids.i32", std::ios::binary)
            .write(reinterpret_cast<const char*>(prompt.data()), std::streamsize(prompt.size() * sizeof(std::int32_t)));
    }
    out << "outcome " << (outcome.isRoom ? "room" : "call") << " " << rawValue(store.meeting(meeting.id).state) << " "
        << (transcript ? transcript->utterances.size() : 0) << " " << outcome.warnings.size() << "\n";
    return 0;
}

// --- The echo reference ---------------------------------------------------------------------------------

std::int16_t toInt16(float v) { return std::int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); }

int runSpeex(const fs::path& root) {
    const std::vector<float> microphone = bench::readSamples(root / "microphone.f32"),
                             system = bench::readSamples(root / "system.f32");
    const auto start = Clock::now();
    constexpr std::size_t frame = 160;
    SpeexEchoState* echo = speex_echo_state_init(int(frame), 4096);
    int rate = 16000;
    speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    std::vector<float> out(microphone.size(), 0.0f);
    std::int16_t mic[frame], play[frame], clean[frame];
    for (std::size_t at = 0; at + frame <= microphone.size(); at += frame) {
        for (std::size_t i = 0; i < frame; ++i) {
            mic[i] = toInt16(microphone[at + i]);
            play[i] = toInt16(system[at + i]);
        }
        speex_echo_cancellation(echo, mic, play, clean);
        for (std::size_t i = 0; i < frame; ++i)
            out[at + i] = float(clean[i]) / 32767.0f;
    }
    speex_echo_state_destroy(echo);
    std::ofstream(root / "speex.txt") << "speex " << secondsSince(start) << "\n";
    return 0;
}

// --- The run --------------------------------------------------------------------------------------------

std::map<std::string, double> readValues(const fs::path& file, const std::string& tag) {
    std::map<std::string, double> values;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first, key;
        double value = 0;
        words >> first;
        if (first != tag)
            continue;
        if (tag != "load" && tag != "total" && tag != "speex" && tag != "voiceloads")
            words >> key;
        if (words >> value)
            values[key] = value;
    }
    return values;
}

std::string readLine(const fs::path& file, const std::string& tag) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(tag + " ", 0) == 0)
            return line.substr(tag.size() + 1);
    return {};
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::string(argv[1]) == "--make")
            return makeCall(argv[2], std::atoi(argv[3]));
        if (argc == 6 && std::string(argv[1]) == "--pass")
            return runPass(argv[2], argv[3], std::stoul(argv[4]), std::atoi(argv[5]));
        if (argc == 3 && std::string(argv[1]) == "--speex")
            return runSpeex(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_call-pass: %s\n", error.what());
        return 1;
    }
    if (argc != 6) {
        std::cerr << "usage: bench_call-pass <minutes> <data home holding the models> <model description> <threads> "
                     "<tokens per 30 s>\n";
        return 64;
    }
    const int minutes = std::atoi(argv[1]);
    const std::string dataHome = argv[2], models = argv[3], threads = argv[4], tokens = argv[5];
    // BENCH_WORK names a folder to work in and keep, for the PyTorch references that run.sh runs afterwards.
    const char* kept = std::getenv("BENCH_WORK");
    std::string pattern = (fs::temp_directory_path() / "corvanel-bench-call-pass-XXXXXX").string();
    if (!kept && !::mkdtemp(pattern.data()))
        return 1;
    const fs::path root = kept ? fs::path(kept) : fs::path(pattern);
    int status = 0;
    try {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const double seconds = 60.0 * minutes;
        // Made in a process of its own, so that none of the generated call counts in the pass's memory.
        bench::runProgram({self, "--make", root.string(), std::to_string(minutes)});
        std::printf("call: %d minutes, two tracks of 60-second 16-bit segments at 48 kHz\n", minutes);
        std::printf("models: %s\n", models.c_str());

        const Measured pass = bench::runProgram({self, "--pass", root.string(), dataHome, threads, tokens});
        const fs::path ours = root / "ours.txt";
        const auto stages = readValues(ours, "stage"), resident = readValues(ours, "resident"),
                   cpu = readValues(ours, "cpu"), decoded = readValues(ours, "decoded"),
                   aligned = readValues(ours, "aligned");
        const double total = readValues(ours, "total")[""];
        std::printf("ours: %s threads, models loaded in %.2f s before the pass; outcome %s (kind, state, lines, "
                    "warnings)\n",
                    threads.c_str(), readValues(ours, "load")[""], readLine(ours, "outcome").c_str());
        for (const Kind kind : {Kind::readingAudio, Kind::preparingModel, Kind::transcribingSystem,
                                Kind::transcribingMicrophone, Kind::identifyingSpeakers, Kind::preparingPlayback})
            if (const std::string stage = stageName(kind); stages.count(stage)) {
                const auto value = [&](const std::map<std::string, double>& values) {
                    return values.count(stage) ? values.at(stage) : 0.0;
                };
                std::printf("ours %-24s %8.3f s, %8.3f s CPU  (%.0f MiB resident at its start)\n", stage.c_str(),
                            stages.at(stage), value(cpu), value(resident));
                // Read by run.sh: the stage's wall and CPU seconds, and the 30-s passages of audio its models
                // decoded and aligned.
                std::printf("stage %s wall %.4f cpu %.4f decode %.4f alignment %.4f\n", stage.c_str(),
                            stages.at(stage), value(cpu), value(decoded) / 30, value(aligned) / 30);
            }
        std::printf("ours total %.3f s, real-time factor %.4f, peak memory %.1f MiB, voice model loaded %.0f times\n",
                    total, total / seconds, pass.peakMiB, readValues(ours, "voiceloads")[""]);

        const Measured speex = bench::runProgram({self, "--speex", root.string()});
        const double speexSeconds = readValues(root / "speex.txt", "speex")[""];
        MeetingStore store(root / "Library");
        const Meeting meeting = store.allMeetings().front();
        const Measured ffmpeg = bench::ffmpegMixAndAac(store.audioDirectory(meeting) / "microphone",
                                                       store.audioDirectory(meeting) / "system", root);
        std::printf("reference: speex MDF %.3f s (%.1f MiB, both tracks read as raw 16 kHz floats); ffmpeg %.3f s, "
                    "%.3f s CPU (%.1f MiB)\n",
                    speexSeconds, speex.peakMiB, ffmpeg.wall, ffmpeg.cpu, ffmpeg.peakMiB);
        std::printf("reference speex %.4f ffmpeg %.4f\n", speexSeconds, ffmpeg.wall);

        const std::string tag = "call-pass-" + std::to_string(minutes) + "min";
        const auto stage = [&](const char* name) { return stages.count(name) ? stages.at(name) : 0.0; };
        bench::printResult(tag + "-reading-and-echo", stage("reading-and-echo"), speexSeconds, "s", 3);
        bench::printResult(tag + "-playback", stage("playback"), ffmpeg.wall, "s", 3);
        // The pass mixes the playback at a lower priority than the reference runs at: on a busy machine
        // only the processor time compares.
        bench::printResult(tag + "-playback-cpu", cpu.count("playback") ? cpu.at("playback") : 0.0, ffmpeg.cpu,
                           "s", 3);
        std::printf("result %s-rtf: ours %.4f rtf\n", tag.c_str(), total / seconds);
        std::printf("result %s-memory: ours %.1f MiB reference %.1f MiB (ffmpeg) ratio %.3f\n", tag.c_str(),
                    pass.peakMiB, ffmpeg.peakMiB, pass.peakMiB / ffmpeg.peakMiB);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_call-pass: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    if (!kept)
        fs::remove_all(root, ignored);
    return status;
}
