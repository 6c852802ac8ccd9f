/*
 * Turns the audio of a paused recording into speech events on a thread of its own. That thread
 * loads the detector, gives each arriving chunk to the Track of its source and sends the resulting
 * events through a channel to the holder of Events. A track counts time in 16 kHz samples and
 * converts to host times only when it reports. The detector is shared, but each track keeps its
 * own streaming state, and since the tracks are local to run, no lock guards them.
 */
#include "CorvanelKit/Capture/PausedVoices.h"

#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Inference/OnnxWeights.h"
#include "CorvanelKit/Speech/LiveCaptionPipeline.h"
#include "CorvanelKit/VoiceActivity/VoiceActivityDetector.h"
#include "CorvanelKit/VoiceActivity/VoiceActivityNetwork.h"
#include "Platform/Audio/HostTime.h"

#include <cmath>
#include <map>
#include <span>

namespace corvanel::PausedVoices {

using platform::AudioFormat;
using platform::HostTime;

Track::Track(AudioSource source) : source(source), converter(std::make_unique<BufferConverter>()) {}

// Sample counts are relative to origin: at a rate of 16000, sample 8000 lies 0.5 s after it. An
// empty sample or origin counts as 0.
std::uint64_t Track::hostTime(std::optional<std::int64_t> sample) const {
    const double seconds = double(sample.value_or(0)) / double(sampleRate);
    return origin.value_or(0) + HostTime::ticks(seconds);
}

std::vector<Speech> Track::hear(const AudioChunk& chunk, LiveVoiceActivity& detector) {
    static const AudioFormat target = AudioFormat::float32(double(sampleRate), 1, false);
    std::vector<Speech> events;
    std::shared_ptr<platform::PcmBuffer> converted;
    try {
        if (chunk.buffer)
            converted = converter->convert(chunk.buffer, target);
    } catch (const std::exception&) {
        // Neither processed nor pending has grown, so lost chunks show up as drift: once they add
        // up to more than 0.5 s, the check below starts the timeline again.
        return events;
    }
    if (!converted)
        return events;

    if (!origin) {
        origin = chunk.hostTime;
    } else {
        const double arrived = HostTime::secondsBetween(*origin, chunk.hostTime);
        // Samples still waiting in pending have arrived too, so they count. With 32000 samples
        // heard (2.0 s), a chunk stamped 2.6 s after origin is 0.6 s off and starts the track
        // over, while one at 2.4 s is simply appended.
        const double heard = double(processed + std::int64_t(pending.size())) / double(sampleRate);
        if (std::abs(arrived - heard) > largestDrift) {
            // The audio broke off or jumped: what was being said is over, and the timeline starts again here.
            if (speechStart)
                events.push_back({source, hostTime(speechStart), hostTime(state.pendingEnd.value_or(processed)), true});
            *this = Track(source);
            // The assignment emptied origin along with the detector state, the leftover samples
            // and the open speech. The current chunk, already converted, begins at sample 0 of the
            // new timeline.
            origin = chunk.hostTime;
        }
    }

    const float* samples = converted->channelData(0);
    pending.insert(pending.end(), samples, samples + converted->frameLength());

    std::size_t taken = 0;
    while (pending.size() - taken >= blockSamples) {
        const std::span<const float> block(pending.data() + taken, blockSamples);
        taken += blockSamples;
        LiveVoiceActivity::Step step;
        try {
            step = detector.process(block, state, LiveCaptionPipeline::speechSegmentation);
        } catch (const std::exception&) {
            // The count must grow for a failed block too, or every later event would be stamped
            // 0.256 s (4096 samples) early.
            processed += std::int64_t(blockSamples);
            continue;
        }
        processed += std::int64_t(blockSamples);
        state = std::move(step.state);
        using Kind = LiveVoiceActivity::Event::Kind;
        if (!step.event) {
            // processed moves in steps of 4096, so the first report comes two blocks after the
            // start event, at 8192 samples (0.512 s).
            if (speechStart && processed - toldUntil >= reportInterval) {
                toldUntil = processed;
                events.push_back({source, hostTime(speechStart), hostTime(state.pendingEnd.value_or(processed)), false});
            }
        } else if (step.event->kind == Kind::speechEnd) {
            // An end without an open speech tells nothing, for instance after the timeline has
            // started over.
            if (speechStart) {
                const std::int64_t end = std::max(*speechStart, step.event->sampleIndex);
                events.push_back({source, hostTime(speechStart), hostTime(end), true});
                speechStart.reset();
            }
        } else if (!speechStart) {
            speechStart = step.event->sampleIndex;
            toldUntil = processed;
            events.push_back({source, hostTime(speechStart), hostTime(speechStart), false});
        }
    }
    // Fewer than 4096 samples stay behind and open the first block of the next chunk.
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(taken));
    return events;
}

Events::Events(std::shared_ptr<Channel<Speech>> channel, std::jthread task)
    : channel_(std::move(channel)), task_(std::move(task)) {}

Events::~Events() {
    // Both members are empty after a move, hence the checks. The stop request has to come before
    // the join: it ends a receive the thread may be waiting in, which could otherwise last as long
    // as the audio stream stays open.
    if (channel_)
        channel_->cancel();
    if (task_.joinable()) {
        task_.request_stop();
        task_.join();
    }
}

std::optional<Speech> Events::next(std::stop_token stop) { return channel_->receive(std::move(stop)); }

namespace {

void run(const std::shared_ptr<Channel<CaptureEngine::PausedAudio>>& audio, const SpeechModelFiles& models,
         Channel<Speech>& events, std::stop_token stop) {
    using Model = SpeechModelFiles::ToolkitModel;
    if (!models.isModelDownloaded(Model::voiceActivity)) {
        FileLog::write("pause: no voice-activity model on disk; not listening for voices");
        return;
    }
    std::shared_ptr<LiveVoiceActivity> detector;
    try {
        // Read from where the download put it; nothing is fetched while the user pauses.
        auto network = std::make_shared<const VoiceActivityNetwork>(
            OnnxWeights::open(models.toolkitModelPath(Model::voiceActivity)));
        detector = VoiceActivityDetector::withNetwork(std::move(network));
    } catch (const std::exception& error) {
        FileLog::write(std::string("pause: voice-activity model unavailable — ") + error.what());
        return;
    }
    FileLog::write("pause: listening for voices");
    std::map<AudioSource, Track> tracks;
    // Counts finished speeches only, so one still open at the end is missing from the closing log
    // line.
    std::map<AudioSource, int> heard;
    while (!stop.stop_requested()) {
        auto paused = audio->receive(stop);
        if (!paused)
            break;
        auto found = tracks.find(paused->source);
        if (found == tracks.end())
            found = tracks.emplace(paused->source, Track(paused->source)).first;
        for (const Speech& speech : found->second.hear(paused->chunk, *detector)) {
            if (speech.isOver)
                ++heard[speech.source];
            events.send(speech);
        }
    }
    // A speech still open now gets no closing event: the pause is over, or nobody listens any more.
    FileLog::write("pause: stopped listening — speech heard " + std::to_string(heard[AudioSource::microphone]) +
                   " times on the microphone, " + std::to_string(heard[AudioSource::system]) +
                   " in the system audio");
}

} // namespace

Events listen(std::shared_ptr<Channel<CaptureEngine::PausedAudio>> audio, const SpeechModelFiles& models) {
    auto channel = std::make_shared<Channel<Speech>>(Channel<Speech>::Buffering::newest, Events::kept);
    std::jthread task(
        ThreadGuard::guarded("capture", [audio = std::move(audio), models, channel](std::stop_token stop) {
            // Finished on every way out, so that a listener is never left waiting on a run that failed.
            struct Finish {
                Channel<Speech>& channel;
                ~Finish() { channel.finish(); }
            } finish{*channel};
            run(audio, models, *channel, stop);
        }));
    return Events(channel, std::move(task));
}

} // namespace corvanel::PausedVoices
