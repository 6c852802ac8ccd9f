#include "CorvanelKit/Capture/MicrophoneCapture.h"

#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/Logging/Log.h"
#include "Platform/Audio/HostTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvanel {

using platform::AudioFormat;
using platform::CaptureBuffer;
using platform::CaptureDevice;
using platform::CaptureTime;
using platform::HostTime;
using platform::PcmBuffer;
using platform::SoundServer;
using platform::SoundServerError;

namespace {

std::string formatted(const char* pattern, double value) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string describe(MicrophoneCapture::MicError::Code code) {
    switch (code) {
    case MicrophoneCapture::MicError::Code::permissionDenied:
        return "Microphone permission was denied. Allow Corvanel to use the microphone in Settings → Sound → Input.";
    case MicrophoneCapture::MicError::Code::noUsableInput:
        return "No usable microphone input is available. Connect or select a microphone in Settings → Sound → "
               "Input, then try again.";
    }
    return {};
}

} // namespace

MicrophoneCapture::MicError::MicError(Code code) : Error(describe(code)), code_(code) {}

const std::vector<std::chrono::milliseconds>& MicrophoneCapture::restartDelays() {
    static const std::vector<std::chrono::milliseconds> delays{
        std::chrono::milliseconds(0), std::chrono::milliseconds(250), std::chrono::milliseconds(500),
        std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)};
    return delays;
}

MicrophoneCapture::MicrophoneCapture(std::shared_ptr<SoundServer> server) : server_(std::move(server)) {}

MicrophoneCapture::~MicrophoneCapture() { stop(); }

std::optional<AudioFormat> MicrophoneCapture::format() const {
    if (!stream_)
        return std::nullopt;
    return stream_->format;
}

platform::CaptureDeviceInfo MicrophoneCapture::input() {
    platform::CaptureDeviceInfo device;
    try {
        device = server_->device(CaptureDevice::defaultInput);
    } catch (const SoundServerError& error) {
        // No sound server, or one refusing this client, is not a missing microphone: it passes on.
        if (error.code() == SoundServerError::Code::unavailable || error.code() == SoundServerError::Code::accessDenied)
            throw;
        throw MicError(MicError::Code::noUsableInput);
    }
    if (!device.format.isUsableFloat())
        throw MicError(MicError::Code::noUsableInput);
    return device;
}

void MicrophoneCapture::start(std::optional<AudioFormat> format, OnChunk onChunk,
                              std::function<void()> onConfigurationChange, OnFailure onFailure) {
    const platform::CaptureDeviceInfo device = input();
    AudioFormat track = format.value_or(AudioFormat::float32(device.format.sampleRate, 1, false));
    if (!track.isUsableFloat() || track.channelCount != 1 || track.interleaved)
        throw MicError(MicError::Code::noUsableInput);

    FileLog::write("mic: raw capture (" + device.format.rateAndChannels() + ")");

    auto stream = std::make_shared<Stream>();
    stream->format = track;
    stream->onChunk = std::move(onChunk);
    stream->onFailure = std::move(onFailure);
    stream_ = stream;
    onConfigurationChange_ = std::move(onConfigurationChange);
    inputChanged_ = false;
    configurationObserver_ = server_->addListener([this](SoundServer::Event event) {
        if (event != SoundServer::Event::defaultInputChanged)
            return;
        inputChanged_ = true;
        if (onConfigurationChange_)
            onConfigurationChange_();
    });
    try {
        startEngine(device);
    } catch (...) {
        stop();
        throw;
    }
    Log::capture().info(formatted("Microphone capture started (%f Hz)", device.format.sampleRate));
}

void MicrophoneCapture::startEngine(const platform::CaptureDeviceInfo& device) {
    std::shared_ptr<Stream> stream = stream_;
    if (!stream)
        return;
    platform::CaptureHandlers handlers;
    const AudioFormat inputFormat = device.format;
    handlers.onCycle = [stream, inputFormat](std::span<const CaptureBuffer> buffers, const CaptureTime& time) {
        receive(*stream, inputFormat, buffers, time);
    };
    handlers.onEnded = [this](bool) {
        if (onConfigurationChange_)
            onConfigurationChange_();
    };
    handlers.onMoved = [this] {
        if (onConfigurationChange_)
            onConfigurationChange_();
    };
    const std::uint32_t frames = static_cast<std::uint32_t>(
        std::lround(framesPerBuffer * std::min(1.0, inputFormat.sampleRate / 48000.0)));
    engine_ = server_->startCapture(device, std::max<std::uint32_t>(frames, 256), std::move(handlers));
}

void MicrophoneCapture::removeEngine() {
    if (engine_) {
        engine_->stop();
        engine_.reset();
    }
}

void MicrophoneCapture::stop() {
    removeEngine();
    if (configurationObserver_) {
        server_->removeListener(*configurationObserver_);
        configurationObserver_.reset();
    }
    if (stream_) {
        std::string summary;
        {
            std::lock_guard lock(stream_->lock);
            summary = stream_->skips.summary();
        }
        FileLog::write("mic: stopped — its sample clock skipped " + summary);
    }
    stream_.reset();
    onConfigurationChange_ = nullptr;
}

bool MicrophoneCapture::restartAfterInputChange() {
    if (!stream_)
        return false;
    if (engine_ && engine_->isRunning() && !inputChanged_) {
        FileLog::write("mic: input changed, capture still running");
        return false;
    }
    removeEngine();
    inputChanged_ = false;
    {
        std::lock_guard lock(stream_->lock);
        stream_->bridgesGap = true;
        stream_->skips.next.reset();
    }
    const platform::CaptureDeviceInfo device = input();
    startEngine(device);
    FileLog::write("mic: input changed to " + device.format.rateAndChannels() + " — capturing again");
    return true;
}

bool MicrophoneCapture::requestAccess() {
    try {
        server_->device(CaptureDevice::defaultInput);
        return true;
    } catch (const SoundServerError& error) {
        return error.code() != SoundServerError::Code::accessDenied;
    }
}

void MicrophoneCapture::receive(Stream& stream, const AudioFormat& inputFormat,
                                std::span<const CaptureBuffer> buffers, const CaptureTime& time) {
    std::lock_guard lock(stream.lock);
    if (stream.didFail)
        return;

    auto failed = [&] {
        stream.didFail = true;
        if (stream.onFailure)
            stream.onFailure(copyFailed);
    };
    if (buffers.empty() || !buffers.front().data || buffers.front().channelCount == 0) {
        failed();
        return;
    }
    const CaptureBuffer& buffer = buffers.front();
    const std::uint32_t stride = buffer.channelCount;
    const std::uint32_t frames = buffer.byteSize / static_cast<std::uint32_t>(sizeof(float) * stride);
    stream.skips.note(time.sampleTime, frames, inputFormat.sampleRate);

    std::shared_ptr<PcmBuffer> copy;
    try {
        // The first channel only: the user's voice, not a stereo image of the room.
        auto mono = std::make_shared<PcmBuffer>(AudioFormat::float32(inputFormat.sampleRate, 1, false),
                                                std::max<std::uint32_t>(frames, 1));
        const float* samples = static_cast<const float*>(buffer.data);
        float* out = mono->channelData(0);
        for (std::uint32_t frame = 0; frame < frames; ++frame)
            out[frame] = samples[static_cast<std::size_t>(frame) * stride];
        mono->setFrameLength(frames);
        copy = mono;
        if (inputFormat.sampleRate != stream.format.sampleRate) {
            if (!stream.resampler || stream.resampler->inputRate() != inputFormat.sampleRate)
                stream.resampler =
                    std::make_unique<platform::Resampler>(inputFormat.sampleRate, stream.format.sampleRate);
            std::vector<float> converted;
            stream.resampler->process(out, frames, converted);
            auto resampled = std::make_shared<PcmBuffer>(stream.format,
                                                         std::max<std::uint32_t>(static_cast<std::uint32_t>(converted.size()), 1));
            std::copy(converted.begin(), converted.end(), resampled->channelData(0));
            resampled->setFrameLength(static_cast<std::uint32_t>(converted.size()));
            copy = resampled;
        }
    } catch (const std::exception&) {
        failed();
        return;
    }

    if (stream.bridgesGap) {
        stream.bridgesGap = false;
        if (std::shared_ptr<PcmBuffer> silence = gapSilence(stream, time.hostTime)) {
            const std::uint64_t at = *stream.end;
            if (stream.onChunk)
                stream.onChunk(silence, at);
        }
    }
    if (copy->frameLength() > 0) {
        stream.end = time.hostTime + HostTime::ticks(copy->frameLength() / stream.format.sampleRate);
        if (stream.onChunk)
            stream.onChunk(std::move(copy), time.hostTime);
    }
}

std::shared_ptr<PcmBuffer> MicrophoneCapture::gapSilence(Stream& stream, std::uint64_t hostTime) {
    if (!stream.end || *stream.end >= hostTime)
        return nullptr;
    const double gap = HostTime::seconds(hostTime - *stream.end);
    const double frames = std::round(gap * stream.format.sampleRate);
    if (gap > longestFilledGap) {
        FileLog::write(formatted("mic: %.1f s without the input — too long to fill with silence", gap));
        return nullptr;
    }
    if (frames < 1)
        return nullptr;
    auto silence = std::make_shared<PcmBuffer>(stream.format, static_cast<std::uint32_t>(frames));
    silence->setFrameLength(static_cast<std::uint32_t>(frames));
    FileLog::write(formatted("mic: %.2f s while the input changed, kept as silence", gap));
    return silence;
}

} // namespace corvanel
