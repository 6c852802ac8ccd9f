#pragma once

#include "Platform/Audio/AudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel::platform {

// The sound server as the playback file's player sees it: a playback into the default output. Apart from
// SoundServer, which is what capture sees of the same server; PulseSoundServer is both.

// A running playback into the default output: interleaved float samples that the stream asks for through
// its write handler, one frame index per sample frame (the server's own count: frames dropped or flushed
// keep their places, so a frame index tells which written frame is heard). Destroying it stops it.
//
// Threads: the operations run on the caller's thread and block it (never from a handler); the handlers run
// on the server's thread.
class PlaybackStream {
public:
    virtual ~PlaybackStream() = default;
    // Once it returns, no handler of this playback runs any more. Safe to call twice.
    virtual void stop() = 0;
    // False once the playback ended by itself (device gone, server lost) or was stopped.
    virtual bool isRunning() const = 0;
    // A corked stream keeps what it holds and plays nothing; uncorking plays on from where it stood.
    virtual void setCorked(bool corked) = 0;
    // Drops what was written and not yet heard, runs `beforeWriting` (on the caller's thread, under the
    // server's lock, so that no handler runs meanwhile), then asks the write handler at once. Answers the
    // frame index that the next written frame takes.
    virtual std::uint64_t flush(const std::function<void()>& beforeWriting = {}) = 0;
    // The frame heard now, on the frame indices the write handler is given (between two written frames
    // while the server interpolates); none until the server has told its timing once.
    virtual std::optional<double> heardFrame() = 0;
    // Seconds from a frame written now until it is heard.
    virtual double latency() = 0;
};

struct PlaybackHandlers {
    // Fills up to `frames` frames into `into` (frames x channels floats) and answers how many it filled;
    // `firstFrame` is the index the first of them takes. Fewer than asked means nothing more for now.
    std::function<std::size_t(float* into, std::size_t frames, std::uint64_t firstFrame)> onWrite;
    // The playback ended by itself: its device went away, or with `serverLost` the whole server.
    std::function<void(bool serverLost)> onEnded;
};

class SoundOutput {
public:
    virtual ~SoundOutput() = default;

    // Plays interleaved float samples of `format` into the default output, the server holding about
    // `bufferSeconds` ahead of what is heard. Starts uncorked; the handler is asked at once. Blocks the
    // caller (any thread but the server's own); throws SoundServerError.
    virtual std::unique_ptr<PlaybackStream> startPlayback(const AudioFormat& format, double bufferSeconds,
                                                          PlaybackHandlers handlers) = 0;
};

} // namespace corvanel::platform
