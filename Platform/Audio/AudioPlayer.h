#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvanel::platform {

// A player of one audio file, as the playback controller drives it: its duration, a position that can be
// read and set, a rate, and play, pause and stop. FilePlayer is the real one; tests drive a fake.
//
// Threads: one thread at a time calls the operations (the controller's main thread); they may block
// briefly on the sound server, never for long.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;

    // Seconds; 0 when the file holds no audio.
    virtual double duration() = 0;
    // Rate changes are refused until enabled.
    virtual void setEnableRate(bool enabled) = 0;
    // Readies the output; false when the file holds no audio or no output can be opened.
    virtual bool prepareToPlay() = 0;
    // Plays from the current position; the answer says whether it started.
    virtual bool play() = 0;
    virtual void pause() = 0;
    // Pauses and lets go of the output; a later `play` opens it again.
    virtual void stop() = 0;
    // Seconds of the file: while playing, the moment now being heard.
    virtual double currentTime() = 0;
    virtual void setCurrentTime(double seconds) = 0;
    virtual float rate() = 0;
    virtual void setRate(float rate) = 0;
    // False once the file has played to its end.
    virtual bool isPlaying() = 0;
};

// Why a player could not be made for a file. `what()` is the reason, a sentence for the log.
class AudioPlayerError : public std::runtime_error {
public:
    enum class Code {
        unreadable,  // the file cannot be read or decoded
        unavailable, // what plays files cannot be loaded on this computer
    };
    AudioPlayerError(Code code, const std::string& reason) : std::runtime_error(reason), code_(code) {}
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

// Makes the player of a file; throws AudioPlayerError. Any thread.
using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>(const std::filesystem::path& file)>;

} // namespace corvanel::platform
