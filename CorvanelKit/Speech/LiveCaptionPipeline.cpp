/*
 * Takes two live audio streams from conversion to queued decode jobs, and runs the threads that do
 * it. Each intake thread appends 16 kHz samples to its track and pumps; the pump feeds blocks of
 * 4096 samples to the detector, the microphone's after echo cancelling, and speech boundaries
 * become finals or drafts that the decode worker takes. All of this shares the tracks and queues
 * under mutex_: a function that takes a Lock expects it held and may let it go on the way. run()
 * starts the detector first, joins the workers and then the relays, and finishes the outputs last.
 */
#include "CorvanelKit/Speech/LiveCaptionPipeline.h"

#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/TranscriptionLog.h"
#include "CorvanelKit/Capture/ProcessMemory.h"
#include "CorvanelKit/Echo/LiveEchoCanceller.h"
#include "CorvanelKit/Passes/BufferConverter.h"
#include "CorvanelKit/Speech/LiveCaptionsError.h"
#include "CorvanelKit/VoiceActivity/VoiceActivityDetector.h"
#include "Platform/Audio/HostTime.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace corvanel {

namespace {

// The distance between the limit and what is kept makes trimming rare: a trim drops more than
// 160,000 samples (10 s) at once, so the front of the buffers is not shifted on each append.
constexpr std::int64_t rawLimit = 1'600'000; // 100 s
constexpr std::int64_t rawKept = 1'440'000;  // 90 s
constexpr std::size_t staleBatch = 64;
// Below the 14 s maxSpeechDuration given to the detector, so unbroken speech is cut by
// detectSpeech at a point it picks itself.
constexpr std::int64_t longestSegment = 192000; // 12 s
// Failures are counted in whole blocks, so the limit is met at the 20th failing block in a row: 19
// blocks are 77,824 samples, 20 are 81,920.
constexpr std::int64_t unheardLimit = 80000;    // 5 s
constexpr auto mergeWithin = std::chrono::milliseconds(50);
// How long the microphone is held back for a system track that has stopped delivering audio.
constexpr double silentSystemSeconds = 0.5;
constexpr auto decodePoll = std::chrono::milliseconds(15);

std::string oneDecimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string sourceName(AudioSource source) { return std::string(rawValue(source)); }

void log(const std::string& line) { TranscriptionLog::write(line); }

// Forwards each call unchanged to the canceller it owns, so that the pipeline depends on the
// interface alone and another canceller can be passed in through Options.
class LiveEcho final : public LiveCaptionPipeline::EchoCanceling {
public:
    explicit LiveEcho(std::int64_t letGoEvery) : canceller_(letGoEvery) {}
    std::vector<float> process(std::span<const float> microphone, std::span<const float> system,
                               std::int64_t position) override {
        return canceller_.process(microphone, system, position);
    }
    float residualRatio(std::int64_t start, std::int64_t end) const override {
        return canceller_.residualRatio(start, end);
    }
    bool speakerSilentAround(std::int64_t start, std::int64_t end) const override {
        return canceller_.speakerSilentAround(start, end);
    }
    bool microphoneHeard(std::int64_t start, std::int64_t end) const override {
        return canceller_.microphoneHeard(start, end);
    }

private:
    LiveEchoCanceller canceller_;
};

} // namespace

std::unique_ptr<LiveCaptionPipeline::EchoCanceling> LiveCaptionPipeline::EchoCanceling::live(std::int64_t letGoEvery) {
    return std::make_unique<LiveEcho>(letGoEvery);
}

std::shared_ptr<LiveVoiceActivity> LiveCaptionPipeline::loadDetector(const SpeechModelDownload& models,
                                                                     std::stop_token stop) {
    return models.fetchVoiceActivityModel(stop);
}

// --- Tracks.

std::optional<std::vector<float>> LiveCaptionPipeline::Track::samples(std::int64_t first, std::int64_t end,
                                                                       bool fromCleaned) const {
    const std::vector<float>& buffer = fromCleaned ? cleaned : raw;
    // Indices are session indices, not buffer offsets: with base 1000 and 500 samples held, [1000,
    // 1500) can be copied, while 999 or 1501 as a bound gives none. An empty or reversed range
    // gives none too.
    if (first < base || first >= end || base + static_cast<std::int64_t>(buffer.size()) < end)
        return std::nullopt;
    return std::vector<float>(buffer.begin() + (first - base), buffer.begin() + (end - base));
}

// Moves base forward by as much as it erases, so that base + i stays the session index of element
// i in both buffers and end() does not change.
void LiveCaptionPipeline::Track::trim() {
    if (static_cast<std::int64_t>(raw.size()) <= rawLimit)
        return;
    const std::int64_t drop = static_cast<std::int64_t>(raw.size()) - rawKept;
    // Only audio the detector has been through may go.
    if (drop >= processed - base)
        return;
    raw.erase(raw.begin(), raw.begin() + drop);
    // The cleaned buffer is empty on the system track and ends at processed on the microphone, so
    // it can be shorter than raw; the minimum keeps the erase inside it.
    cleaned.erase(cleaned.begin(), cleaned.begin() + std::min<std::int64_t>(static_cast<std::int64_t>(cleaned.size()), drop));
    base += drop;
    std::size_t stale = 0;
    // Records are in order of arrival, so the stale ones, those that end at or before the new
    // base, are all at the front.
    while (stale < captured.size() && captured[stale].end <= base)
        ++stale;
    // Erased only in batches of more than 64, and never when all are stale, so the newest record
    // stays for the next append to compare with.
    if (stale < captured.size() && stale > staleBatch)
        captured.erase(captured.begin(), captured.begin() + static_cast<std::ptrdiff_t>(stale));
}

std::optional<LiveCaptionPipeline::Instant> LiveCaptionPipeline::Track::capturedAt(std::int64_t index) const {
    if (captured.empty() || captured.back().end < index)
        return std::nullopt;
    std::size_t earliest = captured.size() - 1;
    while (earliest > 0 && captured[earliest - 1].end >= index)
        --earliest;
    const Captured& record = captured[earliest];
    // An index before the record's start counts as its start, so the result is never earlier than
    // the record's own time.
    const double seconds = static_cast<double>(std::max<std::int64_t>(index - record.start, 0)) / rate;
    return record.at + std::chrono::duration_cast<Instant>(std::chrono::duration<double>(seconds));
}

// Unlike samples(), this does not fail on missing audio. With [1000, 1500) held, window(900, 1100)
// is 100 zeros followed by the first 100 samples; a range wholly outside leaves the loop without a
// step and is all zeros.
std::vector<float> LiveCaptionPipeline::Track::window(std::int64_t first, std::int64_t end) const {
    std::vector<float> values(static_cast<std::size_t>(std::max<std::int64_t>(end - first, 0)), 0.0f);
    const std::int64_t from = std::max(first, base), to = std::min(end, this->end());
    for (std::int64_t index = from; index < to; ++index)
        values[static_cast<std::size_t>(index - first)] = raw[static_cast<std::size_t>(index - base)];
    return values;
}

// --- The pipeline.

LiveCaptionPipeline::LiveCaptionPipeline(Options options)
    : outputs_(std::move(options.outputs)), sessionTime_(std::move(options.sessionTime)),
      voices_(std::move(options.voices)), echo_(std::move(options.echo)), updates_(options.updates),
      fallbackLocale_(std::move(options.fallbackLocale)), vocabulary_(std::move(options.vocabulary)),
      loadVoiceActivity_(std::move(options.loadVoiceActivity)), fallbackCaptions_(std::move(options.fallbackCaptions)),
      model_(std::move(options.model)), clock_(*options.clock), footprint_(std::move(options.footprint)),
      decodeJob_(std::move(options.decodeJob)) {
    // 160,000 samples are 10 s at the pipeline's rate.
    if (!echo_)
        echo_ = EchoCanceling::live(160000);
    // Every source gets its track here, because track() looks it up with at(), which throws for a
    // missing key.
    for (AudioSource source : allAudioSources)
        tracks_.emplace(source, std::make_unique<Track>(source, clock_.now()));
}

// Stops what can outlive run(): the relays and the voice identifier. All relays are asked to stop
// before the first is waited for, so they wind down side by side.
LiveCaptionPipeline::~LiveCaptionPipeline() {
    std::vector<std::shared_ptr<std::jthread>> relays;
    {
        Lock lock(mutex_);
        relays.swap(handedOver_);
    }
    for (auto& task : relays)
        task->request_stop();
    // Dropping the last reference to a jthread joins it. This happens after the mutex is released,
    // since a relay waiting for that mutex could otherwise never end.
    relays.clear();
    if (identifications_)
        identifications_->finish();
    if (identifier_.joinable()) {
        identifier_.request_stop();
        identifier_.join();
    }
}

// A missing loader, a null detector and a thrown error all take the same road: the error is
// logged, the outputs are finished with it, and the caller gets false.
bool LiveCaptionPipeline::start() {
    std::shared_ptr<LiveVoiceActivity> detector;
    try {
        if (!loadVoiceActivity_)
            throw std::runtime_error("no voice activity model");
        detector = loadVoiceActivity_();
        if (!detector)
            throw std::runtime_error("no voice activity model");
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log("live: voice activity model unavailable \u2014 " + describeError(error, "unknown error"));
        Lock lock(mutex_);
        finishLocked(error);
        return false;
    }
    // Locked only now, so that setters and snapshots are not held up while the detector loads.
    Lock lock(mutex_);
    vad_ = std::move(detector);
    for (auto& [source, output] : outputs_)
        if (output)
            output->send(TranscriptionEvent{.kind = TranscriptionEvent::Kind::ready});
    std::string line = "live: captions running (Qwen3-ASR)";
    if (!vocabulary_.empty())
        line += ", vocabulary of " + std::to_string(vocabulary_.size()) + " words";
    log(line);
    // The start of the elapsed time by which run() divides the decode time.
    runStart_ = clock_.now();
    return true;
}

void LiveCaptionPipeline::run(LiveAudioQueue::Stream microphone, LiveAudioQueue::Stream system, std::stop_token stop) {
    if (!start())
        return;
    // The intakes and the decode worker run on threads of their own; when one of them ends while captions
    // are over and nothing is handed over, the others are stopped too.
    std::stop_source children;
    // Passes the caller's stop on to the workers, while children can also be stopped from here
    // without touching the caller's token.
    std::stop_callback forward(stop, [&children] { children.request_stop(); });
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    int done = 0;
    // Runs at the end of each worker. The pipeline's mutex is released before doneMutex is taken,
    // so the two are never held together. While relays exist the intakes must go on, as they are
    // what feeds the relays' queues.
    auto completed = [&] {
        {
            Lock lock(mutex_);
            if (ended_ && relays_.empty())
                children.request_stop();
        }
        std::lock_guard guard(doneMutex);
        ++done;
        doneChanged.notify_all();
    };
    const std::stop_token childStop = children.get_token();
    std::thread workers[] = {
        std::thread(ThreadGuard::guarded("speech",
                                         [&, audio = std::move(microphone)]() mutable {
                                             intake(AudioSource::microphone, std::move(audio), childStop);
                                             completed();
                                         })),
        std::thread(ThreadGuard::guarded("speech",
                                         [&, audio = std::move(system)]() mutable {
                                             intake(AudioSource::system, std::move(audio), childStop);
                                             completed();
                                         })),
        std::thread(ThreadGuard::guarded("speech",
                                         [&] {
                                             decodeWorker(childStop);
                                             completed();
                                         })),
    };
    {
        // Waits until all three workers have reported; the joins below then only wait for their
        // last instructions.
        std::unique_lock guard(doneMutex);
        doneChanged.wait(guard, [&] { return done == 3; });
    }
    for (std::thread& worker : workers)
        worker.join();

    // The end road.
    std::vector<std::shared_ptr<std::jthread>> relays;
    {
        // Buffers go only when captions ended early. The relay handles are copied under the lock
        // and joined without it; the copies share their threads with handedOver_, which the
        // destructor empties.
        Lock lock(mutex_);
        if (ended_)
            releaseBuffers();
        relays = handedOver_;
    }
    // Without a stop request the relays are left to run to their own end, so the recognizer can
    // still deliver what it has.
    if (stop.stop_requested())
        for (auto& task : relays)
            task->request_stop();
    for (auto& task : relays)
        if (task->joinable())
            task->join();
    Stats stats;
    std::int64_t unreadable = 0;
    bool handedOver = false;
    double elapsed = 0;
    {
        Lock lock(mutex_);
        elapsed = secondsSince(runStart_);
        samplePeakMemory();
        stats = stats_;
        unreadable = unreadable_;
        handedOver = !relays_.empty();
    }
    const std::string summary = voices_ ? voices_->summary() : std::string();
    // The share of the run spent decoding: 30 s of decoding in a run of 120 s gives 0.25. The
    // floor of one second keeps a very short run from dividing by nearly zero.
    const double decodeSeconds = std::chrono::duration<double>(stats.decodeTime).count();
    log(statisticsLine(stats, unreadable, handedOver, summary, decodeSeconds / std::max(elapsed, 1.0)));
    // Comes after the relays are joined, so that their outputs are not closed under them. It does
    // nothing when captions have already ended, so an earlier error stays the one reported.
    finish();
}

// The flag is tested and cleared under the lock, so of several callers only one gets through to
// the model, which is then called with the lock released.
void LiveCaptionPipeline::releaseModel() {
    {
        Lock lock(mutex_);
        if (!holdsModel_)
            return;
        holdsModel_ = false;
    }
    if (model_)
        model_->endLiveSession();
}

void LiveCaptionPipeline::setVocabulary(std::vector<std::string> words) {
    Lock lock(mutex_);
    if (words == vocabulary_)
        return;
    vocabulary_ = std::move(words);
    log("live: vocabulary of " + std::to_string(vocabulary_.size()) + " words");
}

// Hiding drops the drafts still queued and keeps detectSpeech from making new ones; finals are
// untouched. A draft already taken for decoding is not stopped here.
void LiveCaptionPipeline::setShowsLinesInProgress(bool shows) {
    Lock lock(mutex_);
    if (shows == updates_)
        return;
    updates_ = shows;
    if (!shows)
        for (auto& [source, each] : tracks_)
            each->update.reset();
    log(std::string("live: lines in progress ") + (shows ? "shown again" : "out of sight; final lines only"));
}

// --- Intake.

void LiveCaptionPipeline::intake(AudioSource source, LiveAudioQueue::Stream audio, std::stop_token stop) {
    BufferConverter converter;
    const platform::AudioFormat target = platform::AudioFormat::float32(rate, 1, false);
    bool first = true;
    while (std::optional<AudioChunk> chunk = audio.next(stop)) {
        {
            Lock lock(mutex_);
            // Looked up anew for each chunk, since the handover can come between two of them. From
            // then on a chunk goes to the relay as captured, without conversion or detection.
            if (auto relay = relays_.find(source); relay != relays_.end()) {
                // A dropped chunk would leave a hole in the recognizer's audio, so this source's
                // captions end with an error instead.
                if (relay->second->push(*chunk) == LiveAudioQueue::Push::dropped) {
                    relay->second->finish();
                    log("live: the system's captions fell too far behind (" + sourceName(source) +
                        "); they end here, and the recording goes on");
                    if (const Output& output = outputs_[source])
                        output->finish(std::make_exception_ptr(LiveCaptionsError()));
                }
                continue;
            }
        }
        // Carries the capture time over from the host clock to the pipeline's clock: a chunk
        // captured 0.2 s ago gets the clock's present time less 0.2 s.
        const double ago = platform::HostTime::secondsBetween(chunk->hostTime, platform::HostTime::now());
        const Instant capturedAt =
            clock_.now() - std::chrono::duration_cast<Instant>(std::chrono::duration<double>(ago));
        std::shared_ptr<platform::PcmBuffer> converted;
        try {
            converted = converter.convert(chunk->buffer, target);
        } catch (const std::exception&) {
            continue;
        }
        if (!converted)
            continue;
        const float* data = converted->channelData(0);
        std::vector<float> samples(data, data + converted->frameLength());
        std::optional<double> sessionStart;
        // The flag stays set until a chunk has been converted, so the track starts at the session
        // time of the first chunk whose audio is really appended. Without a session clock it
        // starts at 0.
        if (first)
            sessionStart = sessionTime_ ? sessionTime_(chunk->hostTime) : 0.0;
        {
            Lock lock(mutex_);
            appendLocked(lock, source, std::move(samples), sessionStart, chunk->hostTime, capturedAt);
        }
        first = false;
    }
    // After a handover the rest of the audio is the relay's business, so the converter is not
    // flushed and the track is not closed.
    if (endRelay(source))
        return;
    try {
        // The converter may still hold samples of the last chunk. They carry no session start, so
        // a track that never started ignores them, and no capture time, so capturedAt() gives none
        // for indices past the last record.
        if (auto rest = converter.flush(target); rest && *rest && (*rest)->frameLength() > 0) {
            const float* data = (*rest)->channelData(0);
            append(source, std::vector<float>(data, data + (*rest)->frameLength()), std::nullopt, 0, std::nullopt);
        }
    } catch (const std::exception&) {
        // What the converter still held is under one chunk's length; the track ends all the same.
    }
    endInput(source);
}

bool LiveCaptionPipeline::endRelay(AudioSource source) {
    Lock lock(mutex_);
    auto relay = relays_.find(source);
    if (relay == relays_.end())
        return false;
    relay->second->finish();
    return true;
}

// The flag is set before pumping: it lets the pump close the last segment, and it frees the
// microphone from waiting for an ended system track.
void LiveCaptionPipeline::endInput(AudioSource source) {
    Lock lock(mutex_);
    track(source).finished = true;
    pump(lock);
}

void LiveCaptionPipeline::append(AudioSource source, std::vector<float> samples, std::optional<double> sessionStart,
                                 std::uint64_t hostTime, std::optional<Instant> capturedAt) {
    Lock lock(mutex_);
    appendLocked(lock, source, std::move(samples), sessionStart, hostTime, capturedAt);
}

void LiveCaptionPipeline::appendLocked(Lock& lock, AudioSource source, std::vector<float> samples,
                                       std::optional<double> sessionStart, std::uint64_t hostTime,
                                       std::optional<Instant> capturedAt) {
    Track& each = track(source);
    if (ended_)
        return;
    // Fixes the track's place on the session timeline, once. A session start of 2.5 s gives index
    // 40,000, and base and processed begin there too, so the empty buffer already has the right
    // indices.
    if (sessionStart && !each.startIndex) {
        const std::int64_t index = std::llround(*sessionStart * rate);
        each.startIndex = each.base = each.processed = index;
        yield(source, TranscriptionEvent{.kind = TranscriptionEvent::Kind::inputStarted, .hostTime = hostTime});
    }
    // Samples without a known start have no index and are left out.
    if (!each.startIndex)
        return;
    // Read before the insert, as the new capture record covers exactly [oldEnd, end()).
    const std::int64_t oldEnd = each.end();
    each.raw.insert(each.raw.end(), samples.begin(), samples.end());
    each.lastArrival = clock_.now();
    if (capturedAt) {
        stats_.mostDelayed = std::max(stats_.mostDelayed, secondsSince(*capturedAt));
        // Small chunks share a record if they adjoin it and come less than 50 ms after its first
        // one. With chunks every 20 ms, those at 0, 20 and 40 ms share one and the chunk at 60 ms
        // opens the next.
        if (!each.captured.empty() && each.captured.back().end == oldEnd &&
            *capturedAt - each.captured.back().at < mergeWithin)
            each.captured.back().end = each.end();
        else
            each.captured.push_back({oldEnd, each.end(), *capturedAt});
    }
    each.trim();
    pump(lock);
}

// --- The pump and the detector.

void LiveCaptionPipeline::pump(Lock& lock) {
    // detectSpeech lets the lock go, so the other intake can get here in the middle of a pump. It
    // only leaves a note, and the running pump goes round again; two pumps at once could give a
    // track's detector its blocks out of order.
    if (pumping_) {
        pumpAgain_ = true;
        return;
    }
    pumping_ = true;
    do {
        pumpAgain_ = false;
        stepSystem(lock);
        stepMicrophone(lock);
        for (auto& [source, each] : tracks_) {
            Track& t = *each;
            // Closes a track once its input has ended and less than a whole block is left, as that
            // rest will never fill up.
            if (!t.finished || t.end() >= t.processed + blockSize)
                continue;
            // The microphone's last partial block is never cleaned, so its speech ends where cleaning stopped.
            const std::int64_t end = source == AudioSource::system ? t.end() : t.processed;
            if (t.speechStart && *t.speechStart < end)
                queueFinal(t, *t.speechStart, end, false);
            // A finished track passes the test above on every later pump as well; the reset keeps
            // its last segment from being queued twice.
            t.speechStart.reset();
        }
    } while (pumpAgain_);
    pumping_ = false;
}

void LiveCaptionPipeline::stepSystem(Lock& lock) {
    Track& system = track(AudioSource::system);
    if (!system.startIndex)
        return;
    while (!ended_ && system.end() >= system.processed + blockSize) {
        const auto from = system.raw.begin() + (system.processed - system.base);
        // A copy, because an append can reallocate or trim raw while the detector runs without the
        // lock.
        std::vector<float> block(from, from + blockSize);
        const std::int64_t first = system.processed;
        // Moved on before detectSpeech opens the lock, so the state others see then already counts
        // this block as taken.
        system.processed += blockSize;
        detectSpeech(lock, system, first, std::move(block));
    }
}

void LiveCaptionPipeline::stepMicrophone(Lock& lock) {
    Track& microphone = track(AudioSource::microphone);
    Track& system = track(AudioSource::system);
    if (!microphone.startIndex)
        return;
    // The echo canceller waits for the far side's audio of the same moment, but never for a silent or
    // ended system track.
    std::int64_t limit = microphone.end();
    // With the microphone at 50,000 and the system at 45,000, only blocks that end by 45,000 are
    // cleaned now. The rest waits for a later pump, which the system's next append starts.
    if (system.startIndex && !system.finished && secondsSince(system.lastArrival) <= silentSystemSeconds)
        limit = std::min(limit, system.end());
    while (!ended_ && limit >= microphone.processed + blockSize) {
        const std::int64_t first = microphone.processed;
        std::optional<std::vector<float>> block = microphone.samples(first, first + blockSize, false);
        if (!block)
            break;
        // Zeros stand for a far side that has not started, and window() fills in zeros where its
        // audio is missing, so the canceller gets a full block each time.
        const std::vector<float> far =
            system.startIndex ? system.window(first, first + blockSize) : std::vector<float>(blockSize, 0.0f);
        std::vector<float> cleaned = echo_->process(*block, far, first);
        // The cleaned samples and processed advance together before the lock is opened, which
        // keeps cleaned aligned with raw from base on.
        microphone.cleaned.insert(microphone.cleaned.end(), cleaned.begin(), cleaned.end());
        microphone.processed += blockSize;
        detectSpeech(lock, microphone, first, std::move(cleaned));
    }
}

// Runs one block through the detector and turns its events into segments. The lock is open during
// the model call, so the track is read again afterwards.
void LiveCaptionPipeline::detectSpeech(Lock& lock, Track& track, std::int64_t first, std::vector<float> block) {
    if (!vad_ || !track.startIndex)
        return;
    // This reference keeps the detector alive for the call even if vad_ is reset meanwhile.
    const std::shared_ptr<LiveVoiceActivity> detector = vad_;
    // The detector works on a copy. The track's own state is replaced only after success, so a
    // failed block leaves the last good state for the next one.
    LiveVoiceActivity::StreamState state = track.vad;
    std::optional<LiveVoiceActivity::Step> step;
    std::exception_ptr failure;
    lock.unlock();
    try {
        step = detector->process(block, std::move(state), speechSegmentation);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    if (failure) {
        voiceActivityFailed(lock, static_cast<std::int64_t>(block.size()), track, failure);
        return;
    }
    // Only failures in a row count towards the limit, so one good block sets the count back to
    // zero.
    if (track.unheard >= 1) {
        log("live: the voice-activity model works again on the " + sourceName(track.source) + " track, after failing on " +
            oneDecimal(static_cast<double>(track.unheard) / rate) + " s");
        track.unheard = 0;
    }
    track.vad = std::move(step->state);
    if (step->event && track.startIndex) {
        // Events count from the track's first sample: event index 8000 on a track that starts at
        // 40,000 is session index 48,000.
        const std::int64_t index = step->event->sampleIndex + *track.startIndex;
        if (step->event->kind == LiveVoiceActivity::Event::Kind::speechStart) {
            // A start inside an open segment is ignored. For a new one lastUpdate is set to its
            // start, so the first draft is timed from the speech itself.
            if (!track.speechStart) {
                track.speechStart = index;
                track.lastUpdate = index;
                track.followsCut = false;
            }
        } else {
            // After a cut the open start may already lie at or past the reported end; such an
            // empty range is not queued.
            if (track.speechStart && *track.speechStart < index)
                queueFinal(track, *track.speechStart, index, false);
            track.speechStart.reset();
        }
    }
    const std::int64_t blockEnd = first + static_cast<std::int64_t>(block.size());
    if (!track.speechStart)
        return;
    const std::int64_t start = *track.speechStart;
    if (blockEnd - start < longestSegment) {
        if (!updates_)
            return;
        // The first line in progress of a segment comes after half a second of speech, later ones every second.
        const std::int64_t due = track.shown || track.update ? 16000 : 8000;
        // Checked once per block, so drafts come at block ends. For speech from 40,000 with blocks
        // aligned to it, the first is due at 48,192 (8192 samples in) and the next at 64,576. Each
        // draft spans the whole segment so far and replaces one still queued.
        if (blockEnd - track.lastUpdate >= due) {
            track.update = Job{track.source, start, blockEnd, false, track.segment, !track.shown, false, track.followsCut};
            track.lastUpdate = blockEnd;
        }
        return;
    }
    // Searches from 4 s to 0.3 s before the block's end. For a segment from 0 that reaches the
    // limit at 192,512, that is 128,512 to 187,712.
    const std::int64_t cut = quietestCut(track, std::max(start + 16000, blockEnd - 64000), blockEnd - 4800);
    queueFinal(track, start, cut, true);
    // The next segment begins exactly where the last one ended, so no sample is lost or decoded in
    // both.
    track.speechStart = cut;
    track.lastUpdate = cut;
    // Set after queueFinal, which still reads the flag for the segment it closes.
    track.followsCut = true;
}

void LiveCaptionPipeline::voiceActivityFailed(Lock& lock, std::int64_t count, Track& track, std::exception_ptr error) {
    const std::string source = sourceName(track.source);
    // Logged for the first failure in a row only, not for every block.
    if (track.unheard == 0)
        log("live: the voice-activity model failed on the " + source + " track \u2014 " + describeError(error, "unknown error"));
    track.unheard += count;
    stats_.unheard += count;
    // Below the limit captions go on without the failed blocks. Past it, nothing more is done if a
    // handover or the end has already come, for instance through the other track.
    if (track.unheard < unheardLimit || !relays_.empty() || ended_)
        return;
    const std::string reason = "the voice-activity model failed on the " + source + " track for " +
                               std::to_string(track.unheard / rate) + " s running";
    if (fallbackLocale_ && fallbackCaptions_) {
        handOverLocked(lock, reason);
        return;
    }
    log("live: " + reason + "; captions end");
    // No recognizer can take over, so the waiting jobs are dropped and the outputs finish with the
    // detector's error.
    finals_.clear();
    for (auto& [each, t] : tracks_)
        t->update.reset();
    finishLocked(error);
}

// Closes the track's segment and readies its fields for the next. Callers check that the range is
// not empty, and they set speechStart and followsCut themselves, because an end and a cut need
// different values.
void LiveCaptionPipeline::queueFinal(Track& track, std::int64_t first, std::int64_t end, bool continued) {
    finals_.push_back(Job{track.source, first, end, true, track.segment, false, continued, track.followsCut});
    // A draft of the segment still being decoded would only be dropped.
    if (auto decoding = draftsDecoding_.find(track.source); decoding != draftsDecoding_.end())
        decoding->second.request_stop();
    // The final carries the number its drafts had; later drafts get the next one and so count as
    // another segment.
    ++track.segment;
    track.update.reset();
    track.shown = false;
    track.draft.clear();
    track.drafts = 0;
}

// --- The end of captions.

void LiveCaptionPipeline::finish(std::exception_ptr error) {
    Lock lock(mutex_);
    finishLocked(std::move(error));
}

// The first call decides how the streams end; later ones return at once. The flag also stops
// appending, detection and the decode worker.
void LiveCaptionPipeline::finishLocked(std::exception_ptr error) {
    if (ended_)
        return;
    ended_ = true;
    for (auto& [source, output] : outputs_) {
        if (!output)
            continue;
        if (error)
            output->finish(error);
        else
            output->finish();
    }
}

void LiveCaptionPipeline::releaseBuffers() {
    for (auto& [source, each] : tracks_) {
        // Swapping with an empty vector gives the memory back, whereas clear() would keep the
        // capacity of up to 100 s of audio.
        std::vector<float>().swap(each->raw);
        std::vector<float>().swap(each->cleaned);
        each->captured.clear();
        each->written.clear();
        each->draft.clear();
    }
    finals_.clear();
    vad_.reset();
}

void LiveCaptionPipeline::samplePeakMemory() {
    std::optional<std::uint64_t> footprint;
    // A reader that was passed in is the only source used, even when it returns none. Otherwise a
    // reading of 0 from the process counts as unreadable and leaves the peak alone.
    if (footprint_) {
        footprint = footprint_();
    } else if (const std::uint64_t read = ProcessMemory::footprint(); read > 0) {
        footprint = read;
    }
    if (footprint)
        stats_.peakMemory = std::max(stats_.peakMemory, *footprint);
}

double LiveCaptionPipeline::secondsSince(Instant instant) const {
    return std::chrono::duration<double>(clock_.now() - instant).count();
}

// Uses find rather than the index operator, so a source without an output gets no empty entry and
// its event is dropped.
void LiveCaptionPipeline::yield(AudioSource source, TranscriptionEvent event) {
    auto output = outputs_.find(source);
    if (output != outputs_.end() && output->second)
        output->second->send(std::move(event));
}

// --- Decode worker.

void LiveCaptionPipeline::decodeWorker(std::stop_token stop) {
    for (;;) {
        Lock lock(mutex_);
        // Kept as a member so that decoding started from here can see the run's stop.
        decodeStop_ = stop;
        if (stop.stop_requested() || !relays_.empty() || ended_)
            return;
        // With a job handler set, the model is bypassed, and the handler runs with the lock open
        // so that it can call the pipeline.
        if (decodeJob_) {
            if (std::optional<Job> job = nextJobLocked(lock)) {
                lock.unlock();
                decodeJob_(*job);
                lock.lock();
                samplePeakMemory();
                continue;
            }
        } else if (const std::vector<Job> jobs = nextJobsLocked(lock); !jobs.empty()) {
            decodeLocked(lock, jobs);
            samplePeakMemory();
            continue;
        }
        // Looked at again because choosing a job takes the lock by reference and may have let it
        // go.
        if (ended_)
            return;
        // With both inputs ended, a pump under way can still queue a last final, so the worker
        // stays until that is over too.
        const bool waiting = pumping_ || !finals_.empty() ||
                             std::any_of(tracks_.begin(), tracks_.end(), [](const auto& each) { return !each.second->finished; });
        if (!waiting)
            return;
        // The lock is opened before the sleep; otherwise the intakes could not append the audio
        // the worker waits for.
        lock.unlock();
        clock_.sleepUntil(clock_.now() + decodePoll, stop);
    }
}

// --- Tests and diagnostics.

LiveCaptionPipeline::Snapshot LiveCaptionPipeline::snapshot() const {
    // Everything is copied in one hold of the lock, so base, processed and the counts belong to
    // the same moment. Audio is given by its sample counts only.
    Lock lock(mutex_);
    Snapshot shot;
    shot.finals = finals_;
    for (const auto& [source, each] : tracks_) {
        shot.updates[source] = each->update;
        shot.startIndex[source] = each->startIndex;
        shot.speechStart[source] = each->speechStart;
        shot.base[source] = each->base;
        shot.processed[source] = each->processed;
        shot.rawCount[source] = static_cast<std::int64_t>(each->raw.size());
        shot.cleanedCount[source] = static_cast<std::int64_t>(each->cleaned.size());
        shot.capturedCount[source] = static_cast<std::int64_t>(each->captured.size());
        shot.segment[source] = each->segment;
        shot.finished[source] = each->finished;
        shot.written[source] = each->written;
        shot.draft[source] = each->draft;
        shot.drafts[source] = each->drafts;
    }
    shot.ended = ended_;
    shot.heardRemote = heardRemote_;
    shot.handedOver = !relays_.empty();
    shot.holdsModel = holdsModel_;
    shot.showsLinesInProgress = updates_;
    shot.unreadable = unreadable_;
    shot.stats = stats_;
    shot.vocabulary = vocabulary_;
    return shot;
}

void LiveCaptionPipeline::modify(
    const std::function<void(std::map<AudioSource, std::unique_ptr<Track>>&, std::vector<Job>&)>& change) {
    // The callback runs with the mutex held and must not call the pipeline's public operations
    // that lock: std::mutex is not recursive, so it would wait for itself.
    Lock lock(mutex_);
    change(tracks_, finals_);
}

} // namespace corvanel
