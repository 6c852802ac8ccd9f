/*
 * Turns the cycles of a capture device into timed batches in one format, and decides what becomes
 * of the track when a device fails or returns. A cycle goes through `receive`, which checks and
 * maps it, then `append`, which gathers it, then `handOut`, which notes in `lastEnd_` where the
 * track now ends. Errors meet in `fail`, which hands out the pending batch and then asks for a
 * restart or reports the failure. `lastEnd_`, `restartCause_` and `hasEnded_` outlive
 * `resetForDevice`, so the first readable cycle of the next device can measure the gap in
 * `bridgeGap`.
 */
#include "CorvanelKit/Capture/TapIOState.h"

#include "CorvanelCore/Logging/FileLog.h"
#include "Platform/Audio/HostTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace corvanel {

using platform::AudioFormat;
using platform::CaptureBuffer;
using platform::HostTime;
using platform::PcmBuffer;

namespace {

// `pattern` must hold exactly one floating-point conversion; text past 159 characters is cut off.
std::string formattedTapMessage(const char* pattern, double value) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::uint64_t endOf(const PcmBuffer& buffer, std::uint64_t hostTime) {
    return hostTime + HostTime::ticks(buffer.frameLength() / buffer.format().sampleRate);
}

} // namespace

void TapIOState::setCallbacks(OnChunk onChunk, OnMessage onFailure, OnMessage onRestart) {
    onChunk_ = std::move(onChunk);
    onFailure_ = std::move(onFailure);
    onRestart_ = std::move(onRestart);
}

// Clears what spans devices within one recording, the restart budget included. A pending batch is
// dropped, not handed out; the format and the callbacks stay.
void TapIOState::resetForStart() {
    recovery_ = TapRecovery{};
    lastEnd_.reset();
    restartCause_.reset();
    hasEnded_ = false;
    batch_.reset();
    resetForDevice();
}

// Starts the counters, the layout and the failure latch afresh for a new device. The batch,
// `lastEnd_` and the restart budget must survive here, or a restart would lose audio, its gap and
// its limit.
void TapIOState::resetForDevice() {
    ++device_;
    callbacks_ = delivered_ = handed_ = wrapFailures_ = zeroFrames_ = layoutChanges_ = 0;
    signature_ = {};
    sourceFormat_.reset();
    converter_.reset();
    didReportFatalFailure_ = false;
    skips_ = {};
}

TapIOState::Finished TapIOState::finish() {
    // Must come before the callbacks are moved out, since `handOut` needs `onChunk_`, and before
    // the counters are read, so that `handed` includes this last batch.
    handOutBatch();
    Finished finished{callbacks_, delivered_, handed_, wrapFailures_, zeroFrames_, skips_.summary(),
                      std::move(onChunk_), std::move(onFailure_), std::move(onRestart_)};
    // A moved-from `std::function` has an unspecified value; only the assignment makes the later
    // null checks reliable.
    onChunk_ = nullptr;
    onFailure_ = nullptr;
    onRestart_ = nullptr;
    return finished;
}

// Unlike an empty cycle in `receive`, this fails even when no frame has arrived yet.
void TapIOState::deviceEnded() {
    if (!format_ || hasEnded_)
        return;
    fail(stoppedDelivering);
}

void TapIOState::receive(std::span<const CaptureBuffer> buffers, const platform::CaptureTime& time) {
    ++callbacks_;
    if (didReportFatalFailure_ || hasEnded_ || !format_)
        return;

    // 1. A cycle without data: before the first frame only counted, afterwards the device has stopped.
    if (buffers.empty() || buffers.front().byteSize == 0) {
        ++zeroFrames_;
        if (delivered_ < 1)
            return;
        fail(stoppedDelivering);
        return;
    }

    // 2. The layout of the delivered buffers, worked out again only when it changes.
    Signature signature{buffers.size(), buffers.front().channelCount};
    // One buffer of two channels and two buffers of one channel differ here, so a switch between
    // them is noticed. Only the first buffer's channel count is compared; the others are checked
    // block by block below.
    if (!sourceFormat_ || signature != signature_) {
        signature_ = signature;
        noteLayout(buffers);
    }

    // 3. Wrap the delivered blocks in place.
    const AudioFormat& source = *sourceFormat_;
    std::uint32_t frames = 0;
    bool wrapped = true;
    std::vector<const float*> blocks;
    if (source.interleaved) {
        // Interleaved stereo of 3840 bytes gives 3840 / (4 * 2) = 480 frames.
        frames = buffers.front().byteSize / static_cast<std::uint32_t>(sizeof(float) * source.channelCount);
        blocks.push_back(static_cast<const float*>(buffers.front().data));
    } else {
        frames = buffers.front().byteSize / static_cast<std::uint32_t>(sizeof(float));
        for (const CaptureBuffer& buffer : buffers) {
            // Each block of a non-interleaved delivery is one channel of the same length.
            if (buffer.channelCount != 1 || !buffer.data || buffer.byteSize / sizeof(float) < frames)
                wrapped = false;
            blocks.push_back(static_cast<const float*>(buffer.data));
        }
    }
    if (!buffers.front().data)
        wrapped = false;
    if (!wrapped || frames == 0) {
        ++wrapFailures_;
        if (wrapFailures_ == 1 || wrapFailures_ % 256 == 0)
            FileLog::write("tap: wrap failed #" + std::to_string(wrapFailures_) + " buffers=" +
                           std::to_string(buffers.size()) + " bytes=" + std::to_string(buffers.front().byteSize));
        fail(unsupportedLayout);
        return;
    }

    skips_.note(time.sampleTime, frames, source.sampleRate);

    // 4. Into the wrap format: as it is when the layouts agree, else mapped channel by channel.
    const AudioFormat& target = *format_;
    Frames delivered{blocks.data(), frames};
    std::vector<const float*> convertedBlocks;
    if (source != target) {
        try {
            // The buffer is reused from cycle to cycle and replaced only when a longer cycle comes
            // or `noteLayout` has dropped it.
            if (!converter_ || converter_->frameCapacity() < frames)
                converter_ = std::make_shared<PcmBuffer>(target, frames);
        } catch (const std::exception&) {
            ++wrapFailures_;
            fail(couldNotConvert);
            return;
        }
        for (std::uint32_t channel = 0; channel < target.channelCount; ++channel) {
            // A source with fewer channels repeats its last one; extra source channels are left out.
            const std::uint32_t from = std::min(channel, source.channelCount - 1);
            for (std::uint32_t frame = 0; frame < frames; ++frame) {
                const float sample = source.interleaved ? blocks[0][frame * source.channelCount + from]
                                                        : blocks[from][frame];
                if (target.interleaved)
                    converter_->channelData(0)[frame * target.channelCount + channel] = sample;
                else
                    converter_->channelData(channel)[frame] = sample;
            }
        }
        converter_->setFrameLength(frames);
        for (std::uint32_t block = 0; block < converter_->blockCount(); ++block)
            convertedBlocks.push_back(converter_->channelData(block));
        delivered = {convertedBlocks.data(), frames};
    }

    ++delivered_;
    const std::uint64_t hostTime = time.hostTime;

    // 5. The first frames after a restart: close the gap, or end the track when it was too long.
    if (restartCause_) {
        TapRecovery::Cause cause = std::move(*restartCause_);
        restartCause_.reset();
        // Frames from before the restart may still be pending. Handing them out first moves
        // `lastEnd_` to their end, so the gap is not measured from too early and the silence
        // follows them in order.
        handOutBatch();
        if (!bridgeGap(hostTime, cause))
            return;
    }

    append(delivered, hostTime);
}

void TapIOState::noteLayout(std::span<const CaptureBuffer> buffers) {
    // A single mono buffer counts as non-interleaved with one channel. The sample rate is taken
    // from the wrap format, not from the delivery.
    const bool interleaved = buffers.size() == 1 && buffers.front().channelCount > 1;
    const std::uint32_t channels =
        interleaved ? buffers.front().channelCount : std::max<std::uint32_t>(1, static_cast<std::uint32_t>(buffers.size()));
    sourceFormat_ = AudioFormat::float32(format_->sampleRate, channels, interleaved);
    converter_.reset();
    // At most eight layouts are logged per device, so one that keeps changing cannot flood the
    // log.
    if (layoutChanges_ < 8) {
        ++layoutChanges_;
        std::string items;
        for (const CaptureBuffer& buffer : buffers) {
            if (!items.empty())
                items += "+";
            items += std::to_string(buffer.channelCount) + "ch/" + std::to_string(buffer.byteSize) + "B";
        }
        FileLog::write("tap: layout " + std::to_string(layoutChanges_) + " @cb#" + std::to_string(callbacks_) + ": [" +
                       items + "] → " + std::to_string(channels) + "ch interleaved=" + (interleaved ? "true" : "false"));
    }
}

void TapIOState::append(Frames frames, std::uint64_t hostTime) {
    const AudioFormat& format = *format_;
    if (batch_) {
        const std::uint64_t expectedEnd = endOf(*batch_, batchHostTime_);
        // The cycle's host time is held against the batch's start plus its length, within 2 ms
        // either way. A batch carries only one host time, so frames after a jump need a batch of
        // their own, even if the pending one is still short.
        const bool follows = std::fabs(HostTime::secondsBetween(expectedEnd, hostTime)) <= continuityTolerance;
        if (!follows || batch_->frameCapacity() - batch_->frameLength() < frames.count)
            handOutBatch();
    }
    // Cycles of 480 frames get room for 4096 + 480 = 4576; the ninth brings the batch to 4320
    // frames and sends it out.
    if (!batch_) {
        try {
            // Room for one more cycle past the batch size, so that cycles that do not divide it still
            // make batches of at least that many frames.
            batch_ = std::make_shared<PcmBuffer>(format, std::max(frames.count, batchFrames) + frames.count);
        } catch (const std::exception&) {
            fail(couldNotConvert);
            return;
        }
        batchHostTime_ = hostTime;
    }
    const std::uint32_t at = batch_->frameLength();
    // Offsets count samples, not frames: with two samples per frame in a block, 480 frames already
    // gathered put the next one at sample 960.
    const std::uint32_t perFrame = batch_->samplesPerFrameInBlock();
    for (std::uint32_t block = 0; block < batch_->blockCount(); ++block)
        std::memcpy(batch_->channelData(block) + static_cast<std::size_t>(at) * perFrame, frames.blocks[block],
                    sizeof(float) * frames.count * perFrame);
    batch_->setFrameLength(at + frames.count);
    if (batch_->frameLength() >= batchFrames)
        handOutBatch();
}

void TapIOState::handOut(std::shared_ptr<PcmBuffer> buffer, std::uint64_t hostTime) {
    // Set for silence as well as for captured audio, and even without a callback, so the next gap
    // is measured from the true end of the track.
    lastEnd_ = endOf(*buffer, hostTime);
    ++handed_;
    if (onChunk_)
        onChunk_(std::move(buffer), hostTime);
}

void TapIOState::handOutBatch() {
    // The member is emptied before the callback runs, so the same batch cannot go out twice.
    std::shared_ptr<PcmBuffer> batch = std::move(batch_);
    batch_.reset();
    if (batch && batch->frameLength() > 0)
        handOut(std::move(batch), batchHostTime_);
}

void TapIOState::fail(const std::string& message) {
    if (didReportFatalFailure_)
        return;
    // Latched until `resetForDevice`: the remaining cycles of this device are only counted, and
    // one device cannot spend the budget or reach the owner twice.
    didReportFatalFailure_ = true;
    handOutBatch();
    // The budget is spent only when a restart can be asked for; without `onRestart_` the owner
    // hears of the first failure at once.
    if (onRestart_ && recovery_.failureRestartsLeft > 0) {
        --recovery_.failureRestartsLeft;
        FileLog::write("tap: " + message + " Starting it again.");
        onRestart_(message);
    } else if (onFailure_) {
        onFailure_(message);
    }
}

bool TapIOState::bridgeGap(std::uint64_t hostTime, const TapRecovery::Cause& cause) {
    const double rate = format_->sampleRate;
    // With no earlier audio, or a new cycle that starts at or before the last end, there is
    // nothing to fill and the cycle is kept.
    if (!lastEnd_ || hostTime <= *lastEnd_ || !(rate > 0))
        return true;
    const double gap = HostTime::seconds(hostTime - *lastEnd_);
    // A gap of exactly 10 seconds is still filled.
    if (gap > longestFilledGap) {
        // From here `receive` drops every cycle, also after another restart; only `resetForStart`
        // opens the track again.
        hasEnded_ = true;
        if (cause.kind == TapRecovery::Cause::Kind::failure) {
            FileLog::write(formattedTapMessage("tap: back %.1f s after its last frame — too long to fill with silence", gap));
            if (onFailure_)
                onFailure_(cause.message);
        } else {
            FileLog::write(formattedTapMessage(
                "tap: back %.1f s after its last frame — too long to fill with silence; the system track ends there",
                gap));
            // The owner must learn that the other side is no longer recorded, not only the log.
            if (onFailure_)
                onFailure_(serverBackTooLate);
        }
        return false;
    }
    // A gap of 2.5 s at 48000 Hz becomes 120000 frames; one that rounds to less than a frame is
    // skipped. The upper bound keeps the cast to 32 bits defined.
    const double frames = std::round(gap * rate);
    if (frames >= 1 && frames <= static_cast<double>(UINT32_MAX)) {
        std::shared_ptr<PcmBuffer> silence;
        try {
            silence = std::make_shared<PcmBuffer>(*format_, static_cast<std::uint32_t>(frames));
            silence->setFrameLength(static_cast<std::uint32_t>(frames));
        } catch (const std::exception&) {
            // No memory for that much silence: the gap is left out, as one too long to fill is.
            silence.reset();
        }
        if (silence) {
            FileLog::write(formattedTapMessage("tap: %.2f s while it started again, kept as silence", frames / rate));
            // The silence starts where the track ended, and `handOut` then moves `lastEnd_` to
            // about the host time of the new cycle.
            handOut(std::move(silence), *lastEnd_);
        }
    }
    return true;
}

} // namespace corvanel
