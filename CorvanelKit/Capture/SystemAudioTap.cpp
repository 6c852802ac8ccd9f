/*
 * Records what the machine plays by capturing the monitor of the default output. Starts, stops,
 * server events and restarts run on a control queue, audio cycles on an IO queue: the server's
 * callback copies each cycle and queues it for the IO state. Failures reported by that state and
 * events from the server come back to the control queue, which tears the stream down and sets it
 * up again with the callbacks kept from the first start. Control code waits for the IO queue, but
 * the IO side only posts to control; a blocking call in that direction could deadlock.
 */
#include "CorvanelKit/Capture/SystemAudioTap.h"

#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Capture/CaptureQueues.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <vector>

namespace corvanel {

using platform::AudioFormat;
using platform::CaptureBuffer;
using platform::CaptureDevice;
using platform::CaptureTime;
using platform::SoundServer;
using platform::SoundServerError;

namespace {

long long millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A missing server or output passes on as the server's own error, for the start road to word.
SystemAudioTap::TapError tapError(const SoundServerError& error) {
    if (error.code() == SoundServerError::Code::unavailable || error.code() == SoundServerError::Code::noDevice)
        throw error;
    if (error.code() == SoundServerError::Code::accessDenied)
        return SystemAudioTap::TapError::permissionDenied();
    return SystemAudioTap::TapError::osStatus(error.operation(), error.status());
}

// One cycle copied off the server's thread, since its buffers are valid only during the call.
struct CopiedCycle {
    // One block for each buffer of the cycle, matched by index with the channel counts.
    std::vector<std::vector<std::byte>> blocks;
    std::vector<std::uint32_t> channels;
    CaptureTime time;
};

} // namespace

SystemAudioTap::TapError SystemAudioTap::TapError::osStatus(std::string operation, int status) {
    return TapError(Code::osStatus, "Sound server error during " + operation + ": " + std::to_string(status),
                    operation, status);
}

SystemAudioTap::TapError SystemAudioTap::TapError::permissionDenied() {
    return TapError(Code::permissionDenied, "System audio recording permission was denied. Allow Corvanel to record "
                                            "audio in Settings → Sound, then try again.");
}

SystemAudioTap::TapError SystemAudioTap::TapError::invalidFormat() {
    return TapError(Code::invalidFormat, "Could not read the system audio format.");
}

SystemAudioTap::TapError SystemAudioTap::TapError::ownProcessUnavailable() {
    return TapError(Code::ownProcessUnavailable,
                    "Corvanel could not exclude its own playback from system audio capture.");
}

SystemAudioTap::SystemAudioTap(std::shared_ptr<SoundServer> server)
    : server_(std::move(server)), ioQueue_(CaptureQueues::make(CaptureQueues::Role::systemTapIO)),
      queue_(CaptureQueues::make(CaptureQueues::Role::systemTap)) {}

SystemAudioTap::~SystemAudioTap() { stop(); }

std::optional<AudioFormat> SystemAudioTap::format() const {
    // The format has its own lock, so reading it does not wait for a restart in progress on the
    // control queue. A stop leaves the last format in place.
    std::lock_guard lock(formatMutex_);
    return format_;
}

void SystemAudioTap::start(OnChunk onChunk, OnFailure onFailure) {
    queue_->sync([&] { setup(std::nullopt, std::move(onChunk), std::move(onFailure)); });
}

void SystemAudioTap::stop() {
    queue_->sync([&] {
        // Replacing the thread asks it to stop and joins it. That cannot block on this queue,
        // because the watch only posts here and never waits. Clearing the running state next makes
        // restarts, events and timeouts that are already queued return without effect.
        lossWatch_ = {};
        running_.reset();
        if (serviceListener_) {
            server_->removeListener(*serviceListener_);
            serviceListener_.reset();
        }
        tearDown();
    });
}

void SystemAudioTap::setup(const std::optional<TapRecovery::Cause>& cause, OnChunk onChunk, OnFailure onFailure) {
    // With a stream open, a second start changes nothing, not even the callbacks. A restart gets
    // past this because it tears the stream down first.
    if (stream_)
        return;
    const auto requested = std::chrono::steady_clock::now();

    // The monitor of the default output carries everything the machine plays.
    platform::CaptureDeviceInfo device;
    try {
        device = server_->device(CaptureDevice::systemOutput);
    } catch (const SoundServerError& error) {
        tearDown();
        throw tapError(error);
    }
    FileLog::write("tap: recording " + device.name + ", the monitor of the default output");
    const AudioFormat tapFormat = device.format;
    if (!tapFormat.isUsableFloat()) {
        tearDown();
        throw TapError::invalidFormat();
    }

    // Several interleaved channels are announced as separate blocks at the same rate; a mono or
    // already separate format is kept as it is.
    AudioFormat wrap = tapFormat;
    if (wrap.channelCount > 1 && wrap.interleaved)
        wrap = AudioFormat::float32(wrap.sampleRate, wrap.channelCount, false);
    FileLog::write("tap: formats tap=" + tapFormat.rateAndChannels() + " wrap=" + wrap.rateAndChannels() +
                   " interleaved=" + (wrap.interleaved ? "true" : "false"));

    // A local, despite its underscore: the IO state's number for this set-up. The failure callback
    // below carries it, so that restart() can drop a report from a set-up that is no longer
    // current.
    int device_ = 0;
    if (!cause) {
        {
            std::lock_guard lock(formatMutex_);
            format_ = wrap;
        }
        ioQueue_->sync([&] {
            ioState_.resetForStart();
            device_ = ioState_.device();
        });
    } else {
        // A restart continues the same track, whose format was fixed at the first start. A device
        // that returns at 44100 Hz after a start at 48000 Hz is therefore refused, and restart()
        // reports the failure to the owner.
        if (!running_ || !platform::formatsMatch(running_->format, wrap)) {
            if (running_)
                FileLog::write("tap: came back at " + wrap.rateAndChannels() + ", not the track's " +
                               running_->format.rateAndChannels());
            tearDown();
            throw TapError::invalidFormat();
        }
        ioQueue_->sync([&] {
            ioState_.setRestartCause(*cause);
            ioState_.resetForDevice();
            device_ = ioState_.device();
        });
    }

    OnChunk chunkHandler = cause ? running_->onChunk : onChunk;
    OnFailure failureHandler = cause ? running_->onFailure : onFailure;
    // Format and callbacks are in place before the capture starts below, so the first cycle
    // already finds them.
    ioQueue_->sync([&] {
        ioState_.setFormat(wrap);
        ioState_.setCallbacks(chunkHandler, failureHandler, [this, device_](const std::string& message) {
            // Called on the IO queue; the restart itself runs on the control queue.
            queue_->async([this, device_, message] { restart(TapRecovery::Cause::failure(message), device_, false); });
        });
    });

    platform::CaptureHandlers handlers;
    handlers.onCycle = [this](std::span<const CaptureBuffer> buffers, const CaptureTime& time) {
        auto cycle = std::make_shared<CopiedCycle>();
        cycle->time = time;
        for (const CaptureBuffer& buffer : buffers) {
            const auto* bytes = static_cast<const std::byte*>(buffer.data);
            // A buffer without data becomes an empty block, which keeps the blocks and channel
            // counts in step.
            cycle->blocks.emplace_back(bytes, bytes + (buffer.data ? buffer.byteSize : 0));
            cycle->channels.push_back(buffer.channelCount);
        }
        ioQueue_->async([this, cycle] {
            // These entries only point into the copied cycle; the task's shared pointer keeps it
            // alive until receive() returns.
            std::vector<CaptureBuffer> list;
            for (std::size_t i = 0; i < cycle->blocks.size(); ++i)
                list.push_back({cycle->channels[i], cycle->blocks[i].data(),
                                static_cast<std::uint32_t>(cycle->blocks[i].size())});
            ioState_.receive(list, cycle->time);
        });
    };
    handlers.onEnded = [this](bool serverLost) {
        // A lost server is followed through its own notice; a device that went away is a change of device.
        if (!serverLost)
            queue_->async([this] {
                // A stop may have run between the notice and this task.
                if (!running_)
                    return;
                FileLog::write("tap: the output device went away; starting the tap again");
                restart(TapRecovery::Cause::serviceRestarted(), std::nullopt, true);
            });
    };

    try {
        stream_ = server_->startCapture(device, framesPerCycle, std::move(handlers));
    } catch (const SoundServerError& error) {
        tearDown();
        throw tapError(error);
    }
    deviceName_ = device.name;
    FileLog::write("tap: device started " + std::to_string(millisecondsSince(requested)) + " ms after the request");

    if (!cause) {
        // Set only once the capture has started, so a failed first start leaves nothing for a
        // restart to revive. Restarts skip this block and keep the original callbacks, format and
        // listener.
        running_ = Running{onChunk, onFailure, wrap};
        if (!serviceListener_)
            serviceListener_ = server_->addListener([this](SoundServer::Event event) {
                // Only queued here, so that events take their turn with starts, stops and
                // restarts.
                queue_->async([this, event] { serverEvent(event); });
            });
    }
}

void SystemAudioTap::restart(TapRecovery::Cause cause, std::optional<int> device, bool force) {
    int current = 0;
    bool ended = false;
    ioQueue_->sync([&] {
        current = ioState_.device();
        ended = ioState_.hasEnded();
    });
    // An unforced request must name the current set-up: a report carrying 3 is dropped when the
    // current number is 4. Forced requests, from server events, skip that comparison but still do
    // nothing once the recorder is stopped or its track has ended.
    if (!running_ || ended || (!force && device != current))
        return;
    const auto asked = std::chrono::steady_clock::now();
    // Must come before setup(), which returns at once while a stream exists.
    tearDown();
    try {
        setup(cause, running_->onChunk, running_->onFailure);
        FileLog::write("tap: started again " + std::to_string(millisecondsSince(asked)) + " ms after it was asked");
    } catch (const std::exception& error) {
        // The running state is kept, so when the server later announces a restart, serverEvent()
        // can still try again.
        FileLog::write(std::string("tap: couldn't start again — ") + error.what());
        // Whatever the cause, the other side is no longer recorded, and the owner must know.
        if (running_ && running_->onFailure)
            running_->onFailure(cause.kind == TapRecovery::Cause::Kind::failure ? cause.message
                                                                                : TapIOState::serverGone);
    }
}

void SystemAudioTap::serverEvent(SoundServer::Event event) {
    if (!running_)
        return;
    switch (event) {
    case SoundServer::Event::restarted:
        // The server is back, so the countdown to ending the track is called off before the new
        // set-up.
        lossWatch_ = {};
        FileLog::write("tap: the sound server restarted; starting the tap again");
        restart(TapRecovery::Cause::serviceRestarted(), std::nullopt, true);
        break;
    case SoundServer::Event::defaultOutputChanged:
        // Without a stream there is nothing to move to the new output; the server's restart event
        // is what brings the tap back.
        if (!stream_)
            break;
        FileLog::write("tap: the default output changed; starting the tap again");
        restart(TapRecovery::Cause::serviceRestarted(), std::nullopt, true);
        break;
    case SoundServer::Event::lost:
        FileLog::write("tap: lost the sound server; waiting for it to come back");
        // A repeated loss replaces the earlier watch, so the time away is counted from the latest
        // one.
        lossWatch_ = std::jthread(ThreadGuard::guarded("capture", [this](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            const auto away = std::chrono::duration<double>(TapIOState::longestFilledGap);
            // Used as a sleep that a stop can interrupt: nothing notifies it and the predicate is
            // always false, so wait_for() returns false either way. The stop check is what tells a
            // full wait from a cancelled one.
            if (!wake.wait_for(lock, stop, away, [] { return false; }) && !stop.stop_requested())
                queue_->async([this] { serverAwayTooLong(); });
        }));
        break;
    case SoundServer::Event::defaultInputChanged:
        break;
    }
}

void SystemAudioTap::serverAwayTooLong() {
    // The server may have come back while this task was queued; a running stream means the track
    // goes on.
    if (!running_ || (stream_ && stream_->isRunning()))
        return;
    // Reading the old state and ending the track happen in one IO task, so no cycle falls between
    // them, and a track that had already ended is not reported again.
    bool ended = ioQueue_->sync([this] {
        const bool was = ioState_.hasEnded();
        ioState_.endTrack();
        return was;
    });
    if (ended)
        return;
    FileLog::write("tap: the sound server has been away too long to fill with silence; the system track ends there");
    if (running_->onFailure)
        running_->onFailure(TapIOState::serverGone);
}

// Ends the current stream but leaves the running state and the listener, which only stop() clears,
// so a restart can follow. It also runs on failed set-ups that have no stream; the IO state is
// still finished then, but no summary is logged.
void SystemAudioTap::tearDown() {
    bool stopped = false;
    if (stream_) {
        // The stream stops before the IO state is finished, so that the wait below comes after the
        // last cycle it queued.
        stream_->stop();
        stream_.reset();
        stopped = true;
    }
    // Drains the cycles already queued, hands out the pending batch and takes the callbacks out, so that
    // nothing is delivered afterwards.
    IOState::Finished finished = ioQueue_->sync([this] { return ioState_.finish(); });
    if (stopped)
        FileLog::write("tap: stopped — callbacks=" + std::to_string(finished.callbacks) +
                       " delivered=" + std::to_string(finished.delivered) + " chunks=" + std::to_string(finished.handed) +
                       " wrapFailures=" + std::to_string(finished.wrapFailures) +
                       " zeroFrames=" + std::to_string(finished.zeroFrames) + "; its sample clock skipped " +
                       finished.skipSummary);
    deviceName_.clear();
}

} // namespace corvanel
