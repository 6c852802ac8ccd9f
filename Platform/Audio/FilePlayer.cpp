#include "Platform/Audio/FilePlayer.h"

#include "Platform/Audio/SoundServer.h"
#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/AudioFile/AudioFileReader.h"
#include "Platform/AudioFile/FfmpegCodecs.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace corvanel::platform {

namespace {

// What the server holds ahead of the speaker: small, so that a pause or the end is heard soon, and
// enough for a loaded machine to keep it filled.
constexpr double bufferSeconds = 0.25;
// What the decoding thread keeps ready beyond it, in output seconds.
constexpr double aheadSeconds = 1.0;
constexpr std::size_t blockFrames = 4096;
// What a seek decodes on the caller's thread before it returns, so the server has it at once.
constexpr std::size_t firstFrames = 4096;

// A run of decoded output: `media` is the file time of its first frame, each frame `rate` input frames on.
struct Chunk {
    std::vector<float> samples;
    double media = 0;
    double rate = 1;
    std::size_t taken = 0; // frames already written
};

// Where a run of written frames begins on the server's frame count, and what it plays.
struct Mark {
    std::uint64_t frame = 0;
    double media = 0;
    double rate = 1;
    bool silent = false; // silence written while nothing was decoded: the file time stands still
};

} // namespace

struct FilePlayer::State {
    // The decoder, under its own lock, which a seek holds from its seek until its frames are in place.
    std::mutex decodeMutex;
    std::unique_ptr<AudioFileReader> reader;
    std::unique_ptr<FfmpegCodecs::TempoFilter> tempo;
    double decodeMedia = 0; // file frame of the next output frame
    float decodeRate = 1;   // the speed `tempo` was made for
    bool inputDone = false;
    std::vector<float> input;

    double sampleRate = 0;
    std::uint32_t channels = 0;
    double duration = 0;

    // What the write handler and the decoding thread share.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::deque<Chunk> queue;
    std::size_t queuedFrames = 0;
    bool decoderDone = false;
    std::deque<Mark> marks;
    std::optional<std::uint64_t> endFrame;
    double lastMedia = 0;
    // The position while nothing written applies: paused, or a new position not heard yet.
    double anchor = 0;
    bool playing = false;
    bool streamEnded = false;
    float rate = 1;
    bool rateEnabled = false;

    std::jthread decoder;

    // Under decodeMutex: the next run of output, empty at the end of the file.
    Chunk decode(std::size_t frames) {
        Chunk chunk;
        chunk.media = decodeMedia / sampleRate;
        chunk.rate = tempo ? decodeRate : 1;
        chunk.samples.resize(frames * channels);
        std::size_t made = 0;
        if (!tempo) {
            made = reader->readFloat(chunk.samples.data(), frames);
            decodeMedia += static_cast<double>(made);
        } else {
            input.resize(blockFrames * channels);
            while ((made = tempo->pull(chunk.samples.data(), frames)) == 0) {
                if (inputDone)
                    break;
                if (std::size_t read = reader->readFloat(input.data(), blockFrames))
                    tempo->push(input.data(), read);
                else {
                    tempo->finish();
                    inputDone = true;
                }
            }
            decodeMedia += static_cast<double>(made) * chunk.rate;
        }
        chunk.samples.resize(made * channels);
        return chunk;
    }

    // The decoding thread.
    void run(std::stop_token stop) {
        const auto ahead = static_cast<std::size_t>(aheadSeconds * sampleRate);
        while (!stop.stop_requested()) {
            {
                std::unique_lock lock(mutex);
                if (!wake.wait(lock, stop, [&] { return !decoderDone && queuedFrames < ahead; }))
                    return;
            }
            std::lock_guard decoding(decodeMutex);
            {
                std::lock_guard lock(mutex);
                if (decoderDone)
                    continue;
            }
            Chunk chunk;
            try {
                chunk = decode(blockFrames);
            } catch (const std::exception&) {
                // A damaged stretch ends playback there, as the end of the file would.
            }
            std::lock_guard lock(mutex);
            if (chunk.samples.empty())
                decoderDone = true;
            else {
                queuedFrames += chunk.samples.size() / channels;
                queue.push_back(std::move(chunk));
            }
        }
    }

    // The server's write handler, on its thread.
    std::size_t write(float* into, std::size_t frames, std::uint64_t firstFrame) {
        std::lock_guard lock(mutex);
        // Marks long heard go, whether or not anyone asks for the time.
        const auto kept = static_cast<std::uint64_t>(10 * sampleRate);
        while (marks.size() > 1 && marks[1].frame + kept < firstFrame)
            marks.pop_front();
        std::size_t filled = 0;
        while (filled < frames) {
            if (queue.empty()) {
                // Silence keeps the stream running, so its clock goes on; it plays no part of the file.
                if (decoderDone && !endFrame)
                    endFrame = firstFrame + filled;
                if (marks.empty() || !marks.back().silent)
                    marks.push_back(Mark{firstFrame + filled, lastMedia, 1, true});
                std::memset(into + filled * channels, 0, (frames - filled) * channels * sizeof(float));
                filled = frames;
                break;
            }
            Chunk& chunk = queue.front();
            const std::size_t available = chunk.samples.size() / channels - chunk.taken;
            const std::size_t take = std::min(available, frames - filled);
            marks.push_back(Mark{firstFrame + filled,
                                 chunk.media + static_cast<double>(chunk.taken) * chunk.rate / sampleRate, chunk.rate,
                                 false});
            std::memcpy(into + filled * channels, chunk.samples.data() + chunk.taken * channels,
                        take * channels * sizeof(float));
            chunk.taken += take;
            filled += take;
            queuedFrames -= take;
            lastMedia = chunk.media + static_cast<double>(chunk.taken) * chunk.rate / sampleRate;
            if (chunk.taken * channels == chunk.samples.size())
                queue.pop_front();
        }
        wake.notify_all();
        return filled;
    }
};

FilePlayer::FilePlayer(std::shared_ptr<SoundOutput> server, const std::filesystem::path& file)
    : server_(std::move(server)), state_(std::make_unique<State>()) {
    try {
        state_->reader = FfmpegCodecs::shared().openPlaybackFile(file);
    } catch (const AudioFileError& error) {
        throw AudioPlayerError(error.code() == AudioFileError::Code::unsupported ? AudioPlayerError::Code::unavailable
                                                                                 : AudioPlayerError::Code::unreadable,
                               error.what());
    }
    if (State& s = *state_; s.reader) {
        s.sampleRate = s.reader->info().sampleRate;
        s.channels = static_cast<std::uint32_t>(s.reader->info().channels);
        if (s.sampleRate > 0 && s.channels > 0)
            s.duration = static_cast<double>(s.reader->length()) / s.sampleRate;
        else
            s.reader.reset();
    }
}

FilePlayer::~FilePlayer() {
    // The stream first: once it is stopped, no write handler runs into the state any more.
    if (stream_)
        stream_->stop();
    if (state_->decoder.joinable()) {
        state_->decoder.request_stop();
        state_->decoder.join();
    }
}

AudioPlayerFactory FilePlayer::factory(std::shared_ptr<SoundOutput> server) {
    return [server](const std::filesystem::path& file) -> std::unique_ptr<AudioPlayer> {
        return std::make_unique<FilePlayer>(server, file);
    };
}

double FilePlayer::duration() { return state_->reader ? state_->duration : 0; }

void FilePlayer::setEnableRate(bool enabled) {
    std::lock_guard lock(state_->mutex);
    state_->rateEnabled = enabled;
}

bool FilePlayer::prepareToPlay() {
    State& s = *state_;
    if (!s.reader)
        return false;
    if (stream_ && stream_->isRunning())
        return true;
    stream_.reset();
    try {
        auto stream = server_->startPlayback(
            AudioFormat::float32(s.sampleRate, s.channels, true), bufferSeconds,
            PlaybackHandlers{[&s](float* into, std::size_t frames, std::uint64_t first) { return s.write(into, frames, first); },
                             [&s](bool) {
                                 std::lock_guard lock(s.mutex);
                                 s.streamEnded = true;
                             }});
        stream->setCorked(true);
        stream_ = std::move(stream);
    } catch (const SoundServerError&) {
        return false;
    }
    {
        std::lock_guard lock(s.mutex);
        s.streamEnded = false;
    }
    if (!s.decoder.joinable())
        s.decoder = std::jthread([&s](std::stop_token stop) { s.run(stop); });
    return true;
}

void FilePlayer::refill(double seconds) {
    State& s = *state_;
    std::lock_guard decoding(s.decodeMutex);
    float rateNow;
    {
        std::lock_guard lock(s.mutex);
        rateNow = s.rate;
    }
    const auto frame = static_cast<std::int64_t>(std::llround(seconds * s.sampleRate));
    Chunk first;
    try {
        s.reader->seek(frame);
        s.tempo.reset();
        if (rateNow != 1)
            s.tempo = FfmpegCodecs::shared().createTempo(static_cast<int>(s.sampleRate), static_cast<int>(s.channels),
                                                         rateNow);
        s.decodeMedia = static_cast<double>(s.reader->position());
        s.decodeRate = rateNow;
        s.inputDone = false;
        first = s.decode(firstFrames);
    } catch (const std::exception&) {
        // Nothing more decodes from here: the position is taken and the file ends there.
    }
    auto install = [&] {
        std::lock_guard lock(s.mutex);
        s.queue.clear();
        s.marks.clear();
        s.endFrame.reset();
        s.anchor = seconds;
        s.lastMedia = seconds;
        s.queuedFrames = first.samples.size() / s.channels;
        s.decoderDone = first.samples.empty();
        if (!first.samples.empty())
            s.queue.push_back(std::move(first));
        s.wake.notify_all();
    };
    if (stream_) {
        try {
            stream_->flush(install);
        } catch (const SoundServerError&) {
            install();
        }
    } else
        install();
}

bool FilePlayer::play() {
    State& s = *state_;
    if (!prepareToPlay())
        return false;
    double from;
    {
        std::lock_guard lock(s.mutex);
        if (s.playing)
            return true;
        from = s.anchor >= s.duration ? s.duration : s.anchor;
    }
    refill(from);
    try {
        stream_->setCorked(false);
    } catch (const SoundServerError&) {
        return false;
    }
    std::lock_guard lock(s.mutex);
    s.playing = !s.streamEnded;
    return s.playing;
}

void FilePlayer::pause() {
    State& s = *state_;
    bool ended = false;
    const double now = heardTime(ended);
    {
        std::lock_guard lock(s.mutex);
        if (!s.playing)
            return;
        s.playing = false;
        s.anchor = now;
    }
    if (stream_) {
        try {
            stream_->setCorked(true);
        } catch (const SoundServerError&) {
            // Corking only spares the server work; a stream the server lost shows at the next play.
        }
    }
}

void FilePlayer::stop() {
    pause();
    if (stream_) {
        stream_->stop();
        stream_.reset();
    }
}

double FilePlayer::heardTime(bool& ended) {
    State& s = *state_;
    ended = false;
    {
        std::lock_guard lock(s.mutex);
        if (!s.playing)
            return s.anchor;
    }
    const std::optional<double> heard = stream_ ? stream_->heardFrame() : std::nullopt;
    std::lock_guard lock(s.mutex);
    if (s.streamEnded)
        ended = true;
    if (!heard || s.marks.empty() || s.marks.front().frame > *heard)
        return s.anchor;
    // Marks before the one now heard are no longer needed.
    while (s.marks.size() > 1 && s.marks[1].frame <= *heard)
        s.marks.pop_front();
    if (s.endFrame && *heard >= static_cast<double>(*s.endFrame)) {
        ended = true;
        return s.duration;
    }
    const Mark& mark = s.marks.front();
    const double time =
        mark.silent ? mark.media : mark.media + (*heard - static_cast<double>(mark.frame)) * mark.rate / s.sampleRate;
    return std::clamp(time, 0.0, s.duration);
}

double FilePlayer::currentTime() {
    bool ended = false;
    return heardTime(ended);
}

void FilePlayer::setCurrentTime(double seconds) {
    State& s = *state_;
    if (!s.reader)
        return;
    seconds = std::isfinite(seconds) ? std::clamp(seconds, 0.0, s.duration) : 0;
    bool playing;
    {
        std::lock_guard lock(s.mutex);
        playing = s.playing;
        if (!playing)
            s.anchor = seconds;
    }
    if (playing)
        refill(seconds);
}

float FilePlayer::rate() {
    std::lock_guard lock(state_->mutex);
    return state_->rate;
}

void FilePlayer::setRate(float rate) {
    State& s = *state_;
    if (!std::isfinite(rate))
        return;
    bool playing;
    {
        std::lock_guard lock(s.mutex);
        if (!s.rateEnabled || s.rate == std::clamp(rate, 0.5f, 2.0f))
            return;
        s.rate = std::clamp(rate, 0.5f, 2.0f);
        playing = s.playing;
    }
    // What the server holds was made at the old speed: the new one starts from the moment heard now.
    if (playing && s.reader)
        refill(currentTime());
}

bool FilePlayer::isPlaying() {
    State& s = *state_;
    bool ended = false;
    heardTime(ended);
    bool justEnded = false;
    {
        std::lock_guard lock(s.mutex);
        if (ended && s.playing) {
            s.playing = false;
            s.anchor = s.duration;
            justEnded = true;
        }
        if (!justEnded)
            return s.playing;
    }
    // The stream plays silence from here; corking it saves the server the work. (Not under the state's
    // lock: the server's thread takes that lock inside its own.)
    if (stream_)
        try {
            stream_->setCorked(true);
        } catch (const SoundServerError&) {
            // Corking only spares the server work; a stream the server lost shows at the next play.
        }
    return false;
}

} // namespace corvanel::platform
