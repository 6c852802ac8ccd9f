#pragma once

#include "Platform/Audio/AudioPlayer.h"
#include "Platform/Audio/SoundOutput.h"

#include <filesystem>
#include <memory>

namespace corvanel::platform {

// Plays an audio file (the AAC playback file) into the sound server's default output. A decoding thread
// of its own keeps about a second decoded ahead, at the rate's speed and the speech's pitch, and the
// server's write handler takes from it; every run of written frames is marked with the file time of its
// first frame, so the current time is the file time of the frame the server says is heard now.
//
// A seek, a rate change and a start all decode their first frames at once on the calling thread and
// flush what the server still held, so the new position is heard as soon as the server can play it and
// reads back at once. Pausing corks the stream. The end of the file is seen when its last frame has been
// heard.
class FilePlayer final : public AudioPlayer {
public:
    // Opens the file; throws AudioPlayerError (unreadable when it cannot be read or decoded, unavailable
    // when FFmpeg cannot be loaded). A file without audio gives a player of duration 0.
    FilePlayer(std::shared_ptr<SoundOutput> server, const std::filesystem::path& file);
    ~FilePlayer() override;
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    // Players of files on `server`.
    static AudioPlayerFactory factory(std::shared_ptr<SoundOutput> server);

    double duration() override;
    void setEnableRate(bool enabled) override;
    bool prepareToPlay() override;
    bool play() override;
    void pause() override;
    void stop() override;
    double currentTime() override;
    void setCurrentTime(double seconds) override;
    float rate() override;
    void setRate(float rate) override;
    bool isPlaying() override;

    struct State;

private:
    // Decodes from `seconds` at the current rate and puts it in place of what was queued and written.
    void refill(double seconds);
    // The file time now heard, and whether the end has been heard.
    double heardTime(bool& ended);

    std::shared_ptr<SoundOutput> server_;
    std::unique_ptr<State> state_;
    std::unique_ptr<PlaybackStream> stream_;
};

} // namespace corvanel::platform
