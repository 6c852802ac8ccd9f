/*
 * Keeps a speech model and an aligner, loads them when work needs them, lets them go to save
 * memory, and runs live captions and passage transcription on them. The model handles, counters
 * and current load are guarded by a turn, a re-entrant lock that suspended gives up during long
 * waits, so anything read before such a wait must be looked at again after it. Loads run on
 * background threads, one at a time, while their callers wait on a shared future. runGPUStep waits
 * for the GPU gate and repeats a step that was paused or failed in a way worth retrying; live
 * decoding turns a failure straight into GPUFailed.
 */
#include "CorvanelKit/Speech/QwenTranscriber.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/Logging/TranscriptionLog.h"
#include "CorvanelCore/Transcript/TranscriptText.h"
#include "CorvanelCore/Transcript/Vocabulary.h"
#include "CorvanelKit/Capture/ProcessMemory.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/InferenceMemory.h"
#include "CorvanelKit/Inference/MLXKernels.h"
#include "CorvanelKit/Passes/AlignedLines.h"
#include "Platform/Text/TextPattern.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace corvanel {

namespace {

// Work admitted by the GPU gate ends, however it ends.
class GateTurn {
public:
    // Does not enter the gate itself: it is made right after waitUntilOpen has returned, so a wait
    // that throws is not followed by a leave.
    explicit GateTurn(GPUAccess& gate) : gate_(gate) {}
    ~GateTurn() { gate_.leave(); }
    GateTurn(const GateTurn&) = delete;
    GateTurn& operator=(const GateTurn&) = delete;

private:
    GPUAccess& gate_;
};

double secondsBetween(ContinuousClock::Instant from, ContinuousClock::Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string joined(const std::vector<std::string>& names, const std::string& separator) {
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : separator) + name;
    return text;
}

// The wired-memory limit of the other platform pins model memory into the GPU's reach. Model memory here is
// ordinary process memory, so there is nothing to pin and nothing to reset.
void resetWiredMemoryLimit() {}

} // namespace

// The answer is worked out on the first call and kept for the life of the process; the language
// makes that first call safe from several threads.
bool QwenTranscriber::keepsBothModels() {
    static const bool keeps = keepsBothModels(physicalMemory());
    return keeps;
}

// Gives bytes, or 0 when the file cannot be read, has no such line or has no number in it.
// "MemTotal: 16384000 kB" gives 16384000 * 1024 = 16777216000.
std::uint64_t QwenTranscriber::physicalMemory(const std::filesystem::path& meminfo) {
    std::ifstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("MemTotal:", 0) != 0)
            continue;
        // The prefix is 9 characters long; the stream then skips the blanks before the number.
        std::istringstream fields(line.substr(9));
        std::uint64_t amount = 0;
        std::string unit;
        if (!(fields >> amount))
            return 0;
        fields >> unit;
        return unit == "kB" ? amount * 1024 : amount;
    }
    return 0;
}

std::string QwenTranscriber::secondsText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1fs", seconds);
    return text;
}

// Rounds to tenths in whole numbers, with exact halves going to the even tenth: 1.25 s is 12
// tenths and a half and gives "1.2s", while 1.35 s is 13 and a half and gives "1.4s".
std::string QwenTranscriber::secondsText(std::chrono::nanoseconds duration) {
    constexpr std::int64_t tenth = 100'000'000;
    const std::int64_t count = duration.count();
    // Negated as unsigned, because the smallest 64-bit value has no positive counterpart and
    // negating it as signed would overflow.
    const std::uint64_t magnitude = count < 0 ? 0 - std::uint64_t(count) : std::uint64_t(count);
    std::uint64_t tenths = magnitude / tenth;
    const std::uint64_t rest = magnitude % tenth;
    if (rest > tenth / 2 || (rest == tenth / 2 && tenths % 2 == 1))
        ++tenths;
    // The sign depends on the rounded value, so -40 ms gives "0.0s" and not "-0.0s".
    return std::string(count < 0 && tenths > 0 ? "-" : "") + std::to_string(tenths / 10) + "." +
           std::to_string(tenths % 10) + "s";
}

void QwenTranscriber::log(const std::string& line) { TranscriptionLog::write(line); }

QwenTranscriber::QwenTranscriber(Options options)
    : loader_(std::move(options.loader)), clock_(*options.clock), gate_(*options.gate),
      keepsBothModels_(options.keepsBothModels) {
    // Tests the member, since the option has been moved from by now.
    if (!loader_)
        throw std::invalid_argument("QwenTranscriber needs a model loader");
}

// Loops because work being joined may spawn more before it ends. The list is swapped out and
// joined outside the lock, since spawn needs the same mutex and a thread waiting for it could not
// be joined.
QwenTranscriber::~QwenTranscriber() {
    for (;;) {
        std::list<Background> running;
        {
            std::lock_guard lock(backgroundMutex_);
            running.swap(background_);
        }
        if (running.empty())
            return;
        // All are asked to stop before the first is joined, so they wind down side by side rather
        // than one after another.
        for (auto& work : running)
            work.thread.request_stop();
        running.clear(); // joins
    }
}

// MARK: - The executor

void QwenTranscriber::enterTurn() {
    // The turn is a re-entrant lock built by hand, because suspended has to put down every level
    // of it at once and pick them all up again.
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(turnMutex_);
    // A nested entry by the owner just deepens the turn; waiting here would block the thread on
    // itself.
    if (turnDepth_ > 0 && turnOwner_ == self) {
        ++turnDepth_;
        return;
    }
    turnFree_.wait(lock, [&] { return turnDepth_ == 0; });
    turnOwner_ = self;
    turnDepth_ = 1;
}

void QwenTranscriber::leaveTurn() {
    {
        std::lock_guard lock(turnMutex_);
        if (--turnDepth_ > 0)
            return;
        // Reached by the outermost leave only. The notification comes after the block, so a woken
        // thread finds the mutex free.
        turnOwner_ = {};
    }
    turnFree_.notify_all();
}

// Runs `wait` with the turn given up and takes it back at the same depth before returning, also
// when `wait` throws. Other threads may load, release or count sessions meanwhile. The function
// given must not touch guarded members, as it runs without the turn.
void QwenTranscriber::suspended(const std::function<void()>& wait) {
    const auto self = std::this_thread::get_id();
    int depth = 0;
    {
        std::lock_guard lock(turnMutex_);
        if (turnDepth_ == 0 || turnOwner_ != self)
            throw std::logic_error("QwenTranscriber: a wait outside the holder's turn");
        // The whole depth goes, not one level. A live decode that has to load is two turns deep,
        // and the loading thread could never enter if one of them stayed held.
        depth = turnDepth_;
        turnDepth_ = 0;
        turnOwner_ = {};
    }
    turnFree_.notify_all();
    // Retaking in a destructor covers the exceptional way out as well. Without it the Turn objects
    // further up the stack would leave a turn they no longer hold.
    struct Retake {
        QwenTranscriber& holder;
        std::thread::id self;
        int depth;
        ~Retake() {
            std::unique_lock lock(holder.turnMutex_);
            holder.turnFree_.wait(lock, [&] { return holder.turnDepth_ == 0; });
            holder.turnOwner_ = self;
            holder.turnDepth_ = depth;
        }
    } retake{*this, self, depth};
    wait();
}

// Starts `body` on a thread of its own and returns a handle that can stop it. The thread stays in
// the list so that the destructor can join it.
std::stop_source QwenTranscriber::spawn(std::function<void(std::stop_token)> body) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(backgroundMutex_);
    // Clears out finished work, so the list doesn't grow with each call. The flag is set as the
    // body's last act, so the join in erase, made under the lock, waits for little more than the
    // thread's exit.
    for (auto work = background_.begin(); work != background_.end();)
        if (work->finished->load())
            work = background_.erase(work); // joins a thread that has already returned
        else
            ++work;
    background_.push_back(Background{
        std::jthread(ThreadGuard::guarded("speech",
                                          [body = std::move(body), finished](std::stop_token stop) {
                                              body(stop);
                                              finished->store(true);
                                          })),
        finished});
    return background_.back().thread.get_stop_source();
}

// Unlike the destructor, this asks nothing to stop: it waits until the work ends by itself,
// including work started in the meantime. It must not be called from background work, which would
// join itself, nor by a holder of the turn that the work needs.
void QwenTranscriber::waitForBackgroundWork() {
    for (;;) {
        std::list<Background> running;
        {
            std::lock_guard lock(backgroundMutex_);
            running.swap(background_);
        }
        if (running.empty())
            return;
        running.clear(); // joins
    }
}

// Taken within one turn, so the figures belong together. During a load the turn is free, which is
// how `loading` can be seen as true from outside.
QwenTranscriber::State QwenTranscriber::state() const {
    Turn turn(*this);
    return State{.speechLoaded = speech_ != nullptr,
                 .alignerLoaded = aligner_ != nullptr,
                 .loading = loading_ != nullptr,
                 .liveSessions = liveSessions_,
                 .transcribing = transcribing_};
}

// MARK: - Loading

void QwenTranscriber::prepareModels(const std::function<void(double)>& progress, std::stop_token stop) {
    Turn turn(*this);
    // The turn is free while the loader works, so a long preparation does not hold up live
    // captions or releases.
    suspended([&] { loader_->prepareModels(progress, stop); });
}

bool QwenTranscriber::modelsOnDisk() const { return loader_->modelsOnDisk(); }

// Goes round until everything asked for is there. Each wait below gives up the turn, so the
// members are read afresh on each round. The result carries both handles, and the one not asked
// for may be empty.
QwenTranscriber::Models QwenTranscriber::loadModels(bool speech, bool aligner, std::stop_token stop) {
    Turn turn(*this);
    for (;;) {
        // A pass's transcription needs one model at a time (a track is decoded whole, then aligned), and both
        // together take more memory than the pass may: without a live session the other is let go, even where
        // the computer could keep both. Each is mapped from its file, so loading it again costs little.
        if (transcribing_ > 0 && liveSessions_ == 0 && speech != aligner) {
            // This test comes before the one for missing models, so the unneeded model goes even
            // when the wanted one is already loaded.
            if (speech && aligner_) {
                aligner_.reset();
                InferenceMemory::clearCache();
            }
            if (aligner && speech_) {
                speech_.reset();
                InferenceMemory::clearCache();
                log("qwen: released the speech model for the aligner");
            }
        }
        if (!((speech && !speech_) || (aligner && !aligner_)))
            return Models{speech_, aligner_};

        if (loading_) {
            // Someone else's load: wait for it without tying it to this caller's cancellation, then look
            // again, since it may not have loaded what this call needs.
            const auto task = loading_;
            suspended([&] { task->done.wait(); });
            // Rethrows that load's failure, so all who waited for it hear of it, not just the
            // caller who began it.
            task->done.get();
            continue;
        }

        // Where there is room for one model, the other goes before the load so that the two never
        // overlap. The speech model stays while a live session uses it; the aligner always gives
        // way. A call for both at once releases neither.
        if (!keepsBothModels_) {
            if (aligner && !speech) {
                if (speech_ && liveSessions_ == 0) {
                    speech_.reset();
                    InferenceMemory::clearCache();
                    log("qwen: released the speech model for the aligner");
                }
            } else if (speech && !aligner) {
                if (aligner_) {
                    aligner_.reset();
                    InferenceMemory::clearCache();
                }
            }
        }

        auto task = std::make_shared<LoadTask>();
        auto promise = std::make_shared<std::promise<void>>();
        // Shared, because the caller that starts the load and any others that arrive meanwhile
        // wait on the same result.
        task->done = promise->get_future().share();
        // performLoad starts by taking the turn, so it cannot get going until this caller suspends
        // below. By then loading_ is set, and no second load can slip in.
        task->stop = spawn([this, speech, aligner, promise](std::stop_token loadStop) {
            try {
                performLoad(speech, aligner, loadStop);
                promise->set_value();
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        loading_ = task;
        {
            // Passes this caller's stop on to the load, at once if it has already come. The caller
            // still waits for the load to end, so no load runs on unowned, and the callback is
            // removed before the result is read.
            std::stop_callback cancelLoad(stop, [task] { task->stop.request_stop(); });
            suspended([&] { task->done.wait(); });
        }
        if (loading_ == task)
            loading_.reset();
        // A failed load throws here, after loading_ was cleared, so a later call can try again.
        // After success the loop checks once more, since the model may have been released before
        // the turn came back.
        task->done.get();
    }
}

// Runs on the background thread in a turn of its own, giving it up for the slow steps: preparing
// files, waiting for the gate and reading a model.
void QwenTranscriber::performLoad(bool speech, bool aligner, std::stop_token stop) {
    Turn turn(*this);
    suspended([&] { loader_->prepareModels({}, stop); });
    checkCancellation(stop);

    suspended([&] { gate_.waitUntilOpen(stop); });
    // Declared after the turn, so it is destroyed first: the gate is left before the turn is.
    GateTurn gateTurn(gate_);

    // Checked before any model is read, so a process whose kernels give wrong results keeps
    // nothing loaded. Names of other apps are added to the log line if there are any.
    if (!loader_->kernelsAgree()) {
        std::string line = "qwen: MLX's kernels miss plain arithmetic in this process";
        if (const auto others = MLXKernels::otherApps(); !others.empty())
            line += " (other apps' within reach: " + joined(others, ", ") + ")";
        log(line + "; the models stay unloaded");
        throw MisbehavingKernels();
    }

    // The buffer-cache limit of the other platform has no counterpart: the allocator keeps its own balance,
    // and every release hands its free blocks back.
    const auto start = clock_.now();
    try {
        if (speech && !speech_) {
            // The model lands in a local first, because the lambda runs without the turn; the
            // member is set once the turn is back. When both are asked for and the aligner fails,
            // the speech model already stored stays.
            Loaded<SpeechRecognitionModel> model;
            suspended([&] { model = loader_->loadSpeechModel(stop); });
            speech_ = std::move(model);
        }
        if (aligner && !aligner_) {
            Loaded<ForcedAlignmentModel> model;
            suspended([&] { model = loader_->loadAligner(stop); });
            aligner_ = std::move(model);
        }
    } catch (const CancellationError&) {
        // A cancelled load is no failure and goes unlogged. Inference errors are logged and keep
        // their type; any other exception is wrapped in a QwenError that carries the original.
        throw CancellationError();
    } catch (const InferenceError& error) {
        log(std::string("qwen: models failed to load — ") + error.what());
        throw;
    } catch (const std::exception& error) {
        log(std::string("qwen: models failed to load — ") + error.what());
        throw QwenError(QwenError::Code::modelLoadFailed, std::current_exception(), error.what());
    }
    const std::string what = speech && aligner ? "models" : speech ? "speech model" : "aligner";
    log("qwen: " + what + " ready in " + secondsText(secondsBetween(start, clock_.now())));
}

// MARK: - Releasing

void QwenTranscriber::releaseModels() {
    Turn turn(*this);
    releaseInTurn();
}

void QwenTranscriber::releaseAll() {
    Turn turn(*this);
    // Zeroing the count first makes the release below take the speech model too. Sessions that end
    // later find 0 and are clamped there.
    liveSessions_ = 0;
    releaseInTurn();
}

// The caller must hold the turn. The aligner goes in any case; the speech model goes only without
// a live session. When that leaves nothing to release, the early return skips the cache clearing
// and the log line.
void QwenTranscriber::releaseInTurn() {
    const bool live = liveSessions_ >= 1;
    if (aligner_) {
        aligner_.reset();
        if (!live)
            speech_.reset();
    } else {
        if (live || !speech_)
            return;
        speech_.reset();
    }
    InferenceMemory::clearCache();
    if (!speech_)
        resetWiredMemoryLimit();
    log(live ? "qwen: released the aligner; live captions keep the speech model" : "qwen: released models");
}

// MARK: - Live sessions

bool QwenTranscriber::beginLiveSession(std::stop_token stop) {
    // Returns true only with the session counted and the speech model loaded. False means that
    // files are missing and nothing was counted, so no endLiveSession is due.
    Turn turn(*this);
    if (!loader_->modelsOnDisk())
        return false;
    if (!loader_->voiceActivityModelOnDisk()) {
        // The lambda holds the loader rather than this object, which is all it needs. On Linux a
        // nice value belongs to a thread, so passing the thread's id slows the fetch and leaves
        // the rest of the process as it was.
        spawn([loader = loader_](std::stop_token fetchStop) {
            // Utility priority: the fetch is not what the user waits on.
            const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), current + 5);
            try {
                loader->fetchVoiceActivityModel(fetchStop);
            } catch (const std::exception&) {
                // Live captions fetch it again when a later recording starts, and report their own failure.
            }
        });
        return false;
    }
    // Counted before the load, so that a release or another load meanwhile sees a live session and
    // spares the speech model.
    ++liveSessions_;
    try {
        loadModels(true, false, stop);
    } catch (...) {
        // The load gives up the turn, and releaseAll may have zeroed the count by now; the maximum
        // keeps it from going to -1.
        liveSessions_ = std::max(liveSessions_ - 1, 0);
        throw;
    }
    return true;
}

void QwenTranscriber::endLiveSession() {
    Turn turn(*this);
    const int sessions = liveSessions_;
    liveSessions_ = std::max(sessions - 1, 0);
    // Other sessions still need the model. Of three sessions, the first two to end return here and
    // the third starts the delay.
    if (sessions - 1 > 0)
        return;
    // The deadline is fixed now, so the wait counts from the session's end however late its thread starts.
    const auto deadline = clock_.now() + liveReleaseDelay;
    spawn([this, deadline](std::stop_token stop) {
        if (!clock_.sleepUntil(deadline, stop))
            return; // the holder is going away
        Turn turn(*this);
        // Looked at after the delay, not before it: a session, transcription or load begun in the
        // meantime keeps the models. The end of a newer session starts a delay of its own.
        if (liveSessions_ == 0 && transcribing_ == 0 && !loading_)
            releaseInTurn();
    });
}

// MARK: - Live decoding

QwenTranscriber::LiveWriting QwenTranscriber::decodeLive(std::span<const float> samples,
                                                         const std::vector<std::int32_t>& context,
                                                         const std::vector<std::int32_t>& prefix,
                                                         const std::vector<std::string>& vocabulary, bool isFinal,
                                                         double seconds, std::stop_token stop) {
    // A batch of one, so single lines and groups share all their rules.
    const LiveLine line{.samples = samples, .context = context, .prefix = prefix, .isFinal = isFinal, .seconds = seconds};
    std::vector<std::optional<LiveWriting>> written = decodeLiveTogether(std::span(&line, 1), vocabulary, stop);
    // Only the caller's stop ends a line's decode early.
    if (!written.front())
        throw CancellationError();
    return std::move(*written.front());
}

std::vector<std::optional<QwenTranscriber::LiveWriting>>
QwenTranscriber::decodeLiveTogether(std::span<const LiveLine> lines, const std::vector<std::string>& vocabulary,
                                    std::stop_token stop) {
    // The turn is held through the decode, so no release can take the model from under it.
    Turn turn(*this);
    if (!speech_) {
        // Live decoding never loads the model for a caller that holds no live session.
        if (liveSessions_ <= 0)
            throw CancellationError();
        loadModels(true, false, stop);
        if (!speech_)
            throw CancellationError();
    }
    const Loaded<SpeechRecognitionModel> model = speech_;
    const VocabularyContext vocabularyTokens = vocabularyContext(vocabulary, *model);
    try {
        return capturingGPUErrors([&] { return writeLive(*model, lines, vocabularyTokens, stop); });
    } catch (const InferenceError& error) {
        log(std::string("qwen: the GPU failed live captions' work — ") + error.what() + " — the stretch goes without");
        throw GPUFailed();
    }
}

std::vector<std::optional<QwenTranscriber::LiveWriting>>
QwenTranscriber::writeLive(const SpeechRecognitionModel& model, std::span<const LiveLine> lines,
                           const VocabularyContext& vocabulary, std::stop_token stop) const {
    // An n-gram size of 0 forbids no repetition. The second decodes below start from a copy of
    // these options and change just what they must.
    const SpeechRecognitionModel::DecodingOptions shared{
        .language = std::nullopt, .noRepeatNgramSize = 0, .contextTokens = vocabulary.tokens, .keepsWork = true};
    const SpeechRecognitionModel::StepFunction step = [this, &stop] { checkStep(stop); };
    // Context comes first and the line's own prefix after it, so the model continues from the
    // prefix. The writing built below takes in the prefix but not the context, which belongs to
    // earlier text.
    const auto forced = [](const LiveLine& line) {
        std::vector<std::int32_t> tokens = line.context;
        tokens.insert(tokens.end(), line.prefix.begin(), line.prefix.end());
        return tokens;
    };
    const auto writingOf = [&](const LiveLine& line, const std::vector<std::int32_t>& generated) {
        LiveWriting writing;
        writing.tokens = line.prefix;
        writing.tokens.insert(writing.tokens.end(), generated.begin(), generated.end());
        // Undirected to a language, the model heads its turn with the one it heard; a caption shows only
        // what was said, as the final pass's lines do.
        writing.text = trimmedText(model.spokenText(writing.tokens));
        return writing;
    };

    // The first writing of every line shares the model's steps; the rare second writings go one at a time.
    std::vector<SpeechRecognitionModel::Passage> passages;
    passages.reserve(lines.size());
    for (const LiveLine& line : lines) {
        // An abandoned line leaves the shared steps to the others.
        const SpeechRecognitionModel::StepFunction own = [&step, &line] {
            // The shared stop is tested first and the line's own after it, so both can end this
            // passage. The references stay valid because the passages do not outlive this call.
            step();
            checkCancellation(line.abandoned);
        };
        passages.push_back({.samples = line.samples, .forcedPrefix = forced(line), .options = shared, .step = own});
    }
    const std::vector<SpeechRecognitionModel::Decoded> decoded = model.decodeTogether(passages);

    std::vector<std::optional<LiveWriting>> written(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Leaves the entry empty, so written[i] still answers lines[i].
        if (decoded[i].stopped)
            continue;
        const LiveLine& line = lines[i];
        SpeechRecognitionModel::DecodingOptions options = shared;
        // `options` is captured by reference, so a change made to it below counts in the next
        // decode.
        const auto write = [&] {
            return writingOf(line, model.decode(line.samples, forced(line), options, passages[i].step));
        };
        try {
            LiveWriting writing = writingOf(line, decoded[i].tokens);
            // The caption gives back the words it was primed with, so it is written again without
            // them. The flag is set after write(), which returns a fresh LiveWriting.
            if (!vocabulary.words.empty() && Vocabulary::echoes(writing.text, vocabulary.words)) {
                options.contextTokens.clear();
                writing = write();
                writing.leftOutVocabulary = true;
            }
            // Tested on final lines alone, as a line still growing will be decoded again. If the
            // vocabulary was dropped above, it stays dropped here, since `options` carries over;
            // the flag is saved and put back for the same reason.
            if (line.isFinal && looksUnreadable(writing.text, line.seconds)) {
                options.noRepeatNgramSize = 3;
                const bool leftOut = writing.leftOutVocabulary;
                writing = write();
                writing.leftOutVocabulary = leftOut;
            }
            written[i] = std::move(writing);
        } catch (const CancellationError&) {
            // Stopped while writing the line again: it has no writing, like a line stopped in the first.
        }
    }
    return written;
}

void QwenTranscriber::checkStep(std::stop_token stop) const {
    // The backend raises its failures as exceptions from the call itself; none wait to be collected here.
    checkCancellation(stop);
}

// Turns the word list into prompt tokens within the token limit and remembers the last list asked
// for. The returned words are those that fitted, which is what the echo test must compare with.
QwenTranscriber::VocabularyContext QwenTranscriber::vocabularyContext(const std::vector<std::string>& words,
                                                                      const SpeechRecognitionModel& model) {
    Turn turn(*this);
    if (words.empty())
        return {};
    // Compares the full list in order, so one changed word means a new encoding.
    if (vocabularyCache_ && vocabularyCache_->asked == words)
        return {vocabularyCache_->tokens, vocabularyCache_->words};
    const auto kept = Vocabulary::fitting(words, std::int64_t(vocabularyTokenLimit), [&](const std::string& prompt) {
        return std::int64_t(model.encode(prompt).size());
    });
    // With no word left, the context stays empty rather than holding a heading without words.
    VocabularyContext built{.tokens = kept.empty() ? std::vector<std::int32_t>{} : model.encode(Vocabulary::context(kept)),
                            .words = kept};
    vocabularyCache_ = VocabularyCache{.asked = words, .tokens = built.tokens, .words = built.words};
    return built;
}

// Drops the last `drop` tokens, then shortens further until the text has no broken character. From
// 10 tokens with drop 3 it tries 7; if the seventh ends inside a character, it tries 6. `drop`
// must not be negative, or the first try would reach past the end. Without a model, or with
// nothing left, the prefix is empty.
std::vector<std::int32_t> QwenTranscriber::stablePrefix(const std::vector<std::int32_t>& tokens, std::ptrdiff_t drop) {
    Turn turn(*this);
    if (!speech_)
        return {};
    static const std::string replacement = "\xEF\xBF\xBD"; // U+FFFD: a character whose bytes were cut apart
    for (std::ptrdiff_t kept = std::ptrdiff_t(tokens.size()) - drop; kept > 0; --kept) {
        std::vector<std::int32_t> prefix(tokens.begin(), tokens.begin() + kept);
        if (speech_->text(prefix).find(replacement) == std::string::npos)
            return prefix;
    }
    return {};
}

// Needs the turn to be held by the caller. Unlike a release it ignores live sessions, so the next
// use loads both models anew.
void QwenTranscriber::dropModelsAfterGPUFailure() {
    speech_.reset();
    aligner_.reset();
    InferenceMemory::clearCache();
    resetWiredMemoryLimit();
}

// MARK: - Loops

bool QwenTranscriber::looksUnreadable(std::string_view text, double seconds) {
    const double words = AlignedLines::wordCount(text);
    // Allows 12 words a second and never fewer than 12: 2.5 s may hold 30 words, 0.3 s may hold
    // 12.
    if (words > (seconds <= 1 ? 12.0 : 12.0 * seconds))
        return true;
    // Some run of at least 4 characters (as the user sees them, line breaks aside), the shortest first,
    // followed at once by three more copies of itself.
    static const platform::TextPattern repeated(R"(((?:(?![\n\r\x{0B}\x{0C}\x{85}\x{2028}\x{2029}])\X){4,}?)\1{3,})");
    // In "wait wait wait wait wait" the five characters "wait " come four times in a row, which
    // matches; three copies would not.
    return repeated.findsMatch(text);
}

QwenTranscriber::PassageText QwenTranscriber::decodePassage(std::span<const float> samples,
                                                            const std::vector<std::int32_t>& contextTokens,
                                                            double seconds, std::stop_token stop) {
    return decodePassages(std::span(&samples, 1), contextTokens, std::span(&seconds, 1), stop).front();
}

// Decodes the passages as one batch, then takes those that look like loops one by one. `seconds`
// must have an entry for each passage. The flag in a result tells whether it came from a second
// decode.
std::vector<QwenTranscriber::PassageText> QwenTranscriber::decodePassages(
    std::span<const std::span<const float>> passages, const std::vector<std::int32_t>& contextTokens,
    std::span<const double> seconds, std::stop_token stop) {
    Turn turn(*this);
    const std::vector<std::string> firsts = runStep<SpeechRecognitionModel>(
        [&] { loadModels(true, false, stop); }, [this] { return speech_; },
        [&](const SpeechRecognitionModel& model, const Checkpoint& checkpoint) {
            return model.transcribeBatch(
                passages, {.language = std::nullopt, .noRepeatNgramSize = 0, .contextTokens = contextTokens},
                checkpoint);
        },
        stop);
    // Texts are matched to passages by index, so another number of them would put words on the
    // wrong passage.
    if (firsts.size() != passages.size())
        throw std::logic_error("the speech model answered a batch of passages with another number of texts");
    std::vector<PassageText> texts;
    texts.reserve(passages.size());
    for (std::size_t i = 0; i < passages.size(); ++i) {
        std::string text = trimmedText(firsts[i]);
        if (!looksUnreadable(text, seconds[i])) {
            texts.push_back({std::move(text), false});
            continue;
        }
        // A loop leaves the batch for a decode of its own, which forbids repeated 3-grams.
        const std::span<const float> samples = passages[i];
        // The second text is kept as it comes, without another test. The model is asked for again
        // because the turn may have been given up since the batch.
        texts.push_back({trimmedText(runStep<SpeechRecognitionModel>(
                             [&] { loadModels(true, false, stop); }, [this] { return speech_; },
                             [&](const SpeechRecognitionModel& model, const Checkpoint& checkpoint) {
                                 return model.transcribe(samples,
                                                         {.language = std::nullopt,
                                                          .noRepeatNgramSize = 3,
                                                          .contextTokens = contextTokens},
                                                         checkpoint);
                             },
                             stop)),
                         true});
    }
    return texts;
}

// Returns false to keep the sweep's texts and true to have it run once more. If loops come too
// often in a sweep after the first, it throws instead, so the pass cannot repeat without end.
bool QwenTranscriber::sweepLoadsAgain(AudioSource source, int sweep, int decoded, int loops) {
    Turn turn(*this);
    if (!loopsTooOften(decoded, loops))
        return false;
    // Released before the choice below, so the models go whether the pass repeats or stops.
    releaseInTurn();
    const std::string prefix = "qwen[" + std::string(rawValue(source)) + "]: " + std::to_string(loops) + " of " +
                               std::to_string(decoded) + " passages came out as loops";
    if (sweep > 1) {
        log(prefix + " again — the pass stops");
        throw UnreadableSpeech();
    }
    const auto memory = InferenceMemory::figures();
    const auto gigabytes = [](std::uint64_t bytes) {
        char text[32];
        // Divides by 1024 cubed, so 1610612736 bytes give "1.50 GB".
        std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / 1073741824.0);
        return std::string(text);
    };
    log(prefix + " — MLX active " + gigabytes(memory.active) + ", cache " + gigabytes(memory.cache) + ", peak " +
        gigabytes(ProcessMemory::peakFootprint()) + "; app " + gigabytes(ProcessMemory::footprint()) +
        "; loading the speech model again");
    return true;
}

// MARK: - GPU steps

void QwenTranscriber::checkpoint(std::stop_token stop) const {
    // Cancellation is tested first: a stopped pass should end, while a closed gate makes
    // runGPUStep wait and start the step over.
    checkCancellation(stop);
    if (!gate_.isOpen())
        throw GPUAccess::Closed();
}

void QwenTranscriber::runGPUStep(const std::function<void()>& prepare,
                                 const std::function<bool(const Checkpoint&)>& attempt, std::stop_token stop) {
    Turn turn(*this);
    const Checkpoint check = [this, &stop] { checkpoint(stop); };
    // Counts failed GPU work only; a pause or a vanished model costs no retry.
    std::size_t retries = 0;
    for (;;) {
        // A failure to load passes as it is: a damaged model file is no failure of the model's work.
        prepare();
        // The turn is free during this wait, so the model prepared above may be gone afterwards.
        // In that case `attempt` answers false and the loop prepares it again.
        suspended([&] { gate_.waitUntilOpen(stop); });
        try {
            // Lives inside the try block, so the gate is left before a handler runs and is not
            // held during the retry delay.
            GateTurn gateTurn(gate_);
            if (capturingGPUErrors([&] { return attempt(check); }))
                return;
            continue; // the model went while the step waited: load it again
        } catch (const GPUAccess::Closed&) {
            log("qwen: paused with the app; the step runs again on its return");
        } catch (const InferenceError& error) {
            const std::string message = error.what();
            // Only this failure is worth another try, and only while delays remain: with two
            // delays a step runs at most three times. Any other inference error ends the pass as
            // GPUFailed.
            if (message.find("Command buffer execution failed") != std::string::npos && retries < retryDelays.size()) {
                const auto delay = retryDelays[retries];
                log("qwen: the GPU failed a step — " + message + " — it runs again in " +
                    secondsText(double(delay.count())) + ", on the models loaded anew");
                bool slept = false;
                suspended([&] { slept = clock_.sleepUntil(clock_.now() + delay, stop); });
                // The sleep reports false when the stop cut it short, so the step ends as
                // cancelled and is not run again.
                if (!slept)
                    throw CancellationError();
                ++retries;
                continue;
            }
            log("qwen: the GPU failed a step — " + message + " — the pass stops");
            throw GPUFailed();
        }
    }
}

} // namespace corvanel
