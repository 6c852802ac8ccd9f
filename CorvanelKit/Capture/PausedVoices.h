#pragma once

#include "CorvanelCore/Foundation/Channel.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "CorvanelKit/Capture/AudioChunk.h"
#include "CorvanelKit/Capture/CaptureEngine.h"
#include "CorvanelKit/Passes/BufferConverter.h"
#include "CorvanelKit/Speech/SpeechModelFiles.h"
#include "CorvanelKit/VoiceActivity/LiveVoiceActivity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace corvanel {

// Listening for voices while a recording is paused: the audio the capture engine hears during a pause goes
// through one voice-activity detector, with a streaming state of its own per track, and comes out as
// events saying that speech has begun on a track, is still going on, or is over. Nothing here writes audio
// or changes the recording; the session controller uses the events to offer a resume.
namespace PausedVoices {

struct Speech {
    AudioSource source = AudioSource::microphone;
    // Host times: where the speech began, and up to where it has been heard (where it ended, once over).
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool isOver = false;

    bool operator==(const Speech&) const = default;
};

// What the listener knows of one track. Its timeline starts at the track's first chunk and starts over
// after a gap or a jump of more than half a second in the host times.
struct Track {
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::size_t blockSamples = 4096;
    // Still-going reports come at most this often, in samples of audio (0.5 s).
    static constexpr std::int64_t reportInterval = 8000;
    static constexpr double largestDrift = 0.5;

    explicit Track(AudioSource source);

    // Converts the chunk to 16 kHz, runs the detector over every whole block it completes and answers the
    // events in the order they came. A chunk that cannot be converted is lost for listening; a block the
    // detector fails on counts as heard and tells nothing.
    std::vector<Speech> hear(const AudioChunk& chunk, LiveVoiceActivity& detector);

    AudioSource source;
    std::unique_ptr<BufferConverter> converter;
    LiveVoiceActivity::StreamState state;
    std::vector<float> pending;
    std::optional<std::uint64_t> origin;
    std::int64_t processed = 0;
    std::optional<std::int64_t> speechStart;
    std::int64_t toldUntil = 0;

private:
    std::uint64_t hostTime(std::optional<std::int64_t> sample) const;
};

// The events of one listener, the newest 64 kept when the reader falls behind. Letting go of it cancels
// the listening thread and waits for it.
class Events {
public:
    static constexpr std::size_t kept = 64;

    Events(std::shared_ptr<Channel<Speech>> channel, std::jthread task);
    ~Events();
    Events(Events&&) noexcept = default;
    Events& operator=(Events&&) = delete;

    // The next event; none once listening has ended, or when `stop` is requested.
    std::optional<Speech> next(std::stop_token stop = {});

private:
    std::shared_ptr<Channel<Speech>> channel_;
    std::jthread task_;
};

// Starts listening on the paused-audio stream with the voice-activity model of the models folder, loaded
// when it is there and never fetched (a pause is no time to download). The events end with the stream,
// at once when there is no model or it cannot be loaded (each with its "pause: " line), or when the
// returned Events is let go of.
Events listen(std::shared_ptr<Channel<CaptureEngine::PausedAudio>> audio, const SpeechModelFiles& models);

} // namespace PausedVoices

} // namespace corvanel
