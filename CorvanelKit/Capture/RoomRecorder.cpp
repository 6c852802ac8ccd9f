/*
 * Records a microphone or an audio file into segments in a folder and feeds the same audio to live
 * captions and a level meter. The input's thread queues buffers on raw_, and the pump thread takes
 * them off in order, saves them and passes on what was saved. Pauses travel through the same queue
 * as markers, so a cut falls between the right two buffers. operations_ admits one control call at
 * a time, while mutex_ guards the state shared with the pump and with tasks_, the serial queue for
 * failure reports and microphone restarts.
 */
#include "CorvanelKit/Capture/RoomRecorder.h"

#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Capture/MicrophoneCapture.h"
#include "Platform/Audio/HostTime.h"

#include <algorithm>
#include <condition_variable>

namespace corvanel {

using platform::AudioFormat;
using platform::AudioFileReader;
using platform::HostTime;
using platform::PcmBuffer;

namespace {

// Passes each call straight to a MicrophoneCapture, which needs start, restart and stop to come
// one at a time; the recorder keeps that rule by calling them with mutex_ held.
class CapturedMicrophone final : public RoomRecorder::Microphone {
public:
    explicit CapturedMicrophone(std::shared_ptr<platform::SoundServer> server) : mic_(std::move(server)) {}
    void start(std::optional<AudioFormat> format, RoomRecorder::OnChunk onChunk, std::function<void()> onChange,
               std::function<void(const std::string&)> onFailure) override {
        mic_.start(format, std::move(onChunk), std::move(onChange), std::move(onFailure));
    }
    std::optional<AudioFormat> format() const override { return mic_.format(); }
    bool restartAfterInputChange() override { return mic_.restartAfterInputChange(); }
    void stop() override { mic_.stop(); }

private:
    MicrophoneCapture mic_;
};

// The predicate is never true, so a spurious wake-up goes back to waiting and only the delay or a
// stop request ends the sleep.
void sleepUnlessStopped(std::chrono::nanoseconds delay, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, delay, [] { return false; });
}

RoomRecorder::Options completedRecorderOptions(RoomRecorder::Options options) {
    if (!options.now)
        options.now = [] { return HostTime::now(); };
    if (!options.date)
        options.date = [] { return Date::now(); };
    if (!options.sleep)
        options.sleep = sleepUnlessStopped;
    if (!options.segmentOpener)
        options.segmentOpener = SegmentedAudioWriter::openCafSegment;
    return options;
}

// How a file's frames are handed on: 32-bit float, one block per channel, at the file's own rate.
AudioFormat processingFormat(const AudioFileReader& file) {
    return AudioFormat::float32(file.info().sampleRate, std::uint32_t(file.info().channels), false);
}

} // namespace

std::unique_ptr<RoomRecorder::Microphone> RoomRecorder::microphone(std::shared_ptr<platform::SoundServer> server) {
    return std::make_unique<CapturedMicrophone>(std::move(server));
}

RoomRecorder::RoomRecorder(Input input, std::shared_ptr<platform::SoundServer> server)
    : RoomRecorder(std::move(input), microphone(std::move(server)), Options{}) {}

RoomRecorder::RoomRecorder(Input input, std::unique_ptr<Microphone> microphone, Options options)
    : input_(std::move(input)), mic_(std::move(microphone)), options_(completedRecorderOptions(std::move(options))),
      tasks_(std::make_unique<SerialQueue>("room recorder")) {}

RoomRecorder::~RoomRecorder() {
    stop();
    closing_.request_stop();
    {
        // stop returns early when nothing is recording, so the microphone is stopped here in any
        // case. The lock keeps this apart from a restart still running on tasks_, whose waits
        // closing_ has just cut short.
        std::lock_guard lock(mutex_);
        mic_->stop();
    }
    // The queued reports and restarts run now, while everything they touch exists.
    tasks_.reset();
}

bool RoomRecorder::isRunning() const {
    std::lock_guard lock(mutex_);
    return isRunning_;
}

RoomRecorder::Started RoomRecorder::start(const std::filesystem::path& folder, FailureHandler onFailure) {
    // The lock order is operations_ before mutex_; the pump and the queued tasks take mutex_
    // alone.
    std::lock_guard operations(operations_);
    std::lock_guard lock(mutex_);
    if (isRunning_)
        throw RecorderError();
    onFailure_ = std::move(onFailure);
    didFail_ = false;
    isHeld_ = false;
    cuts_.clear();
    raw_ = std::make_shared<Raw>(Raw::Buffering::oldest, rawBufferLimit);
    live_ = std::make_shared<LiveAudioQueue>(liveLimit);
    levels_ = std::make_shared<Channel<float>>(Channel<float>::Buffering::newest, 1);
    // While this is empty the microphone starts at its input's own rate. Once it is set below, a
    // later resumeInput asks for the same format again, so the track keeps one format.
    format_.reset();
    try {
        // The input starts before the writer because a microphone's format is known only then;
        // what it hears before the pump exists waits in raw_.
        startInput();
        format_ = inputFormat();
        if (!format_)
            throw MicrophoneCapture::MicError(MicrophoneCapture::MicError::Code::noUsableInput);
        writer_ = std::make_shared<SegmentedAudioWriter>(folder, *format_, segmentDuration, options_.segmentOpener);
    } catch (...) {
        stopInput();
        raw_->finish();
        raw_.reset();
        live_->finish();
        live_.reset();
        levels_->finish();
        levels_.reset();
        throw;
    }
    isRunning_ = true;
    pump_ =
        std::jthread(ThreadGuard::guarded("capture", [this, raw = raw_, format = *format_, writer = writer_,
                                                      live = live_] { runPump(raw, format, writer, live); }));
    releaseInput();
    return Started{live_->stream(), levels_};
}

std::optional<RoomRecorder::Stopped> RoomRecorder::stop() {
    std::lock_guard operations(operations_);
    std::unique_lock lock(mutex_);
    if (!isRunning_)
        return std::nullopt;
    isRunning_ = false;
    // Taken before the queue is emptied, so the time spent saving does not lengthen a cut that is
    // still open.
    const Date stoppedAt = options_.date();
    stopInput();
    if (raw_) {
        raw_->finish();
        raw_.reset();
    }
    // Everything already queued is written; the pump needs the lock for the cuts and the levels meanwhile.
    std::jthread pump = std::move(pump_);
    // A queued restart may get the lock now, but it finds isCapturing_ cleared and returns;
    // operations_ still keeps out a new start.
    lock.unlock();
    if (pump.joinable())
        pump.join();
    lock.lock();
    if (live_) {
        live_->finish();
        live_.reset();
    }
    if (levels_) {
        levels_->finish();
        levels_.reset();
    }
    if (!writer_)
        return std::nullopt;
    Stopped stopped{writer_->finish(), {}};
    writer_.reset();
    for (const Cut& cut : cuts_) {
        // A cut the pump never reached is no place in the track.
        if (!cut.at)
            continue;
        // A cut still open ends at the stop. Dates can run backwards when the clock is set, so a
        // length of -5 s becomes 0.
        const double length = cut.ended.value_or(stoppedAt).timeIntervalSince(cut.began);
        stopped.pauses.push_back({*cut.at, std::max(length, 0.0)});
    }
    return stopped;
}

void RoomRecorder::pause() {
    std::lock_guard operations(operations_);
    std::lock_guard lock(mutex_);
    if (!isRunning_ || isHeld_)
        return;
    isHeld_ = true;
    // With the input let go of, a cut is open already.
    if (isCapturing_)
        markCut(true);
}

void RoomRecorder::resume() {
    std::lock_guard operations(operations_);
    std::lock_guard lock(mutex_);
    if (!isRunning_ || !isHeld_)
        return;
    isHeld_ = false;
    markCut(false);
}

void RoomRecorder::suspendInput() {
    std::lock_guard operations(operations_);
    std::lock_guard lock(mutex_);
    if (!isRunning_ || !isCapturing_)
        return;
    // A held recording has an open cut already, and a second one would count the same time twice.
    const bool opening = !isHeld_;
    // Stopping comes before the marker, so all audio of this input is queued ahead of the cut.
    stopInput();
    markCut(opening);
}

void RoomRecorder::resumeInput() {
    std::lock_guard operations(operations_);
    std::lock_guard lock(mutex_);
    if (!isRunning_ || isCapturing_)
        return;
    startInput();
    // While the user's pause lasts, its cut stays open.
    markCut(false);
    releaseInput();
}

void RoomRecorder::releaseInput() {
    if (playerGo_)
        playerGo_->send(true);
    playerGo_.reset();
}

void RoomRecorder::startInput() {
    if (input_.kind == Input::Kind::microphone) {
        // These callbacks come on the sound server's thread and must not call back into the
        // capture, so a change or a failure is only queued on tasks_.
        mic_->start(
            format_, [this, raw = raw_](std::shared_ptr<PcmBuffer> buffer, std::uint64_t hostTime) {
                take(raw, Heard{Heard::Kind::audio, {std::move(buffer), hostTime}, 0});
            },
            [this] { tasks_->async([this] { restartMicrophone(); }); },
            [this](const std::string& message) { tasks_->async([this, message] { failMicrophone(message); }); });
    } else {
        auto file = AudioFileReader::open(input_.url);
        playerGo_ = std::make_shared<Channel<bool>>();
        player_ = std::jthread(ThreadGuard::guarded(
            "capture", [this, file = std::move(file), raw = raw_, go = playerGo_](
                           std::stop_token stop) mutable { readFile(stop, std::move(file), raw, go); }));
    }
    isCapturing_ = true;
}

void RoomRecorder::stopInput() {
    if (!isCapturing_)
        return;
    // Callers hold mutex_, and joining under it works because readFile never takes that lock; if
    // it did, the join could wait forever.
    if (player_.joinable()) {
        player_.request_stop();
        player_.join();
    }
    player_ = {};
    mic_->stop();
    isCapturing_ = false;
}

std::optional<AudioFormat> RoomRecorder::inputFormat() const {
    if (input_.kind == Input::Kind::microphone)
        return mic_->format();
    try {
        return processingFormat(*AudioFileReader::open(input_.url));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void RoomRecorder::readFile(std::stop_token stop, std::unique_ptr<AudioFileReader> file, std::shared_ptr<Raw> raw,
                            std::shared_ptr<Channel<bool>> go) {
    // The first frames wait until the operation that started the reader has marked where audio is kept
    // again, or the pump would drop them as part of the cut.
    if (!go->receive(stop))
        return;
    const AudioFormat format = processingFormat(*file);
    const std::uint32_t channels = format.channelCount;
    std::vector<float> interleaved(std::size_t(fileFramesPerRead) * channels);
    while (!stop.stop_requested()) {
        std::shared_ptr<PcmBuffer> buffer;
        std::size_t frames = 0;
        try {
            buffer = std::make_shared<PcmBuffer>(format, fileFramesPerRead);
            frames = file->readFloat(interleaved.data(), fileFramesPerRead);
        } catch (const std::exception&) {
            return;
        }
        // The end of the file: the recording stays open, with nothing more to hear.
        if (frames == 0)
            return;
        buffer->setFrameLength(std::uint32_t(frames));
        // Frames are read interleaved and leave as one block per channel: in stereo, frame 3 of
        // channel 1 comes from index 3 * 2 + 1 = 7.
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            float* into = buffer->channelData(channel);
            for (std::size_t frame = 0; frame < frames; ++frame)
                into[frame] = interleaved[frame * channels + channel];
        }
        take(raw, Heard{Heard::Kind::audio, {buffer, options_.now()}, 0});
        // Waiting as long as the frames last paces the file like live input: 4800 frames at 48000
        // Hz and speed 2 wait 0.05 s. The ticks are passed on as nanoseconds, so one tick has to
        // be one nanosecond.
        const double seconds = double(frames) / format.sampleRate / input_.speed;
        options_.sleep(std::chrono::nanoseconds(HostTime::ticks(seconds)), stop);
    }
}

void RoomRecorder::take(const std::shared_ptr<Raw>& raw, Heard heard) {
    // Never waits: when saving has fallen this far behind, the track ends rather than the input blocking.
    if (raw->send(std::move(heard)) != Raw::Sent::dropped)
        return;
    // Finishing lets the pump save what is queued and then end. The failure goes through tasks_
    // because it stops the input, and this is the input's own thread, which cannot join itself.
    raw->finish();
    tasks_->async([this] { noteSavingBehind(); });
}

// Makes one cut of a pause and a suspended input that overlap. In the order pause, suspendInput,
// resume, resumeInput, the first call opens the cut, the second passes false because the recording
// is held, the third finds no input running and leaves it open, and the last closes it. Callers
// update isHeld_ and isCapturing_ first, since the choice rests on the new values.
void RoomRecorder::markCut(bool opening) {
    if (isRunning_ && isCapturing_) {
        if (opening != isHeld_)
            return;
        if (opening) {
            openCut();
            return;
        }
        if (!cuts_.empty() && !cuts_.back().ended)
            cuts_.back().ended = options_.date();
        if (raw_)
            raw_->send(Heard{Heard::Kind::kept, {}, 0});
        return;
    }
    if (opening)
        openCut();
}

// The place in the track stays empty until the pump reaches the marker. The marker carries an
// index because the vector may move its elements when it grows.
void RoomRecorder::openCut() {
    cuts_.push_back({std::nullopt, options_.date(), std::nullopt});
    if (raw_)
        raw_->send(Heard{Heard::Kind::cut, {}, cuts_.size() - 1});
}

void RoomRecorder::runPump(std::shared_ptr<Raw> raw, AudioFormat format, std::shared_ptr<SegmentedAudioWriter> writer,
                           std::shared_ptr<LiveAudioQueue> live) {
    // Seconds of track written so far, silence included, which is the position a cut gets: with 12
    // s saved, the cut is placed at 12 and its silence follows.
    double written = 0;
    bool keeping = true;
    while (auto heard = raw->receive()) {
        switch (heard->kind) {
        case Heard::Kind::audio:
            if (keeping && !writeBuffer(heard->chunk, *writer, *live, written))
                return;
            break;
        case Heard::Kind::cut: {
            {
                std::lock_guard lock(mutex_);
                if (heard->cut < cuts_.size())
                    cuts_[heard->cut].at = written;
            }
            // Before the first audio a cut leaves nothing in the track.
            if (written > 0)
                if (auto silence = AudioChunk::silence(format, options_.now(), cutSilence))
                    if (!writeBuffer(*silence, *writer, *live, written))
                        return;
            keeping = false;
            break;
        }
        case Heard::Kind::kept:
            keeping = true;
            break;
        }
    }
}

// Answers false when saving failed, which ends the pump. Saving comes first, so only saved audio
// reaches the captions, the level and the length.
bool RoomRecorder::writeBuffer(const AudioChunk& chunk, SegmentedAudioWriter& writer, LiveAudioQueue& live,
                               double& written) {
    try {
        writer.write(*chunk.buffer);
    } catch (const std::exception& error) {
        // What is still queued is not written: the track ends with the last buffer saved.
        std::lock_guard lock(mutex_);
        fail({Failure::Kind::write, error.what()});
        return false;
    }
    if (live.push(chunk) == LiveAudioQueue::Push::dropped) {
        live.finish();
        FileLog::write("room: live captions fell too far behind; they end here, and the recording goes on");
    }
    {
        std::lock_guard lock(mutex_);
        sendLevel(*chunk.buffer, chunk.hostTime);
    }
    written += chunk.duration();
    return true;
}

// Needs mutex_ held. The difference is unsigned, so a host time before lastLevel_ wraps to a huge
// number and sends a level at once.
void RoomRecorder::sendLevel(const PcmBuffer& buffer, std::uint64_t hostTime) {
    static const std::uint64_t interval = HostTime::ticks(levelInterval);
    if (hostTime - lastLevel_ <= interval)
        return;
    lastLevel_ = hostTime;
    if (levels_)
        levels_->send(AudioChunk::level(buffer));
}

// Needs mutex_ held. Only the first failure of a recording is told, as didFail_ is cleared by the
// next start. isRunning_ stays true, so a later stop still finishes the writer and returns what
// was saved.
void RoomRecorder::fail(Failure failure) {
    if (didFail_)
        return;
    didFail_ = true;
    stopInput();
    // Queued so that the handler runs without mutex_, on a copy that a later start cannot replace.
    tasks_->async([handler = onFailure_, failure = std::move(failure)] {
        if (handler)
            handler(failure);
    });
}

void RoomRecorder::noteSavingBehind() {
    FileLog::write("room: saving fell too far behind; the track ends at the last chunk saved");
    std::lock_guard lock(mutex_);
    fail({Failure::Kind::bufferOverflow, {}});
}

void RoomRecorder::failMicrophone(const std::string& message) {
    std::lock_guard lock(mutex_);
    fail({Failure::Kind::microphone, message});
}

// Runs on tasks_ and tries after each delay until one restart does not throw. mutex_ is held for
// each attempt but not during the waits, so stop and pause can get in between.
void RoomRecorder::restartMicrophone() {
    {
        std::lock_guard lock(mutex_);
        if (!isCapturing_ || didFail_ || isRestarting_)
            return;
        isRestarting_ = true;
    }
    bool everyAttemptFailed = false;
    for (const auto delay : MicrophoneCapture::restartDelays()) {
        if (delay.count() > 0)
            options_.sleep(delay, closing_.get_token());
        std::lock_guard lock(mutex_);
        if (!isCapturing_ || didFail_) {
            // The input was stopped or has failed during the wait, so earlier failed attempts are
            // no longer reported.
            everyAttemptFailed = false;
            break;
        }
        try {
            // A false answer means there was nothing to do, and it ends the attempts just as a
            // successful restart does.
            mic_->restartAfterInputChange();
            everyAttemptFailed = false;
            break;
        } catch (const std::exception&) {
            everyAttemptFailed = true;
        }
    }
    std::lock_guard lock(mutex_);
    if (everyAttemptFailed)
        fail({Failure::Kind::inputChanged, {}});
    isRestarting_ = false;
}

} // namespace corvanel
