/*
 * Records the microphone and the system audio as two segmented tracks on one session clock.
 * Capture callbacks put buffers into a bounded raw channel per track; a pump thread per track
 * takes them out, cuts away paused time, checks continuity, fills short lags with silence, writes
 * the file and then feeds the live queue and the levels. mutex_ guards the state these steps
 * share, and the tasks_ queue carries source notices and failure reports away from the threads
 * that raise them. stop and a failed start let go of mutex_ before they join a pump, because a
 * pump takes it for each value.
 */
#include "CorvanelKit/Capture/CaptureEngine.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Capture/MicrophoneCapture.h"
#include "CorvanelKit/Capture/SystemAudioTap.h"
#include "Platform/Audio/HostTime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>

namespace corvanel {

using platform::AudioFormat;
using platform::HostTime;
using platform::PcmBuffer;

namespace {

// The shortest decimal text that reads back to the same value, with ".0" on whole numbers.
std::string shortest(double value) {
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    std::string result(text, error == std::errc() ? end : text);
    // The n also matches nan and inf, and the e matches exponents such as 1e+20, so these stay as
    // they are; 2 becomes 2.0 and 2.5 is left alone.
    if (result.find_first_of(".en") == std::string::npos)
        result += ".0";
    return result;
}

std::string format(const char* pattern, auto... values) {
    // snprintf cuts the text at 255 characters. The values pass through C varargs, so a string has
    // to come as a const char* that lives until the call ends.
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string name(AudioSource source) { return std::string(rawValue(source)); }

class TapSource final : public CaptureEngine::SystemSource {
public:
    explicit TapSource(std::shared_ptr<platform::SoundServer> server) : tap_(std::move(server)) {}
    void start(CaptureEngine::OnChunk onChunk, CaptureEngine::OnMessage onFailure) override {
        tap_.start(std::move(onChunk), std::move(onFailure));
    }
    void stop() override { tap_.stop(); }
    std::optional<AudioFormat> format() const override { return tap_.format(); }

private:
    SystemAudioTap tap_;
};

class MicSource final : public CaptureEngine::MicrophoneSource {
public:
    explicit MicSource(std::shared_ptr<platform::SoundServer> server) : mic_(std::move(server)) {}
    void start(CaptureEngine::OnChunk onChunk, std::function<void()> onConfigurationChange,
               CaptureEngine::OnMessage onFailure) override {
        mic_.start(std::nullopt, std::move(onChunk), std::move(onConfigurationChange), std::move(onFailure));
    }
    std::optional<AudioFormat> format() const override { return mic_.format(); }
    bool restartAfterInputChange() override { return mic_.restartAfterInputChange(); }
    void stop() override { mic_.stop(); }

private:
    MicrophoneCapture mic_;
};

// The predicate is always false, so a spurious wake-up cannot shorten the wait: it ends when the
// delay is over or a stop is requested.
void sleepOrStop(std::chrono::milliseconds delay, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, delay, [] { return false; });
}

// Fills the hooks left empty, so the engine can call now, sleep and segmentOpener without testing
// them first.
CaptureEngine::Options completed(CaptureEngine::Options options) {
    if (!options.now)
        options.now = [] { return HostTime::now(); };
    if (!options.sleep)
        options.sleep = sleepOrStop;
    if (!options.segmentOpener)
        options.segmentOpener = SegmentedAudioWriter::openCafSegment;
    return options;
}

} // namespace

std::unique_ptr<CaptureEngine::SystemSource> CaptureEngine::systemTap(std::shared_ptr<platform::SoundServer> server) {
    return std::make_unique<TapSource>(std::move(server));
}

std::unique_ptr<CaptureEngine::MicrophoneSource> CaptureEngine::microphone(std::shared_ptr<platform::SoundServer> server) {
    return std::make_unique<MicSource>(std::move(server));
}

CaptureEngine::CaptureEngine(std::shared_ptr<platform::SoundServer> server)
    : CaptureEngine(systemTap(server), microphone(server), Options{}) {}

// clock_ is initialised by calling options_.now(), so options_ has to be declared before clock_ in
// the class.
CaptureEngine::CaptureEngine(std::unique_ptr<SystemSource> system, std::unique_ptr<MicrophoneSource> microphone,
                             Options options)
    : tap_(std::move(system)), mic_(std::move(microphone)), options_(completed(std::move(options))),
      clock_(options_.now()), tasks_(std::make_unique<SerialQueue>("capture-engine")) {}

CaptureEngine::~CaptureEngine() {
    stop();
    // Tasks still queued (late source notices) find the engine idle and do nothing.
    tasks_->flush();
}

// Call with mutex_ held and after start has created the raw channel. The returned callback shares
// ownership of that channel, so a late buffer still has a valid place to go after the track has
// reset its own pointer.
CaptureEngine::OnChunk CaptureEngine::intakeOf(AudioSource source) {
    // The raw stream is captured here, so the capture thread never reads the engine's fields.
    return [this, source, raw = track(source).raw](std::shared_ptr<PcmBuffer> buffer, std::uint64_t hostTime) {
        intake(source, raw, std::move(buffer), hostTime);
    };
}

// Throws EngineError unless the engine is idle. The microphone starts first, then the tap; if
// either step fails, cleanUpFailedStart returns the engine to idle and the exception passes on to
// the caller.
CaptureEngine::Started CaptureEngine::start(const std::filesystem::path& folder, FailureHandler onFailure,
                                            CheckpointHandler onCheckpoint) {
    std::unique_lock lock(mutex_);
    if (lifecycle_ != Lifecycle::idle)
        throw EngineError();
    lifecycle_ = Lifecycle::starting;

    clock_ = SessionClock(now());
    for (Track* t : {&microphone_, &system_}) {
        t->start.reset();
        t->end.reset();
        t->lastCut.reset();
        t->lastFormat.reset();
        t->resuming = false;
        t->failed = false;
        // Minus infinity makes the first written chunk compute a level at once, since any time
        // minus it exceeds levelInterval.
        t->lastLevelCalculation = -std::numeric_limits<double>::infinity();
        t->raw = std::make_shared<Channel<Captured>>(Channel<Captured>::Buffering::oldest, rawBufferLimit);
        t->live = std::make_unique<LiveAudioQueue>(liveLimit);
    }
    systemWatch_ = {};
    latestLevels_ = {};
    lastLevelsYield_ = 0;
    didReportFailure_ = false;
    failureHandler_ = std::move(onFailure);
    didCheckpointTrackOffsets_ = false;
    checkpoints_ = std::make_shared<Channel<std::pair<double, double>>>();
    // The handler runs on a thread of its own, so a slow one delays neither the pumps nor the
    // holders of mutex_. The loop ends once finishCheckpoints closes the channel.
    checkpointTask_ = std::jthread(
        ThreadGuard::guarded("capture", [checkpoints = checkpoints_, onCheckpoint = std::move(onCheckpoint)] {
            while (auto offsets = checkpoints->receive())
                if (onCheckpoint)
                    onCheckpoint(offsets->first, offsets->second);
        }));
    isPaused_ = false;
    paused_.reset();
    levels_ = std::make_shared<Channel<Levels>>(Channel<Levels>::Buffering::newest, 1);
    // The streams are taken before any source runs. The microphone pump may already be writing
    // while the tap starts, and an overrun there resets microphone_.live.
    Started started{{microphone_.live->stream(), system_.live->stream()}, levels_};

    bool microphoneStarted = false;
    try {
        if (!microphone_.raw)
            throw CancellationError();
        // mutex_ is held during this call, and the functions behind both notices lock it
        // themselves. Posting them to tasks_ keeps a notice raised inside start from deadlocking.
        mic_->start(
            intakeOf(AudioSource::microphone), [this] { tasks_->async([this] { microphoneChanged(); }); },
            [this](const std::string& message) { tasks_->async([this, message] { microphoneFailed(message); }); });
        microphoneStarted = true;
        // A microphone without a usable format is the microphone's problem, not the system audio's.
        const auto micFormat = mic_->format();
        if (!micFormat)
            throw MicrophoneCapture::MicError(MicrophoneCapture::MicError::Code::noUsableInput);
        // Chunks that arrive before the writer exists wait in the raw channel; the pump is started
        // after it because write uses the writer without a null test.
        microphone_.writer = std::make_unique<SegmentedAudioWriter>(folder / "microphone", *micFormat, segmentDuration,
                                                                    options_.segmentOpener);
        microphone_.pump = std::jthread(ThreadGuard::guarded(
            "capture", [this, raw = microphone_.raw] { runPump(AudioSource::microphone, raw); }));

        if (!system_.raw)
            throw CancellationError();
        // Built while mutex_ is still held, because intakeOf reads the track's raw channel.
        OnChunk systemIntake = intakeOf(AudioSource::system);
        // A stop may come in while the tap starts.
        lock.unlock();
        tap_->start(std::move(systemIntake),
                    [this](const std::string& message) { tasks_->async([this, message] { systemAudioFailed(message); }); });
        lock.lock();
        // While the lock was free, stop may have moved the lifecycle to stopping. It leaves the
        // teardown to this function, which reaches it through the exception.
        if (lifecycle_ != Lifecycle::starting)
            throw CancellationError();
        const auto tapFormat = tap_->format();
        if (!tapFormat)
            throw SystemAudioTap::TapError::invalidFormat();
        system_.writer = std::make_unique<SegmentedAudioWriter>(folder / "system", *tapFormat, segmentDuration,
                                                                options_.segmentOpener);
        lifecycle_ = Lifecycle::running;
        system_.pump = std::jthread(ThreadGuard::guarded(
            "capture", [this, raw = system_.raw] { runPump(AudioSource::system, raw); }));
    } catch (...) {
        // The exception may come from the tap's start, with the lock released, or from a step that
        // holds it; the cleanup expects it held.
        if (!lock.owns_lock())
            lock.lock();
        cleanUpFailedStart(lock, microphoneStarted);
        throw;
    }
    return started;
}

// Entered and left with the lock held, but released in between. The sources stop first so that no
// new audio arrives, then the channels close so that the pump can end, and the writers close after
// the pump has been joined.
void CaptureEngine::cleanUpFailedStart(std::unique_lock<std::mutex>& lock, bool microphoneStarted) {
    tap_->stop();
    if (microphoneStarted)
        mic_->stop();
    for (Track* t : {&microphone_, &system_}) {
        if (t->raw)
            t->raw->finish();
        if (t->live)
            t->live->finish();
        t->raw.reset();
        t->live.reset();
    }
    if (levels_)
        levels_->finish();
    levels_.reset();
    // The system pump needs no join here, because creating it is the last step of start that can
    // throw.
    std::jthread pump = std::move(microphone_.pump);
    lock.unlock();
    if (pump.joinable())
        pump.join();
    lock.lock();
    finishCheckpoints(lock);
    for (Track* t : {&microphone_, &system_}) {
        if (t->writer)
            t->writer->finish();
        t->writer.reset();
    }
    failureHandler_ = nullptr;
    // Set last: while the lock was released for the joins, a lifecycle other than idle made a
    // second start throw instead of reusing half-cleared tracks.
    lifecycle_ = Lifecycle::idle;
}

// Releases the lock for the join, because the checkpoint handler may itself be waiting in an
// engine method that needs mutex_. Callers must not rely on guarded state staying the same across
// this call.
void CaptureEngine::finishCheckpoints(std::unique_lock<std::mutex>& lock) {
    if (checkpoints_)
        checkpoints_->finish();
    checkpoints_.reset();
    std::jthread task = std::move(checkpointTask_);
    lock.unlock();
    if (task.joinable())
        task.join();
    lock.lock();
}

// Runs on the capture thread and does not take mutex_, so a slow file write under that lock cannot
// hold up the capture.
void CaptureEngine::intake(AudioSource source, const std::shared_ptr<Channel<Captured>>& raw,
                           std::shared_ptr<PcmBuffer> buffer, std::uint64_t hostTime) {
    if (!raw)
        return;
    Captured value{Captured::Kind::audio, AudioChunk{std::move(buffer), hostTime}, 0};
    if (raw->send(std::move(value)) != Channel<Captured>::Sent::dropped)
        return;
    // The pump ends after what is already queued: the track has lost audio and cannot go on gap-free.
    raw->finish();
    tasks_->async([this, source] { reportOverflow(source); });
}

void CaptureEngine::reportOverflow(AudioSource source) {
    std::lock_guard lock(mutex_);
    if ((lifecycle_ != Lifecycle::starting && lifecycle_ != Lifecycle::running) || didReportFailure_)
        return;
    // The failure paths share this flag, so one fault that sets off others does not bring a row of
    // reports.
    didReportFailure_ = true;
    FileLog::write("engine: " + name(source) + " raw buffer overflowed");
    report(Failure::bufferOverflow(source));
}

void CaptureEngine::runPump(AudioSource source, std::shared_ptr<Channel<Captured>> raw) {
    while (auto value = raw->receive()) {
        // Locked for one value at a time, which lets the other track's pump, pause and stop get in
        // between chunks.
        std::lock_guard lock(mutex_);
        handle(source, std::move(*value));
    }
}

// Sorts one queued value: a pause mark closes the track up to the pause, while audio goes to the
// file, to the listener of the pause, or is trimmed to the part outside the cuts.
void CaptureEngine::handle(AudioSource source, Captured value) {
    if (value.kind == Captured::Kind::pause) {
        markPause(source, value.pauseHostTime);
        return;
    }
    Track& t = track(source);
    AudioChunk& chunk = value.chunk;
    // markPause has already extended the track past this point with silence, so an older chunk
    // arriving behind the mark would land on time that is filled. With a pause at 10.0 s, a late
    // chunk starting at 9.98 s is dropped whole.
    if (t.lastCut && chunk.hostTime < *t.lastCut)
        return;
    const HostTimeWindow window{chunk.hostTime, AudioChunk::endHostTime(*chunk.buffer, chunk.hostTime)};
    // The cuts are looked up when the chunk is handled, not when it was captured. With a resume at
    // 20.05 s, a chunk covering 20.0 to 20.1 s keeps its second half: 2400 of 4800 frames at 48
    // kHz. A remainder shorter than one frame counts as paused.
    const auto part = clock_.cuts->uncutPart(window);
    if (!part) {
        toPaused(source, std::move(chunk));
    } else if (*part == window) {
        place(source, std::move(chunk));
    } else if (auto trimmed = AudioChunk::trimmed(part->start, part->end, *chunk.buffer, chunk.hostTime)) {
        place(source, std::move(*trimmed));
    } else {
        toPaused(source, std::move(chunk));
    }
}

void CaptureEngine::toPaused(AudioSource source, AudioChunk chunk) {
    // After resume has closed the channel, paused audio still in the queue is dropped here.
    if (paused_)
        paused_->send(PausedAudio{source, std::move(chunk)});
}

void CaptureEngine::markPause(AudioSource source, std::uint64_t pauseHostTime) {
    Track& t = track(source);
    // Set even for a track without audio or with a failure; place clears it on the first chunk it
    // may write after the pause.
    t.resuming = true;
    t.lastCut = pauseHostTime;
    if (t.failed || !t.end)
        return;
    // With a pause at 10.0 s and the track ending at 9.98 s, 1.02 s of silence moves the end to
    // 11.0 s, where the clock goes on after the resume. A track that has no end yet gets no
    // silence and simply starts later.
    const double p = clock_.seconds(pauseHostTime);
    // The track ends exactly one second after the pause point, as the session clock does.
    if (*t.end < p + pauseGap && t.lastFormat)
        writeSilence(source, p + pauseGap - *t.end, pauseHostTime);
}

// Puts a chunk on the session timeline. It notes the track's start, bridges a late return from a
// pause, and then either writes the chunk or fails the track if it does not join on to the end.
void CaptureEngine::place(AudioSource source, AudioChunk chunk) {
    Track& t = track(source);
    const double d = clock_.seconds(chunk.hostTime);
    if (!t.start) {
        t.start = d;
        FileLog::write(std::string("engine: ") + (source == AudioSource::microphone ? "mic" : "system") +
                       " first chunk at t=" + shortest(d));
    }
    // Whichever track starts second triggers the checkpoint, once per session; before that, the
    // missing track's offset would read as 0.
    if (microphone_.start && system_.start && !didCheckpointTrackOffsets_) {
        didCheckpointTrackOffsets_ = true;
        if (checkpoints_)
            checkpoints_->send(trackOffsetsLocked());
    }
    if (t.failed)
        return;
    if (t.resuming) {
        t.resuming = false;
        if (t.end) {
            const double late = d - *t.end;
            // With the track ending at 11.0 s and the first chunk at 11.3 s, 0.3 s of silence
            // closes the lag and the chunk then passes the continuity test. A lag above the limit
            // stays open and ends in timelineBreak below.
            if (late > 0 && late <= longestFilledLag && t.lastFormat) {
                // Host times are unsigned, so the subtraction is capped at the chunk's own time to
                // keep it from wrapping below zero.
                const std::uint64_t silenceStart = chunk.hostTime - std::min(chunk.hostTime, HostTime::ticks(late));
                if (!writeSilence(source, late, silenceStart))
                    return;
            }
            if (late > lateNotice)
                FileLog::write(format("engine: %s back %.2f s late after a pause", name(source).c_str(), late));
        }
    }
    // The distance counts both ways: an overlap breaks the timeline just as a gap does. The first
    // chunk of a track has no end to meet and is accepted wherever it starts.
    if (!t.end || std::fabs(d - *t.end) <= continuityTolerance)
        write(source, chunk, d);
    else
        timelineBreak(source, std::fabs(d - *t.end));
}

// Needs lastFormat, which both callers test. Returns false just when a write failed, which has
// then been reported; if no silent buffer can be made, it returns true and leaves the track's end
// where it is.
bool CaptureEngine::writeSilence(AudioSource source, double seconds, std::uint64_t hostTime) {
    Track& t = track(source);
    const AudioFormat& silenceFormat = *t.lastFormat;
    const double rate = silenceFormat.sampleRate;
    // Counting in whole frames makes the blocks add up exactly: 1.02 s at 48 kHz is 48960 frames,
    // which blocks of 4800 would cover with ten full buffers and one of 960.
    const double total = std::round(seconds * rate);
    // At least one frame, or the loop below would never advance at a very low rate.
    const double block = std::max(1.0, std::floor(rate * silenceBlock));
    // A long lag is written as many small buffers rather than one the size of the whole lag.
    for (double written = 0; written < total;) {
        const double frames = std::min(block, total - written);
        auto silence = AudioChunk::silence(silenceFormat, hostTime + HostTime::ticks(written / rate), frames / rate);
        if (!silence)
            return true;
        // Each block starts at the end the previous one left, so the silence joins on without a
        // gap.
        if (!write(source, *silence, t.end.value_or(0)))
            return false;
        written += frames;
    }
    return true;
}

// The file comes first: a chunk that cannot be written moves neither the track's end nor the live
// stream. Silence passes through here too, so live consumers receive the same filled timeline as
// the file.
bool CaptureEngine::write(AudioSource source, const AudioChunk& chunk, double at) {
    Track& t = track(source);
    try {
        t.writer->write(*chunk.buffer);
    } catch (const std::exception& error) {
        writeFailure(source, error.what());
        return false;
    }
    const double end = at + chunk.duration();
    // The end follows the clock, not the frame count, so small jitter does not add up. A chunk of
    // 0.1 s accepted at 5.01 s after an end of 5.00 s gives 5.11 s. The maximum keeps a slight
    // overlap from moving the end back.
    t.end = t.end ? std::max(*t.end, end) : end;
    if (auto change = systemWatch_.note(source, *t.end)) {
        if (change->kind == SystemTrackWatch::Change::Kind::stalled)
            FileLog::write(format("engine: no system audio for %.1f s while the microphone records; the system "
                                  "track's last frame is at t=%.1f",
                                  change->forSeconds, change->at));
        else
            FileLog::write(format("engine: system audio back after %.1f s", change->after));
    }
    t.lastFormat = chunk.buffer->format();
    const double nowSeconds = clock_.seconds(now());
    // A live consumer that falls behind loses the rest of its stream rather than getting one with
    // a hole. Clearing the pointer ends further pushes, while the file recording goes on.
    if (t.live && t.live->push(chunk) == LiveAudioQueue::Push::dropped) {
        FileLog::write("live[" + name(source) + "]: input buffer overrun; ending continuous prefix");
        t.live->finish();
        t.live.reset();
    }
    // Each track limits its own level computation; the test below limits publishing for both
    // together, so one message carries the latest value of each.
    if (nowSeconds - t.lastLevelCalculation > levelInterval) {
        (source == AudioSource::microphone ? latestLevels_.microphone : latestLevels_.system) =
            AudioChunk::level(*chunk.buffer);
        t.lastLevelCalculation = nowSeconds;
    }
    if (nowSeconds - lastLevelsYield_ > levelInterval) {
        lastLevelsYield_ = nowSeconds;
        if (levels_)
            levels_->send(latestLevels_);
    }
    return true;
}

// Does not look at the lifecycle, so a write that fails while stop drains the queues is still
// reported; stop clears the handler after the pumps have ended.
void CaptureEngine::writeFailure(AudioSource source, const std::string& message) {
    Track& t = track(source);
    if (t.failed)
        return;
    t.failed = true;
    FileLog::write("writer[" + name(source) + "]: write failed — " + message);
    if (didReportFailure_)
        return;
    didReportFailure_ = true;
    report(Failure::write(source, message));
}

void CaptureEngine::timelineBreak(AudioSource source, double gap) {
    Track& t = track(source);
    if (t.failed)
        return;
    // This track takes no more audio from here on, as later chunks would sit at the wrong time in
    // its file. The other track keeps recording.
    t.failed = true;
    FileLog::write("engine: " + name(source) + " timeline gap of " + shortest(gap) + "s");
    if (didReportFailure_)
        return;
    didReportFailure_ = true;
    report(Failure::timelineDiscontinuity(source, gap));
}

void CaptureEngine::report(Failure failure) {
    if (!failureHandler_)
        return;
    // Callers hold mutex_, so the handler is run from the queue, where it can call engine methods
    // that lock it. It is copied into the task and so outlives the reset in stop.
    tasks_->async([handler = failureHandler_, failure = std::move(failure)] { handler(failure); });
}

// Reports without marking the track as failed: chunks already queued are still placed and written.
void CaptureEngine::microphoneFailed(const std::string& message) {
    std::lock_guard lock(mutex_);
    if ((lifecycle_ != Lifecycle::starting && lifecycle_ != Lifecycle::running) || didReportFailure_)
        return;
    didReportFailure_ = true;
    FileLog::write("mic: fatal capture failure — " + message);
    report(Failure::microphoneCaptureFailed(message));
}

void CaptureEngine::systemAudioFailed(const std::string& message) {
    std::lock_guard lock(mutex_);
    if ((lifecycle_ != Lifecycle::starting && lifecycle_ != Lifecycle::running) || didReportFailure_)
        return;
    didReportFailure_ = true;
    FileLog::write("tap: fatal capture failure — " + message);
    report(Failure::systemAudioCaptureFailed(message));
}

void CaptureEngine::microphoneChanged() {
    std::lock_guard lock(mutex_);
    if ((lifecycle_ != Lifecycle::starting && lifecycle_ != Lifecycle::running) || didReportFailure_ ||
        restartingMicrophone_)
        return;
    // Further change notices are ignored until this restart ends, so a burst of them starts one
    // thread. The thread keeps the waits between attempts off tasks_, which also delivers the
    // failure reports.
    restartingMicrophone_ = true;
    // A previous restart has cleared its flag, so all it has left is to return.
    if (restartTask_.joinable())
        restartTask_.join();
    restartTask_ = std::jthread(
        ThreadGuard::guarded("capture", [this](std::stop_token stop) { restartMicrophone(stop); }));
}

void CaptureEngine::restartMicrophone(std::stop_token stop) {
    std::optional<std::string> lastError;
    bool done = false;
    bool serverAway = false;
    // Waits without the lock and then checks the state again, since a stop or another failure may
    // have come in meanwhile. In that case done means the restart is no longer wanted, and no
    // failure is reported for it.
    const auto attempt = [&](std::chrono::milliseconds delay) {
        if (delay.count() > 0)
            options_.sleep(delay, stop);
        std::lock_guard lock(mutex_);
        if ((lifecycle_ != Lifecycle::starting && lifecycle_ != Lifecycle::running) || didReportFailure_) {
            done = true;
            return;
        }
        try {
            mic_->restartAfterInputChange();
            done = true;
        } catch (const platform::SoundServerError& error) {
            lastError = error.what();
            serverAway = error.code() == platform::SoundServerError::Code::unavailable;
        } catch (const std::exception& error) {
            lastError = error.what();
            // A different error after the server was away ends the longer wait below, since
            // waiting for the server would not cure it.
            serverAway = false;
        }
    };
    // Adds up the planned delays, not the time the attempts themselves take.
    std::chrono::milliseconds waited{0};
    for (std::chrono::milliseconds delay : MicrophoneCapture::restartDelays()) {
        attempt(delay);
        waited += delay;
        if (done)
            break;
    }
    // The sound server itself is away (it restarts): the microphone waits for it for as long as the time
    // it misses can still be kept as silence, as the system track does.
    constexpr std::chrono::milliseconds again{1000};
    const auto patience = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(MicrophoneCapture::longestFilledGap));
    // If 3 s have been waited and the patience were 10 s, this would make up to seven more
    // attempts, one second apart.
    while (!done && serverAway && waited + again <= patience && !stop.stop_requested()) {
        attempt(again);
        waited += again;
    }
    std::lock_guard lock(mutex_);
    if (!done) {
        didReportFailure_ = true;
        FileLog::write("mic: no usable input after it changed — " + lastError.value_or(""));
        report(Failure::microphoneConfigurationChanged());
    }
    // Has to stay the last step that needs mutex_: microphoneChanged joins this thread while
    // holding that lock once the flag is clear, so locking again after this would deadlock.
    restartingMicrophone_ = false;
}

// Returns null unless the engine is running, not yet paused and free of a reported failure;
// otherwise returns the channel that receives the audio captured during the pause.
std::shared_ptr<Channel<CaptureEngine::PausedAudio>> CaptureEngine::pause() {
    std::lock_guard lock(mutex_);
    if (lifecycle_ != Lifecycle::running || isPaused_ || didReportFailure_)
        return nullptr;
    isPaused_ = true;
    const std::uint64_t t = now();
    clock_.cuts->pause(t, pauseGap);
    paused_ = std::make_shared<Channel<PausedAudio>>(Channel<PausedAudio>::Buffering::newest, pausedBufferLimit);
    // The mark travels through the raw channel behind the chunks already queued, so each track
    // writes those before it adds the silence of the pause.
    for (Track* track : {&microphone_, &system_})
        if (track->raw)
            track->raw->send(Captured{Captured::Kind::pause, {}, t});
    // Paused audio never reaches write, so the meters would otherwise stay at their last values.
    latestLevels_ = {};
    if (levels_)
        levels_->send(latestLevels_);
    FileLog::write("engine: paused at t=" + shortest(clock_.seconds(t)));
    return paused_;
}

// Sends no mark to the tracks: the cut ends at this host time, and each track notices the return
// by its first chunk outside the cut.
void CaptureEngine::resume() {
    std::lock_guard lock(mutex_);
    if (lifecycle_ != Lifecycle::running || !isPaused_)
        return;
    clock_.cuts->resume(now());
    isPaused_ = false;
    if (paused_)
        paused_->finish();
    paused_.reset();
    FileLog::write("engine: resumed at t=" + shortest(clock_.seconds(now())));
}

std::optional<CaptureEngine::SessionResult> CaptureEngine::stop() {
    std::unique_lock lock(mutex_);
    // start may be inside the tap's start with the lock released. Changing the lifecycle makes it
    // throw when it locks again, and it then does the remaining cleanup, so there is no result to
    // return here.
    if (lifecycle_ == Lifecycle::starting) {
        lifecycle_ = Lifecycle::stopping;
        mic_->stop();
        return std::nullopt;
    }
    if (lifecycle_ != Lifecycle::running)
        return std::nullopt;
    lifecycle_ = Lifecycle::stopping;
    // Read before the drain, so the time spent joining threads does not enter the pause list made
    // from it below.
    const std::uint64_t t = now();

    // The sources stop before the raw channels close, so buffers delivered up to that moment still
    // get in.
    tap_->stop();
    mic_->stop();
    for (Track* track : {&microphone_, &system_}) {
        if (track->raw)
            track->raw->finish();
        track->raw.reset();
    }
    // Every buffer already captured is placed and written before the tracks are closed.
    std::jthread micPump = std::move(microphone_.pump);
    std::jthread systemPump = std::move(system_.pump);
    std::jthread restart = std::move(restartTask_);
    // Cuts a wait between restart attempts short, so the join below need not sit through the
    // delay.
    restart.request_stop();
    // The pumps and the restart thread need mutex_ to finish. The stopping lifecycle keeps start,
    // pause and a second stop out while it is free.
    lock.unlock();
    if (micPump.joinable())
        micPump.join();
    if (systemPump.joinable())
        systemPump.join();
    if (restart.joinable())
        restart.join();
    lock.lock();
    failureHandler_ = nullptr;
    finishCheckpoints(lock);

    for (Track* track : {&microphone_, &system_}) {
        if (track->live)
            track->live->finish();
        track->live.reset();
        track->resuming = false;
        track->lastCut.reset();
    }
    if (levels_)
        levels_->finish();
    levels_.reset();
    isPaused_ = false;
    if (paused_)
        paused_->finish();
    paused_.reset();

    if (!microphone_.writer || !system_.writer) {
        microphone_.writer.reset();
        system_.writer.reset();
        lifecycle_ = Lifecycle::idle;
        return std::nullopt;
    }
    // Taken before the track starts are reset further down, as both offsets and origin are derived
    // from them.
    const auto [microphoneOffset, systemOffset] = trackOffsetsLocked();
    const std::optional<double> origin = originLocked();
    SessionResult result{microphone_.writer->finish(), system_.writer->finish(), clock_, microphoneOffset,
                         systemOffset, origin.value_or(0), {}};
    for (AudioSource source : allAudioSources) {
        const Track& track = this->track(source);
        const auto& summary = source == AudioSource::microphone ? result.microphone : result.system;
        if (!track.start || !track.end || summary.totalFrames <= 0 || summary.sampleRate <= 0)
            continue;
        const double written = summary.totalFrames / summary.sampleRate;
        // The difference is the jitter that the continuity test let through: 60.000 s by the clock
        // against 59.990 s of frames logs +10.0 ms.
        const double byClock = *track.end - *track.start;
        FileLog::write(format("engine: %s frames %.3f s, by the clock %.3f s (%+.1f ms)", name(source).c_str(), written,
                              byClock, (byClock - written) * 1000));
    }
    for (Meeting::Pause pause : clock_.pauses(t)) {
        // Moves the pause from the session clock to the start of the recording: with the origin at
        // 0.4 s, a pause at 10.0 s is given as 9.6 s. One before the first audio becomes 0.
        pause.at = std::max(0.0, pause.at - origin.value_or(0));
        result.pauses.push_back(pause);
    }
    for (Track* track : {&microphone_, &system_}) {
        track->writer.reset();
        track->start.reset();
        track->end.reset();
    }
    lifecycle_ = Lifecycle::idle;
    return result;
}

SessionClock CaptureEngine::clock() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

bool CaptureEngine::isPaused() const {
    std::lock_guard lock(mutex_);
    return isPaused_;
}

CaptureEngine::Lifecycle CaptureEngine::lifecycle() const {
    std::lock_guard lock(mutex_);
    return lifecycle_;
}

// The earlier of the two track starts, or the single one known so far. The caller must hold
// mutex_; origin() is the variant that locks it.
std::optional<double> CaptureEngine::originLocked() const {
    if (microphone_.start && system_.start)
        return std::min(*microphone_.start, *system_.start);
    return microphone_.start ? microphone_.start : system_.start;
}

// With the microphone starting at 0.25 s and the system audio at 0.40 s, the offsets are 0 and
// 0.15 s. A track without audio gets 0.
std::pair<double, double> CaptureEngine::trackOffsetsLocked() const {
    const double origin = originLocked().value_or(0);
    auto offset = [origin](const std::optional<double>& start) { return start ? std::max(0.0, *start - origin) : 0.0; };
    return {offset(microphone_.start), offset(system_.start)};
}

std::optional<double> CaptureEngine::origin() const {
    std::lock_guard lock(mutex_);
    return originLocked();
}

std::optional<double> CaptureEngine::trackStart(AudioSource source) const {
    std::lock_guard lock(mutex_);
    const auto& start = track(source).start;
    if (!start)
        return std::nullopt;
    return std::max(0.0, *start - originLocked().value_or(0));
}

double CaptureEngine::sessionSeconds(std::uint64_t hostTime) const {
    std::lock_guard lock(mutex_);
    const double seconds = clock_.seconds(hostTime);
    // Without a first chunk the time serves as its own origin, which gives 0; times before the
    // origin are raised to 0 as well.
    return std::max(0.0, seconds - originLocked().value_or(seconds));
}

std::vector<Meeting::Pause> CaptureEngine::pauses() const {
    std::lock_guard lock(mutex_);
    // Reads the time under the lock, so pause or resume cannot change the cuts between that
    // reading and the list.
    std::vector<Meeting::Pause> result = clock_.pauses(now());
    const double origin = originLocked().value_or(0);
    for (Meeting::Pause& pause : result)
        pause.at = std::max(0.0, pause.at - origin);
    return result;
}

} // namespace corvanel
