#include "Platform/Audio/HostTime.h"
#include "Platform/Audio/PulseSoundServer.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <optional>

namespace corvanel::platform {

namespace {

constexpr pa_usec_t retryInterval = 250 * PA_USEC_PER_MSEC;
constexpr auto readyTimeout = std::chrono::seconds(3);
// A measured start time further than this from the one counted along the sample clock means the clock
// really jumped; smaller differences are timing noise and are left out, so host times run on smoothly.
constexpr double reanchorSeconds = 0.020;

SoundServerError::Code codeOf(int error) {
    switch (error) {
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY:
        return SoundServerError::Code::accessDenied;
    case PA_ERR_NOENTITY:
        return SoundServerError::Code::noDevice;
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_BADSTATE:
        return SoundServerError::Code::unavailable;
    default:
        return SoundServerError::Code::failed;
    }
}

// One threaded mainloop and its context, owned here. Every blocking query takes the same steps: wait
// until the context is ready, lock the loop, start the operation, wait until its callback says it is done
// (every callback wakes the waiter, on errors and at the end of a list too), unlock.
class PulseConnection final : public PulseSoundServer::Connection {
public:
    PulseConnection(std::string server, std::string applicationName);

    CaptureDeviceInfo device(CaptureDevice device) override;
    std::unique_ptr<CaptureStream> startCapture(const CaptureDeviceInfo& device, std::uint32_t framesPerCycle,
                                                CaptureHandlers handlers) override;
    std::unique_ptr<PlaybackStream> startPlayback(const AudioFormat& format, double bufferSeconds,
                                                  PlaybackHandlers handlers) override;
    ListenerID addListener(std::function<void(Event)> listener) override;
    void removeListener(ListenerID id) override;
    std::vector<ClientStream> clientStreams() override;
    ListenerID addStreamListener(std::function<void()> listener) override;
    void removeStreamListener(ListenerID id) override;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace

struct PulseConnection::Core {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // A failed context waits here for the retry timer: it cannot be released inside its own callback.
    pa_context* stale = nullptr;
    pa_time_event* retry = nullptr;
    std::string server;
    std::string applicationName;
    bool wasReady = false;
    bool lost = false;
    // The client library's error of the latest failed connection, so a caller learns why none is ready.
    int connectError = 0;
    bool shuttingDown = false;
    std::map<ListenerID, std::function<void(Event)>> listeners;
    std::map<ListenerID, std::function<void()>> streamListeners;
    // The defaults last seen, to tell a change of either from other changes of the server.
    std::string defaultSink;
    std::string defaultSource;
    ListenerID nextListener = 1;

    // Locks the loop unless called on the loop's own thread, where the lock is already held.
    class Lock {
    public:
        explicit Lock(pa_threaded_mainloop* loop)
            : loop_(loop), owns_(!pa_threaded_mainloop_in_thread(loop)) {
            if (owns_)
                pa_threaded_mainloop_lock(loop_);
        }
        ~Lock() {
            if (owns_)
                pa_threaded_mainloop_unlock(loop_);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
        bool owns_;
    };

    Core(std::string serverAddress, std::string name)
        : server(std::move(serverAddress)), applicationName(std::move(name)) {
        loop = pa_threaded_mainloop_new();
        if (!loop)
            throw SoundServerError(SoundServerError::Code::failed, "pa_threaded_mainloop_new", 0, "no mainloop");
        pa_threaded_mainloop_set_name(loop, "corvanel-pulse");
        Lock lock(loop);
        connect();
        if (pa_threaded_mainloop_start(loop) < 0)
            throw SoundServerError(SoundServerError::Code::failed, "pa_threaded_mainloop_start", 0, "no thread");
    }

    ~Core() {
        {
            Lock lock(loop);
            shuttingDown = true;
            if (retry) {
                pa_threaded_mainloop_get_api(loop)->time_free(retry);
                retry = nullptr;
            }
            if (context) {
                pa_context_set_state_callback(context, nullptr, nullptr);
                pa_context_disconnect(context);
            }
        }
        pa_threaded_mainloop_stop(loop);
        if (context)
            pa_context_unref(context);
        if (stale)
            pa_context_unref(stale);
        pa_threaded_mainloop_free(loop);
    }

    // Under the loop lock.
    void connect() {
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), applicationName.c_str());
        if (!context) {
            scheduleRetry();
            return;
        }
        pa_context_set_state_callback(context, &Core::contextState, this);
        // No autospawn: a server is the desktop's to start, never ours.
        if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0) {
            // The state callback may already have set the failed context aside (and kept its error).
            if (context) {
                connectError = pa_context_errno(context);
                pa_context_set_state_callback(context, nullptr, nullptr);
                pa_context_unref(context);
                context = nullptr;
            }
            scheduleRetry();
        }
    }

    void scheduleRetry() {
        if (shuttingDown || retry)
            return;
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), retryInterval);
        retry = pa_threaded_mainloop_get_api(loop)->time_new(pa_threaded_mainloop_get_api(loop), &when,
                                                             &Core::retryFired, this);
    }

    static void retryFired(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
        auto* core = static_cast<Core*>(userdata);
        api->time_free(event);
        core->retry = nullptr;
        if (core->stale) {
            pa_context_unref(core->stale);
            core->stale = nullptr;
        }
        if (!core->context && !core->shuttingDown)
            core->connect();
        pa_threaded_mainloop_signal(core->loop, 0);
    }

    static void contextState(pa_context* context, void* userdata) {
        auto* core = static_cast<Core*>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            core->connectError = 0;
            pa_context_set_subscribe_callback(context, &Core::serverChanged, core);
            if (pa_operation* o =
                    pa_context_subscribe(context,
                                         static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                                             PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                                             PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
                                         nullptr, nullptr))
                pa_operation_unref(o);
            core->readDefaults(false);
            if (core->lost) {
                core->lost = false;
                core->notify(Event::restarted);
            }
            core->wasReady = true;
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            if (const int error = pa_context_errno(context); error != PA_OK)
                core->connectError = error;
            if (!core->shuttingDown && context == core->context) {
                pa_context_set_state_callback(context, nullptr, nullptr);
                core->stale = context;
                core->context = nullptr;
                if (core->wasReady && !core->lost) {
                    core->lost = true;
                    core->notify(Event::lost);
                }
                core->scheduleRetry();
            }
            break;
        default:
            break;
        }
        pa_threaded_mainloop_signal(core->loop, 0);
    }

    static void serverChanged(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* userdata) {
        auto* core = static_cast<Core*>(userdata);
        switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
        case PA_SUBSCRIPTION_EVENT_SERVER:
            core->readDefaults(true);
            break;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
        case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
            for (auto& [id, listener] : core->streamListeners)
                if (listener)
                    listener();
            break;
        default:
            break;
        }
    }

    // On the loop's thread: reads the defaults without waiting and, when `tell`, reports which changed.
    void readDefaults(bool tell) {
        if (!context)
            return;
        struct Request {
            Core* core;
            bool tell;
        };
        auto* request = new Request{this, tell};
        pa_operation* o = pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* userdata) {
                std::unique_ptr<Request> request(static_cast<Request*>(userdata));
                Core* core = request->core;
                if (!info)
                    return;
                std::string sink = info->default_sink_name ? info->default_sink_name : "";
                std::string source = info->default_source_name ? info->default_source_name : "";
                const bool sinkChanged = sink != core->defaultSink;
                const bool sourceChanged = source != core->defaultSource;
                core->defaultSink = sink;
                core->defaultSource = source;
                if (request->tell && sinkChanged)
                    core->notify(Event::defaultOutputChanged);
                if (request->tell && sourceChanged)
                    core->notify(Event::defaultInputChanged);
            },
            request);
        if (o)
            pa_operation_unref(o);
        else
            delete request;
    }

    void notify(Event event) {
        for (auto& [id, listener] : listeners)
            if (listener)
                listener(event);
    }

    // Under the loop lock, not on the loop's thread.
    void waitUntilReady() {
        const auto deadline = std::chrono::steady_clock::now() + readyTimeout;
        bool expired = false;
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when),
                       std::chrono::duration_cast<std::chrono::microseconds>(readyTimeout).count());
        struct Deadline {
            bool* expired;
            pa_threaded_mainloop* loop;
        } state{&expired, loop};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        pa_time_event* timer = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
                auto* s = static_cast<Deadline*>(userdata);
                *s->expired = true;
                pa_threaded_mainloop_signal(s->loop, 0);
            },
            &state);
        while (!(context && pa_context_get_state(context) == PA_CONTEXT_READY)) {
            if (expired || std::chrono::steady_clock::now() >= deadline) {
                api->time_free(timer);
                // A refusal (no access) keeps its own case; anything else is a server out of reach.
                if (connectError == PA_ERR_ACCESS || connectError == PA_ERR_AUTHKEY)
                    throw SoundServerError(SoundServerError::Code::accessDenied, "pa_context_connect", connectError,
                                           pa_strerror(connectError));
                if (connectError != PA_OK)
                    throw SoundServerError(SoundServerError::Code::unavailable, "pa_context_connect", connectError,
                                           pa_strerror(connectError));
                throw SoundServerError(SoundServerError::Code::unavailable, "pa_context_connect",
                                       PA_ERR_CONNECTIONREFUSED, "the sound server does not answer");
            }
            pa_threaded_mainloop_wait(loop);
        }
        api->time_free(timer);
    }

    // Under the loop lock: waits until a stream just connected is ready; throws the server's reason when it
    // fails instead.
    void waitUntilStreamReady(pa_stream* stream, const char* operation) {
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY)
                return;
            if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
                throw failure(operation);
            pa_threaded_mainloop_wait(loop);
        }
    }

    // Under the loop lock: waits until the operation has ended, whatever way it ended.
    void await(pa_operation* operation, const char* name) {
        if (!operation)
            throw failure(name);
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop);
        pa_operation_unref(operation);
    }

    // The context to ask, under the loop lock. A wait on an earlier question lets the loop run, and the
    // server may have gone meanwhile: libpulse aborts the process when handed no context.
    pa_context* connected(const char* operation) const {
        if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
            throw failure(operation);
        return context;
    }
    pa_context* present(const char* operation) const {
        if (!context)
            throw failure(operation);
        return context;
    }

    SoundServerError failure(const char* operation) const {
        int error = context ? pa_context_errno(context) : PA_ERR_CONNECTIONTERMINATED;
        return SoundServerError(codeOf(error), operation, error, pa_strerror(error));
    }
};

namespace {

// Under the loop lock: a new stream of 32-bit float frames in the format, its channels in the server's
// default order.
pa_stream* newFloatStream(PulseConnection::Core& core, const AudioFormat& format, const char* name) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<std::uint32_t>(std::lround(format.sampleRate));
    spec.channels = static_cast<std::uint8_t>(format.channelCount);
    pa_channel_map map{};
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* stream = pa_stream_new(core.present("pa_stream_new"), name, &spec, &map);
    if (!stream)
        throw core.failure("pa_stream_new");
    return stream;
}

// Every size of a stream's buffer left to the server; a stream sets the one it chooses.
pa_buffer_attr serverSizedBuffer() {
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    return attributes;
}

// Under the loop lock, its callbacks cleared first so that nothing of it runs afterwards: lets the
// stream go.
void dropStream(pa_stream*& stream) {
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

// A stream's state callback: a running stream that failed or was ended stops running and tells its
// owner whether the server went with it. The waiter on the loop wakes at every change.
void streamStateChanged(pa_stream* stream, std::atomic<bool>& running,
                        const std::function<void(bool serverLost)>& onEnded, pa_threaded_mainloop* loop) {
    pa_stream_state_t state = pa_stream_get_state(stream);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && running) {
        running = false;
        bool serverLost = pa_context_get_state(pa_stream_get_context(stream)) != PA_CONTEXT_READY;
        if (onEnded)
            onEnded(serverLost);
    }
    pa_threaded_mainloop_signal(loop, 0);
}

class PulseCaptureStream : public CaptureStream {
public:
    PulseCaptureStream(std::shared_ptr<PulseConnection::Core> core, CaptureHandlers handlers,
                       AudioFormat format)
        : core_(std::move(core)), handlers_(std::move(handlers)), format_(format),
          frameBytes_(static_cast<std::uint32_t>(sizeof(float) * format.channelCount)) {}

    ~PulseCaptureStream() override { stop(); }

    // Under the loop lock.
    void open(const std::string& deviceName, std::uint32_t framesPerCycle) {
        stream_ = newFloatStream(*core_, format_, "Corvanel capture");
        pa_stream_set_state_callback(stream_, &PulseCaptureStream::stateChanged, this);
        pa_stream_set_read_callback(stream_, &PulseCaptureStream::readable, this);
        pa_stream_set_moved_callback(stream_, &PulseCaptureStream::moved, this);

        pa_buffer_attr attributes = serverSizedBuffer();
        attributes.fragsize = framesPerCycle * frameBytes_;
        // Never moved by the server: a capture whose device goes away ends, and its owner starts again on
        // the device that is the default then.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                          PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
        try {
            if (pa_stream_connect_record(stream_, deviceName.c_str(), &attributes, flags) < 0)
                throw core_->failure("pa_stream_connect_record");
            core_->waitUntilStreamReady(stream_, "pa_stream_connect_record");
        } catch (const SoundServerError&) {
            release();
            throw;
        }
        running_ = true;
    }

    void stop() override {
        PulseConnection::Core::Lock lock(core_->loop);
        release();
    }

    bool isRunning() const override { return running_; }

private:
    // Under the loop lock. With the callbacks cleared first, nothing of this stream runs afterwards.
    void release() {
        running_ = false;
        if (!stream_)
            return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        dropStream(stream_);
    }

    static void stateChanged(pa_stream* stream, void* userdata) {
        auto* self = static_cast<PulseCaptureStream*>(userdata);
        streamStateChanged(stream, self->running_, self->handlers_.onEnded, self->core_->loop);
    }

    static void moved(pa_stream*, void* userdata) {
        auto* self = static_cast<PulseCaptureStream*>(userdata);
        if (self->handlers_.onMoved)
            self->handlers_.onMoved();
    }

    static void readable(pa_stream* stream, std::size_t, void* userdata) {
        auto* self = static_cast<PulseCaptureStream*>(userdata);
        while (self->stream_ == stream && pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                break;
            const std::uint64_t frames = bytes / self->frameBytes_;
            if (data)
                self->deliver(stream, data, bytes);
            // A hole still takes its place on the sample clock.
            self->framesRead_ += frames;
            pa_stream_drop(stream);
        }
    }

    // The stream's latency, once the server's timing snapshot can tell it. The snapshot taken when the
    // stream connects predates the first audio the server sent (its write index is still 0), and
    // interpolating from it counts the whole start-up delay - often half a second or more - as latency.
    // A newer snapshot is asked for the first time audio arrives without one.
    std::optional<pa_usec_t> settledLatency(pa_stream* stream) {
        const pa_timing_info* timing = pa_stream_get_timing_info(stream);
        if (timing && timing->write_index > 0 && !timing->write_index_corrupt && !timing->read_index_corrupt) {
            pa_usec_t latency = 0;
            int negative = 0;
            if (pa_stream_get_latency(stream, &latency, &negative) == 0)
                return negative ? 0 : latency;
        }
        if (!askedForTiming_) {
            askedForTiming_ = true;
            if (pa_operation* update = pa_stream_update_timing_info(stream, nullptr, nullptr))
                pa_operation_unref(update);
        }
        return std::nullopt;
    }

    void deliver(pa_stream* stream, const void* data, std::size_t bytes) {
        const std::uint64_t now = HostTime::now();
        const double counted = static_cast<double>(framesRead_) / format_.sampleRate;
        const std::uint32_t frames = static_cast<std::uint32_t>(bytes / frameBytes_);
        // The first unread frame was captured one stream latency ago; until the latency is known, no later
        // than these frames take to play.
        const std::optional<pa_usec_t> latency = settledLatency(stream);
        const std::uint64_t delay = HostTime::ticks(latency ? *latency / 1e6 : frames / format_.sampleRate);
        const std::uint64_t measured = now > delay ? now - delay : 0;
        const std::uint64_t back = HostTime::ticks(counted);
        std::uint64_t hostTime = anchor_ + back;
        if (!anchored_ || std::fabs(HostTime::secondsBetween(hostTime, measured)) > reanchorSeconds) {
            anchor_ = measured > back ? measured - back : 0;
            anchored_ = true;
            hostTime = anchor_ + back;
        }
        // Never back over audio already delivered: a late latency reading must not make two cycles overlap.
        if (hostTime < nextHostTime_) {
            anchor_ += nextHostTime_ - hostTime;
            hostTime = nextHostTime_;
        }
        nextHostTime_ = hostTime + HostTime::ticks(frames / format_.sampleRate);
        CaptureBuffer buffer{format_.channelCount, data, static_cast<std::uint32_t>(bytes)};
        CaptureTime time{hostTime, static_cast<double>(framesRead_)};
        if (handlers_.onCycle)
            handlers_.onCycle(std::span<const CaptureBuffer>(&buffer, 1), time);
    }

    std::shared_ptr<PulseConnection::Core> core_;
    CaptureHandlers handlers_;
    AudioFormat format_;
    std::uint32_t frameBytes_;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> running_{false};
    std::uint64_t framesRead_ = 0;
    std::uint64_t anchor_ = 0;
    std::uint64_t nextHostTime_ = 0;
    bool anchored_ = false;
    bool askedForTiming_ = false;
};

class PulsePlaybackStream : public PlaybackStream {
public:
    PulsePlaybackStream(std::shared_ptr<PulseConnection::Core> core, PlaybackHandlers handlers, AudioFormat format)
        : core_(std::move(core)), handlers_(std::move(handlers)), format_(format),
          frameBytes_(static_cast<std::uint32_t>(sizeof(float) * format.channelCount)) {}

    ~PulsePlaybackStream() override { stop(); }

    // Under the loop lock.
    void open(double bufferSeconds) {
        stream_ = newFloatStream(*core_, format_, "Corvanel playback");
        pa_stream_set_state_callback(stream_, &PulsePlaybackStream::stateChanged, this);
        pa_stream_set_write_callback(stream_, &PulsePlaybackStream::writable, this);

        pa_buffer_attr attributes = serverSizedBuffer();
        attributes.tlength = static_cast<std::uint32_t>(std::lround(bufferSeconds * format_.sampleRate)) * frameBytes_;
        // Not monotonic: the time heard must be free to go back. The server's first timing predates the
        // first sound, and a clock held monotonic from it runs ahead of what the output plays (most of a
        // second, heard at the output's monitor) until something resets it, as a flush while playing does.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                          PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC);
        try {
            if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0)
                throw core_->failure("pa_stream_connect_playback");
            core_->waitUntilStreamReady(stream_, "pa_stream_connect_playback");
        } catch (const SoundServerError&) {
            release();
            throw;
        }
        running_ = true;
    }

    void stop() override {
        PulseConnection::Core::Lock lock(core_->loop);
        release();
    }

    bool isRunning() const override { return running_; }

    void setCorked(bool corked) override {
        PulseConnection::Core::Lock lock(core_->loop);
        if (!stream_ || !running_)
            return;
        core_->await(pa_stream_cork(stream_, corked ? 1 : 0, &PulsePlaybackStream::done, this), "pa_stream_cork");
    }

    std::uint64_t flush(const std::function<void()>& beforeWriting) override {
        PulseConnection::Core::Lock lock(core_->loop);
        if (!stream_ || !running_) {
            if (beforeWriting)
                beforeWriting();
            return writeIndex_;
        }
        // Nothing is written until the server has said where the next frame lands: a frame written in
        // between would be counted at an index it does not take.
        held_ = true;
        core_->await(pa_stream_flush(stream_, &PulsePlaybackStream::done, this), "pa_stream_flush");
        for (int attempt = 0; attempt < 3; ++attempt) {
            core_->await(pa_stream_update_timing_info(stream_, &PulsePlaybackStream::done, this),
                         "pa_stream_update_timing_info");
            const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
            if (timing && !timing->write_index_corrupt) {
                writeIndex_ = static_cast<std::uint64_t>(std::max<std::int64_t>(timing->write_index, 0)) / frameBytes_;
                break;
            }
        }
        if (beforeWriting)
            beforeWriting();
        held_ = false;
        fill(stream_);
        return writeIndex_;
    }

    std::optional<double> heardFrame() override {
        PulseConnection::Core::Lock lock(core_->loop);
        pa_usec_t time = 0;
        if (!stream_ || pa_stream_get_time(stream_, &time) < 0)
            return std::nullopt;
        return static_cast<double>(time) * format_.sampleRate / 1e6;
    }

    double latency() override {
        PulseConnection::Core::Lock lock(core_->loop);
        pa_usec_t latency = 0;
        int negative = 0;
        if (!stream_ || pa_stream_get_latency(stream_, &latency, &negative) < 0 || negative)
            return 0;
        return static_cast<double>(latency) / 1e6;
    }

private:
    // Under the loop lock. With the callbacks cleared first, nothing of this stream runs afterwards.
    void release() {
        running_ = false;
        if (!stream_)
            return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        dropStream(stream_);
    }

    static void done(pa_stream*, int, void* userdata) {
        pa_threaded_mainloop_signal(static_cast<PulsePlaybackStream*>(userdata)->core_->loop, 0);
    }

    static void stateChanged(pa_stream* stream, void* userdata) {
        auto* self = static_cast<PulsePlaybackStream*>(userdata);
        streamStateChanged(stream, self->running_, self->handlers_.onEnded, self->core_->loop);
    }

    static void writable(pa_stream* stream, std::size_t, void* userdata) {
        static_cast<PulsePlaybackStream*>(userdata)->fill(stream);
    }

    // Under the loop lock: writes as much as the server takes and the handler gives.
    void fill(pa_stream* stream) {
        while (!held_ && stream_ == stream && handlers_.onWrite) {
            std::size_t bytes = pa_stream_writable_size(stream);
            if (bytes == static_cast<std::size_t>(-1) || bytes < frameBytes_)
                return;
            void* data = nullptr;
            if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data || bytes < frameBytes_)
                return;
            const std::size_t frames = bytes / frameBytes_;
            const std::size_t filled = std::min(frames, handlers_.onWrite(static_cast<float*>(data), frames, writeIndex_));
            if (filled == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            if (pa_stream_write(stream, data, filled * frameBytes_, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            writeIndex_ += filled;
            if (filled < frames)
                return;
        }
    }

    std::shared_ptr<PulseConnection::Core> core_;
    PlaybackHandlers handlers_;
    AudioFormat format_;
    std::uint32_t frameBytes_;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> running_{false};
    bool held_ = false;
    std::uint64_t writeIndex_ = 0; // in frames, on the server's count
};

struct ServerInfoResult {
    std::string defaultSink;
    std::string defaultSource;
    pa_threaded_mainloop* loop;
};

struct DeviceResult {
    bool found = false;
    std::string name;
    pa_sample_spec spec{};
    pa_threaded_mainloop* loop;
};

} // namespace

PulseConnection::PulseConnection(std::string server, std::string applicationName)
    : core_(std::make_shared<Core>(std::move(server), std::move(applicationName))) {}

CaptureDeviceInfo PulseConnection::device(CaptureDevice device) {
    Core::Lock lock(core_->loop);
    core_->waitUntilReady();

    ServerInfoResult server{{}, {}, core_->loop};
    core_->await(pa_context_get_server_info(
                     core_->connected("pa_context_get_server_info"),
                     [](pa_context*, const pa_server_info* info, void* userdata) {
                         auto* result = static_cast<ServerInfoResult*>(userdata);
                         if (info) {
                             result->defaultSink = info->default_sink_name ? info->default_sink_name : "";
                             result->defaultSource = info->default_source_name ? info->default_source_name : "";
                         }
                         pa_threaded_mainloop_signal(result->loop, 0);
                     },
                     &server),
                 "pa_context_get_server_info");

    DeviceResult result;
    result.loop = core_->loop;
    if (device == CaptureDevice::systemOutput) {
        if (server.defaultSink.empty())
            throw SoundServerError(SoundServerError::Code::noDevice, "pa_context_get_server_info", PA_ERR_NOENTITY,
                                   "no default output");
        core_->await(pa_context_get_sink_info_by_name(
                         core_->connected("pa_context_get_sink_info_by_name"), server.defaultSink.c_str(),
                         [](pa_context*, const pa_sink_info* info, int, void* userdata) {
                             auto* r = static_cast<DeviceResult*>(userdata);
                             if (info && info->monitor_source_name) {
                                 r->found = true;
                                 r->name = info->monitor_source_name;
                                 r->spec = info->sample_spec;
                             }
                             pa_threaded_mainloop_signal(r->loop, 0);
                         },
                         &result),
                     "pa_context_get_sink_info_by_name");
    } else {
        if (server.defaultSource.empty())
            throw SoundServerError(SoundServerError::Code::noDevice, "pa_context_get_server_info", PA_ERR_NOENTITY,
                                   "no default input");
        core_->await(pa_context_get_source_info_by_name(
                         core_->connected("pa_context_get_source_info_by_name"), server.defaultSource.c_str(),
                         [](pa_context*, const pa_source_info* info, int, void* userdata) {
                             auto* r = static_cast<DeviceResult*>(userdata);
                             if (info) {
                                 r->found = true;
                                 r->name = info->name;
                                 r->spec = info->sample_spec;
                             }
                             pa_threaded_mainloop_signal(r->loop, 0);
                         },
                         &result),
                     "pa_context_get_source_info_by_name");
    }
    if (!result.found) {
        SoundServerError error = core_->failure(device == CaptureDevice::systemOutput ? "pa_context_get_sink_info_by_name"
                                                                                      : "pa_context_get_source_info_by_name");
        if (error.code() == SoundServerError::Code::accessDenied || error.code() == SoundServerError::Code::unavailable)
            throw error;
        throw SoundServerError(SoundServerError::Code::noDevice, error.operation(), PA_ERR_NOENTITY, "no such device");
    }
    return {result.name, AudioFormat::float32(result.spec.rate, result.spec.channels, true), device};
}

std::unique_ptr<CaptureStream> PulseConnection::startCapture(const CaptureDeviceInfo& device,
                                                              std::uint32_t framesPerCycle, CaptureHandlers handlers) {
    if (!device.format.isUsableFloat() || device.format.channelCount > PA_CHANNELS_MAX)
        throw SoundServerError(SoundServerError::Code::failed, "pa_stream_new", PA_ERR_INVALID, "unusable format");
    auto stream = std::make_unique<PulseCaptureStream>(core_, std::move(handlers), device.format);
    Core::Lock lock(core_->loop);
    core_->waitUntilReady();
    stream->open(device.name, framesPerCycle);
    return stream;
}

std::unique_ptr<PlaybackStream> PulseConnection::startPlayback(const AudioFormat& format, double bufferSeconds,
                                                                PlaybackHandlers handlers) {
    if (!format.isUsableFloat() || format.channelCount > PA_CHANNELS_MAX || !(bufferSeconds > 0 && bufferSeconds < 10))
        throw SoundServerError(SoundServerError::Code::failed, "pa_stream_new", PA_ERR_INVALID, "unusable format");
    auto stream = std::make_unique<PulsePlaybackStream>(core_, std::move(handlers), format);
    Core::Lock lock(core_->loop);
    core_->waitUntilReady();
    stream->open(bufferSeconds);
    return stream;
}

SoundServer::ListenerID PulseConnection::addListener(std::function<void(Event)> listener) {
    Core::Lock lock(core_->loop);
    ListenerID id = core_->nextListener++;
    core_->listeners.emplace(id, std::move(listener));
    return id;
}

void PulseConnection::removeListener(ListenerID id) {
    Core::Lock lock(core_->loop);
    core_->listeners.erase(id);
}

namespace {

struct StreamList {
    std::vector<ClientStream> streams;
    std::map<std::uint32_t, bool> monitorSources; // source index to whether it is an output's monitor
    std::vector<std::uint32_t> recordSources;     // the source of each record stream, in list order
    pa_threaded_mainloop* loop;
};

ClientStream streamOf(ClientStream::Direction direction, std::uint32_t index, pa_proplist* properties, int corked) {
    ClientStream stream;
    stream.direction = direction;
    stream.index = index;
    stream.corked = corked != 0;
    const auto text = [properties](const char* key) {
        const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
        return std::string(value ? value : "");
    };
    stream.processBinary = text(PA_PROP_APPLICATION_PROCESS_BINARY);
    stream.applicationID = text(PA_PROP_APPLICATION_ID);
    const std::string pid = text(PA_PROP_APPLICATION_PROCESS_ID);
    char* end = nullptr;
    const long value = pid.empty() ? 0 : std::strtol(pid.c_str(), &end, 10);
    if (value > 0 && value <= INT32_MAX && end && *end == '\0')
        stream.processID = static_cast<std::int32_t>(value);
    return stream;
}

} // namespace

std::vector<ClientStream> PulseConnection::clientStreams() {
    Core::Lock lock(core_->loop);
    core_->waitUntilReady();
    StreamList list;
    list.loop = core_->loop;
    core_->await(pa_context_get_sink_input_info_list(
                     core_->connected("pa_context_get_sink_input_info_list"),
                     [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
                         auto* list = static_cast<StreamList*>(userdata);
                         if (eol == 0 && info)
                             list->streams.push_back(streamOf(ClientStream::Direction::playback, info->index,
                                                              info->proplist, info->corked));
                         pa_threaded_mainloop_signal(list->loop, 0);
                     },
                     &list),
                 "pa_context_get_sink_input_info_list");
    core_->await(pa_context_get_source_output_info_list(
                     core_->connected("pa_context_get_source_output_info_list"),
                     [](pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
                         auto* list = static_cast<StreamList*>(userdata);
                         if (eol == 0 && info) {
                             list->streams.push_back(streamOf(ClientStream::Direction::record, info->index,
                                                              info->proplist, info->corked));
                             list->recordSources.push_back(info->source);
                         }
                         pa_threaded_mainloop_signal(list->loop, 0);
                     },
                     &list),
                 "pa_context_get_source_output_info_list");
    core_->await(pa_context_get_source_info_list(
                     core_->connected("pa_context_get_source_info_list"),
                     [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                         auto* list = static_cast<StreamList*>(userdata);
                         if (eol == 0 && info)
                             list->monitorSources[info->index] = info->monitor_of_sink != PA_INVALID_INDEX;
                         pa_threaded_mainloop_signal(list->loop, 0);
                     },
                     &list),
                 "pa_context_get_source_info_list");
    std::size_t record = 0;
    for (ClientStream& stream : list.streams)
        if (stream.direction == ClientStream::Direction::record) {
            const auto source = list.monitorSources.find(list.recordSources[record++]);
            stream.recordsMonitor = source != list.monitorSources.end() && source->second;
        }
    return list.streams;
}

SoundServer::ListenerID PulseConnection::addStreamListener(std::function<void()> listener) {
    Core::Lock lock(core_->loop);
    ListenerID id = core_->nextListener++;
    core_->streamListeners.emplace(id, std::move(listener));
    return id;
}

void PulseConnection::removeStreamListener(ListenerID id) {
    Core::Lock lock(core_->loop);
    core_->streamListeners.erase(id);
}

} // namespace corvanel::platform

namespace corvanel::platform {
namespace {

class Connections final : public PulseSoundServer::Connections {
public:
    std::unique_ptr<PulseSoundServer::Connection> open(const std::string& server,
                                                       const std::string& applicationName) override {
        return std::make_unique<PulseConnection>(server, applicationName);
    }
};

} // namespace
} // namespace corvanel::platform

// The module's one entry: PulseSoundServer opens the module and calls it once.
extern "C" __attribute__((visibility("default"))) corvanel::platform::PulseSoundServer::Connections*
corvanel_pulse_connections() {
    static corvanel::platform::Connections connections;
    return &connections;
}
