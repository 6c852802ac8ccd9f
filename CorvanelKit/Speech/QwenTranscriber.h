#pragma once

#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Foundation/Error.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "CorvanelCore/Model/Utterance.h"
#include "CorvanelCore/Transcript/TimedWord.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Passes/AlignedLines.h"
#include "CorvanelKit/Passes/CallPassFrames.h"
#include "CorvanelKit/Passes/GPUAccess.h"
#include "CorvanelKit/Speech/ForcedAlignmentModel.h"
#include "CorvanelKit/Speech/SpeechModelFiles.h"
#include "CorvanelKit/Speech/SpeechRecognitionModel.h"
#include "CorvanelKit/Speech/TranscriptionProgress.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace corvanel {

class VoiceActivityNetwork;

// The one owner of the process's speech recognition model and forced aligner. Live captions, the final passes
// and the application's controller reach both models only through it: it decides when each is loaded, keeps
// them while a live session or a pass needs them, and gives their memory back when nobody does.
//
// An actor on its own executor ("app.corvanel.Corvanel.speech"): every public operation runs in the holder's
// turn, one at a time, and touches the holder's state only there. Like an actor it lets another caller in
// while one waits (for a load, a download, the GPU gate, the model files, a delay) and re-checks its state
// after the wait. An operation of the holder that calls another one of its operations runs it in the same turn.
// Any thread may call every public operation, except from inside a model call that the holder is running.
class QwenTranscriber {
public:
    template <class Model> using Loaded = std::shared_ptr<const Model>;

    // Loading failed for a reason of the model files or their reader.
    class QwenError : public Error {
    public:
        enum class Code { modelLoadFailed };

        QwenError(Code code, std::exception_ptr underlying, const std::string& underlyingDescription)
            : Error("Loading the speech model failed: " + underlyingDescription), code_(code),
              underlying_(std::move(underlying)) {}

        Code code() const noexcept { return code_; }
        const std::exception_ptr& underlying() const noexcept { return underlying_; }

    private:
        Code code_;
        std::exception_ptr underlying_;
    };

    // The arithmetic self-test of the kernels failed in this process: no model is loaded.
    class MisbehavingKernels : public Error {
    public:
        MisbehavingKernels() : Error("The speech model can't run correctly in Corvanel right now. Quit and reopen Corvanel.") {}
    };

    // The speech model's work failed on the compute backend: the pass or the live stretch goes without.
    class GPUFailed : public Error {
    public:
        GPUFailed() : Error("The speech model can't run correctly in Corvanel right now. Quit and reopen Corvanel.") {}
    };

    // Most passages of a track still came out as loops after the model was loaded anew.
    class UnreadableSpeech : public Error {
    public:
        UnreadableSpeech()
            : Error("The speech model's text came out unreadable, so Corvanel kept the transcript it had. "
                    "Transcribe this meeting again.") {}
    };

    // What a live decode wrote for one line.
    struct LiveWriting {
        std::vector<std::int32_t> tokens; // the prefix handed in, then what the model generated after it
        std::string text;                 // the text of `tokens`, trimmed of white space at both ends
        bool leftOutVocabulary = false;   // the first text repeated the vocabulary prompt: written again without it
        bool operator==(const LiveWriting&) const = default;
    };

    // The prompt line of a custom vocabulary as tokens, and the words that fit into it.
    struct VocabularyContext {
        std::vector<std::int32_t> tokens;
        std::vector<std::string> words;
        bool operator==(const VocabularyContext&) const = default;
    };

    // A passage's text and whether it had to be decoded again with repetition forbidden.
    struct PassageText {
        std::string text;
        bool decodedAgain = false;
        bool operator==(const PassageText&) const = default;
    };

    // One transcribed track: its lines sorted by start, then end, and the aligned words of each line under the
    // line's id. A line timed by length has no entry. Times are seconds from the track's first sample.
    struct Transcription {
        std::vector<Utterance> utterances;
        std::map<UUID, std::vector<TimedWord>> words;
        bool operator==(const Transcription&) const = default;
    };

    // Called in the holder's turn after every passage decoded or skipped and after every passage aligned.
    using Progress = std::function<void(const TranscriptionProgress&)>;

    // Throws what the work may stop with: CancellationError, or GPUAccess::Closed when the gate has closed.
    using Checkpoint = std::function<void()>;

    // Longest vocabulary prompt, in tokens.
    static constexpr std::size_t vocabularyTokenLimit = 128;
    // The waits before each new try of a step whose command buffer failed.
    static constexpr std::array<std::chrono::seconds, 4> retryDelays{std::chrono::seconds(2), std::chrono::seconds(10),
                                                                     std::chrono::seconds(30), std::chrono::seconds(60)};

    // What the holder uses of the model files and their readers: presence on disk, downloads, the kernel check
    // and the two loaders. The product's is QwenModelLoader; tests give one that counts, blocks and fails.
    // Called from the holder's work on any thread, never two loads at once.
    class Loader {
    public:
        virtual ~Loader() = default;

        // Both Qwen3 repositories are complete on disk.
        virtual bool modelsOnDisk() const = 0;
        virtual bool voiceActivityModelOnDisk() const = 0;
        // Downloads whatever of the two repositories and the voice-activity model is missing.
        virtual void prepareModels(const std::function<void(double)>& progress, std::stop_token stop) = 0;
        virtual void fetchVoiceActivityModel(std::stop_token stop) = 0;
        virtual bool kernelsAgree() = 0;
        // Each reads its model from its folder on disk, never from the network.
        virtual Loaded<SpeechRecognitionModel> loadSpeechModel(std::stop_token stop) = 0;
        virtual Loaded<ForcedAlignmentModel> loadAligner(std::stop_token stop) = 0;
        // The voice-activity model that a pass cuts its tracks by; none when it is not on disk. Throws what
        // its reader throws.
        virtual std::shared_ptr<const VoiceActivityNetwork> loadVoiceActivity() { return nullptr; }
    };

    struct Options {
        std::shared_ptr<Loader> loader;
        ContinuousClock* clock = &ContinuousClock::system();
        GPUAccess* gate = &GPUAccess::shared();
        // Whether both models may stay loaded together; the computer's memory decides it in the product.
        bool keepsBothModels = QwenTranscriber::keepsBothModels();
    };

    // The two models as they stand, each or none.
    struct Models {
        Loaded<SpeechRecognitionModel> speech;
        Loaded<ForcedAlignmentModel> aligner;
    };

    // A view of the holder's state, for the controller's decisions and for tests.
    struct State {
        bool speechLoaded = false;
        bool alignerLoaded = false;
        bool loading = false;
        int liveSessions = 0;
        int transcribing = 0;
        bool operator==(const State&) const = default;
    };

    static constexpr std::string_view executorLabel = "app.corvanel.Corvanel.speech";
    // Both repositories together, as the onboarding and processing screens show the download.
    static constexpr std::int64_t downloadBytes = SpeechModelFiles::downloadBytes;
    // How long the speech model stays loaded after the last live session ends.
    static constexpr std::chrono::seconds liveReleaseDelay{30};

    // True when the computer has at least 12 GiB of memory ("MemTotal" of /proc/meminfo), read once per
    // process: below that the speech model and the aligner are not kept together.
    static bool keepsBothModels();
    static bool keepsBothModels(std::uint64_t physicalMemory) { return physicalMemory > 12'884'901'887ULL; }
    // "MemTotal" of a meminfo file in bytes; 0 when it cannot be read.
    static std::uint64_t physicalMemory(const std::filesystem::path& meminfo = "/proc/meminfo");

    // "3.2s": seconds with one decimal and the narrow unit, as the holder's log lines write durations.
    static std::string secondsText(double seconds);
    // The same for a measured duration, rounded half to even on its exact value ("0.4s" for 350 ms).
    static std::string secondsText(std::chrono::nanoseconds duration);

    // The process's one holder, made on first use and never released: over the models folder and the model
    // sources the user's settings name at each use (QwenModelLoader on SpeechModelFiles::fromDefaults), the
    // shared GPU gate and the system clock. (QwenTranscriberShared.cpp)
    static QwenTranscriber& shared();
    // The loader of the shared holder: the model sources are read from the settings file at every call, so a
    // changed setting holds from the next download or load on; an unusable one reads as no models on disk
    // and fails the preparation and the loads with its ModelDownloadError.
    static std::shared_ptr<Loader> settingsLoader(std::filesystem::path defaultsFile,
                                                  std::filesystem::path modelsFolder);

    explicit QwenTranscriber(Options options);
    // Stops the holder's background work (a load, delayed releases, fetches) and waits for it.
    ~QwenTranscriber();
    QwenTranscriber(const QwenTranscriber&) = delete;
    QwenTranscriber& operator=(const QwenTranscriber&) = delete;

    // Downloads what is missing of the two repositories, then the voice-activity model (whose failure is
    // left to its users). Throws the download's error, or CancellationError when `stop` was requested.
    void prepareModels(const std::function<void(double)>& progress, std::stop_token stop);
    // Both repositories lie complete on disk: a file test, answered without waiting for the holder's turn.
    bool modelsOnDisk() const;

    // Loads what is asked for and missing, sharing one load with every caller that asks meanwhile, and hands
    // back both models as they stand afterwards. Below 12 GiB, asking for one model alone drops the other first
    // (the speech model only when no live session holds it); while a pass transcribes and no live session
    // runs, it drops the other on any computer, loaded or not. When `stop` is requested, the load this call
    // started is cancelled for every caller waiting on it; a call that only waits goes on waiting.
    // Throws QwenError, MisbehavingKernels, InferenceError (passed on as the model code raised it),
    // CancellationError and the download's errors.
    Models loadModels(bool speech, bool aligner, std::stop_token stop);
    // Drops the aligner, and the speech model too unless a live session holds it.
    void releaseModels();
    // Forgets every live session, then releases; before the downloaded models are removed from disk.
    void releaseAll();

    // True when live captions may run on the speech model, which is then loaded and held until the session
    // ends. False when the models are not on disk; when only the voice-activity model is missing, its fetch
    // starts in the background. Throws what loading throws, with the session count restored.
    bool beginLiveSession(std::stop_token stop);
    // One live session is over. After the last, the models are released 30 s later on the holder's clock,
    // unless by then a session, a pass transcription or a load is running.
    void endLiveSession();

    // One line of live captions: the samples hold the context lines' audio, then the line's own `seconds`.
    // The context tokens and the stable `prefix` are forced, not generated. A text that only repeats the
    // vocabulary is written again without it; a final line that reads as a loop is written again with
    // repeated 3-grams forbidden. Loads the speech model again when a live session holds it but it was
    // dropped; without a live session it throws CancellationError. Throws GPUFailed (both models dropped)
    // when the model's work fails, CancellationError, and what loading throws.
    LiveWriting decodeLive(std::span<const float> samples, const std::vector<std::int32_t>& context,
                           const std::vector<std::int32_t>& prefix, const std::vector<std::string>& vocabulary,
                           bool isFinal, double seconds, std::stop_token stop);
    // One line of decodeLiveTogether(), as decodeLive() is given it.
    struct LiveLine {
        std::span<const float> samples;
        std::vector<std::int32_t> context, prefix;
        bool isFinal = false;
        double seconds = 0;
        // Stops this line's decode alone, at its next step.
        std::stop_token abandoned;
    };
    // decodeLive() of lines of different tracks at once, their model steps shared; each line's writing is what
    // decodeLive() gives for it alone. A line whose decode was stopped or abandoned has none. Throws what decodeLive() throws
    // for a failure of the whole.
    std::vector<std::optional<LiveWriting>> decodeLiveTogether(std::span<const LiveLine> lines,
                                                               const std::vector<std::string>& vocabulary,
                                                               std::stop_token stop);
    // The vocabulary prompt for these words in this order, built once per distinct list and kept across
    // releases of the model.
    VocabularyContext vocabularyContext(const std::vector<std::string>& words, const SpeechRecognitionModel& model);
    // The tokens of a draft without its last `drop` and without a character cut in the middle: what the next
    // draft of the same line may force. Empty without a loaded speech model.
    std::vector<std::int32_t> stablePrefix(const std::vector<std::int32_t>& tokens, std::ptrdiff_t drop);

    // A whole track of a final pass (16 kHz mono) as timed lines: a track without audible sound is skipped
    // without loading anything; otherwise it is cut into passages of at most 30 s around its speech
    // (CallPass::speechPassages, by the loader's voice-activity model; without that model, the whole track
    // at quiet frames), every audible passage decoded with the vocabulary's prompt (and again without it when the text only repeats
    // it), the whole track decoded once more on a reloaded model when most passages loop, and every passage
    // that holds a word aligned and cut into lines, each trimmed to where the track is heard. The microphone's
    // lines are the user's. Progress runs from 0 to 0.7 while decoding and on to 0.99 while aligning, and
    // previews the newest sentence. The models stay loaded afterwards, one at a time without a live session:
    // the speech model while decoding, the aligner while aligning.
    // Throws CancellationError, what loading throws, UnreadableSpeech, GPUFailed and the models' own errors;
    // nothing partial is returned.
    Transcription transcribe(std::span<const float> samples, AudioSource source,
                             const std::vector<std::string>& vocabulary, const Progress& progress,
                             std::stop_token stop);

    // A decoded text reads as a loop: more than 12 words a second (12 for a second or less), or some stretch of
    // at least 4 characters written four times or more in a row. Pure; any thread.
    static bool looksUnreadable(std::string_view text, double seconds);

    // A passage of a pass, decoded in one GPU step, and again with repeated 3-grams forbidden when the first
    // text reads as a loop. Throws what runStep throws.
    PassageText decodePassage(std::span<const float> samples, const std::vector<std::int32_t>& contextTokens,
                              double seconds, std::stop_token stop);
    // The most passages of a pass decoded together: as many as one step of the text decoder takes at once.
    static constexpr std::size_t passageBatch = 7;
    // decodePassage() of several passages of a pass, their first decodes together in one GPU step (one batch
    // of the model's); a text that reads as a loop is decoded again alone, so each comes out as decodePassage()
    // gives it. `seconds[i]` is passage i's length. Throws what runStep throws.
    std::vector<PassageText> decodePassages(std::span<const std::span<const float>> passages,
                                            const std::vector<std::int32_t>& contextTokens,
                                            std::span<const double> seconds, std::stop_token stop);

    // Whether a sweep of a track's passages loops so often that the model is loaded anew: at least 4 decoded
    // and three quarters or more of them looped.
    static bool loopsTooOften(int decoded, int loops) { return decoded >= 4 && 4 * loops >= 3 * decoded; }
    // After a sweep: when it looped too often, releases the models and, after the first sweep, logs the memory
    // and answers true (decode every passage again); after the second throws UnreadableSpeech. False otherwise.
    bool sweepLoadsAgain(AudioSource source, int sweep, int decoded, int loops);

    // One piece of GPU work of a pass. `prepare` makes sure the wanted model is loaded, `model` reads it from
    // the holder, and `work` runs on it with the checkpoint. The step waits at the gate and, when the gate
    // closes during the work, waits and runs again from `prepare`; a failed command buffer is tried again on
    // models loaded anew after 2, 10, 30 and 60 s; any other failure of the model's work throws GPUFailed.
    // Errors of `prepare` and of the work that are not the model's own pass as they are.
    template <class Model, class Work>
    auto runStep(const std::function<void()>& prepare, const std::function<Loaded<Model>()>& model, Work&& work,
                 std::stop_token stop) -> std::invoke_result_t<Work&, const Model&, const Checkpoint&> {
        using Result = std::invoke_result_t<Work&, const Model&, const Checkpoint&>;
        std::optional<Result> result;
        runGPUStep(prepare, [&](const Checkpoint& checkpoint) {
            const Loaded<Model> loaded = model();
            if (!loaded)
                return false;
            result.emplace(work(*loaded, checkpoint));
            return true;
        }, stop);
        return std::move(*result);
    }

    // Between pieces of a step's work: stops it when cancelled or when the gate has closed.
    void checkpoint(std::stop_token stop) const;

    State state() const;
    // Waits until the work the holder started in the background has finished: loads, delayed releases and
    // voice-activity fetches. A delayed release finishes only once its time has come on the holder's clock.
    void waitForBackgroundWork();

    // The words of one decoded passage timed by the loaded forced aligner, in seconds from the passage's
    // start. The aligner hears the passage from 0.15 s before the first heard frame of `activity` (the
    // passage's own map), from its first sample when nothing is heard; the end is never trimmed. Throws what
    // the aligner throws. (QwenTranscriberAlignment.cpp)
    static std::vector<AlignedLines::Word> alignPassage(const std::string& text, std::span<const float> samples,
                                                        const CallPass::ActivityMap& activity,
                                                        const ForcedAlignmentModel& aligner);

private:
    struct LoadTask {
        std::stop_source stop;
        std::shared_future<void> done;
    };
    struct Background {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // The holder's turn for one operation, taken again when the operation is re-entered. (The operations are
    // spread over several source files.)
    class Turn {
    public:
        explicit Turn(const QwenTranscriber& holder) : holder_(const_cast<QwenTranscriber&>(holder)) {
            holder_.enterTurn();
        }
        ~Turn() { holder_.leaveTurn(); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        QwenTranscriber& holder_;
    };
    friend class Turn;

    // The body of a load task, on the task's own thread.
    void performLoad(bool speech, bool aligner, std::stop_token stop);
    void releaseInTurn();

    // The executor: the thread whose turn it is, and how deep it has re-entered.
    void enterTurn();
    void leaveTurn();
    // Gives the turn up around a wait and takes it back after it, on every way out.
    void suspended(const std::function<void()>& wait);
    // Runs `body` on a thread of its own, joined at teardown; returns the thread's stop source.
    std::stop_source spawn(std::function<void(std::stop_token)> body);

    static void log(const std::string& line);
    // Lets whoever waits for the holder's turn go first, then takes it back.
    void yieldTurn();

    struct VocabularyCache {
        std::vector<std::string> asked;
        std::vector<std::int32_t> tokens;
        std::vector<std::string> words;
    };

    std::vector<std::optional<LiveWriting>> writeLive(const SpeechRecognitionModel& model,
                                                      std::span<const LiveLine> lines,
                                                      const VocabularyContext& vocabulary,
                                                      std::stop_token stop) const;
    // The step function of a live decode: stops it when its caller is cancelled.
    void checkStep(std::stop_token stop) const;
    // Runs the model's work; when the model's own error comes out of it, drops both models before passing it on.
    // The backend computes on the calling thread, so nothing of the work is still queued once it returns.
    template <class Work> auto capturingGPUErrors(Work&& work) -> decltype(work()) {
        try {
            return work();
        } catch (const InferenceError&) {
            dropModelsAfterGPUFailure();
            throw;
        }
    }
    void dropModelsAfterGPUFailure();
    // `attempt` answers false when the model it needs is not loaded.
    void runGPUStep(const std::function<void()>& prepare, const std::function<bool(const Checkpoint&)>& attempt,
                     std::stop_token stop);

    std::shared_ptr<Loader> loader_;
    ContinuousClock& clock_;
    GPUAccess& gate_;
    const bool keepsBothModels_;

    mutable std::mutex turnMutex_;
    std::condition_variable turnFree_;
    std::thread::id turnOwner_;
    int turnDepth_ = 0;

    // Touched only in the holder's turn.
    Loaded<SpeechRecognitionModel> speech_;
    Loaded<ForcedAlignmentModel> aligner_;
    std::shared_ptr<LoadTask> loading_;
    int liveSessions_ = 0;
    int transcribing_ = 0;
    std::optional<VocabularyCache> vocabularyCache_;

    std::mutex backgroundMutex_;
    std::list<Background> background_;
};

} // namespace corvanel
