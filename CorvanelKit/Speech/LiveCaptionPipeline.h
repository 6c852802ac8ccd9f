#pragma once

#include "CorvanelCore/Foundation/Channel.h"
#include "CorvanelCore/Foundation/ContinuousClock.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "CorvanelKit/Capture/AudioChunk.h"
#include "CorvanelKit/Capture/LiveAudioQueue.h"
#include "CorvanelKit/Speech/SpeechModelDownload.h"
#include "CorvanelKit/Speech/TranscriptionEvent.h"
#include "CorvanelKit/VoiceActivity/LiveVoiceActivity.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace corvanel {

// The live captions of one recording on the speech model: both tracks' live audio converted to 16 kHz, the
// microphone cleaned of the far side's echo, speech found by a streaming detector and cut into jobs, the jobs
// decoded into lines in progress and final lines on one event stream per track (a job of each track at once,
// sharing the model's steps). When the model cannot serve, the rest of the recording goes to the system
// recognizer through one relay per track.
//
// Audio is counted in sample indices at 16 kHz on the session timeline: a track's first sample has the index of
// its first chunk's session time, and every event time is seconds from that sample.
//
// An actor: one mutex guards every field and every track, held for each operation and let go only while the
// pipeline waits on something outside it (the session clock, the detector, a decode, the voices, a sleep);
// what it read before such a wait is read again after. `run` blocks its caller until captions are over; the
// other public operations may be called from any thread at any time.
class LiveCaptionPipeline {
public:
    using Output = std::shared_ptr<Channel<TranscriptionEvent>>;
    using Instant = ContinuousClock::Instant;
    // The recording's session clock: session seconds of a host time.
    using SessionTime = std::function<double(std::uint64_t hostTime)>;
    // Makes the detector; throws when it cannot.
    using LoadVoiceActivity = std::function<std::shared_ptr<LiveVoiceActivity>()>;
    // The system recognizer's captions of a stream of audio, in a locale, with a label for its log lines.
    using FallbackCaptions =
        std::function<Output(LiveAudioQueue::Stream audio, const std::string& locale, const std::string& label)>;

    static constexpr std::int64_t rate = 16000;
    static constexpr std::int64_t blockSize = 4096;

    // One stretch of a track to decode.
    struct Job {
        AudioSource source = AudioSource::microphone;
        std::int64_t lower = 0, upper = 0; // session indices [lower, upper)
        bool isFinal = false;
        std::int64_t segment = 0;
        bool isFirst = false;    // a draft while nothing of its segment is shown
        bool continued = false;  // the speech goes on past the end: the segment was cut
        bool followsCut = false; // the range starts at a cut
        std::int64_t length() const { return upper - lower; }
        bool operator==(const Job&) const = default;
    };

    // A decoded final line kept as context for the next lines of its track.
    struct WrittenLine {
        std::int64_t lower = 0, upper = 0;
        std::vector<std::int32_t> tokens;
        std::string text;
        bool followsPrevious = false;
        bool operator==(const WrittenLine&) const = default;
    };

    // The counters of the statistics line.
    struct Stats {
        std::map<AudioSource, std::int64_t> finals;
        std::int64_t echoStretches = 0;
        std::int64_t writtenAlone = 0;
        std::int64_t keptAlone = 0;
        std::int64_t writtenAloneBehind = 0;
        std::int64_t leftOutVocabulary = 0;
        std::int64_t unheard = 0;
        std::chrono::nanoseconds decodeTime{0};
        std::int64_t mostBehind = 0;
        std::vector<double> firstWords;
        std::vector<double> updateLag;
        std::vector<double> finalLag;
        double mostDelayed = 0;
        std::uint64_t peakMemory = 0;
    };

    // One track's audio and where its speech stands.
    class Track {
    public:
        struct Captured {
            std::int64_t start = 0, end = 0;
            Instant at{0};
        };

        explicit Track(AudioSource source, Instant created) : source(source), lastArrival(created) {}

        AudioSource source;
        std::optional<std::int64_t> startIndex;
        std::vector<float> raw;
        std::vector<float> cleaned; // microphone only
        std::int64_t base = 0;
        std::int64_t processed = 0;
        LiveVoiceActivity::StreamState vad;
        std::int64_t unheard = 0;
        std::optional<std::int64_t> speechStart;
        std::int64_t lastUpdate = 0;
        std::int64_t segment = 0;
        std::optional<Job> update;
        bool shown = false;
        bool followsCut = false;
        std::int64_t timedSegment = -1;
        std::vector<WrittenLine> written;
        std::vector<std::int32_t> draft;
        std::int64_t drafts = 0;
        bool finished = false;
        Instant lastArrival;
        std::vector<Captured> captured;

        std::int64_t end() const { return base + static_cast<std::int64_t>(raw.size()); }
        // A copy of [first, end) of `raw` or `cleaned`; none unless the buffer holds the whole range.
        std::optional<std::vector<float>> samples(std::int64_t first, std::int64_t end, bool fromCleaned) const;
        // Past 100 s of raw audio, drops what lies beyond the last 90 s once the detector has been past it.
        void trim();
        // When the sample at `index` arrived; none when not recorded.
        std::optional<Instant> capturedAt(std::int64_t index) const;
        // One value per index of [first, end): the raw samples where held, zeros elsewhere.
        std::vector<float> window(std::int64_t first, std::int64_t end) const;
    };

    // What the pipeline uses of the live echo canceller; LiveEchoCanceller in the product.
    class EchoCanceling {
    public:
        virtual ~EchoCanceling() = default;
        virtual std::vector<float> process(std::span<const float> microphone, std::span<const float> system,
                                           std::int64_t position) = 0;
        virtual float residualRatio(std::int64_t start, std::int64_t end) const = 0;
        virtual bool speakerSilentAround(std::int64_t start, std::int64_t end) const = 0;
        virtual bool microphoneHeard(std::int64_t start, std::int64_t end) const = 0;
        // The product's, letting go of what lies beyond its window every `letGoEvery` samples.
        static std::unique_ptr<EchoCanceling> live(std::int64_t letGoEvery);
    };

    // What the pipeline uses of the speech model holder's live session.
    class SpeechModel {
    public:
        struct Writing {
            std::vector<std::int32_t> tokens;
            std::string text;
            bool leftOutVocabulary = false;
        };
        virtual ~SpeechModel() = default;
        // Throws when the decode fails; the job then goes without.
        virtual Writing decodeLive(std::span<const float> samples, const std::vector<std::int32_t>& context,
                                   const std::vector<std::int32_t>& prefix, const std::vector<std::string>& vocabulary,
                                   bool isFinal, double seconds, std::stop_token stop) = 0;
        // One line of decodeLiveTogether().
        struct Line {
            std::span<const float> samples;
            std::vector<std::int32_t> context, prefix;
            bool isFinal = false;
            double seconds = 0;
            // Asked of a draft whose segment closes while it is decoded: its writing would be dropped, so the
            // model's steps go to the other lines instead.
            std::stop_token abandoned;
        };
        // decodeLive() of lines of different tracks, each writing what decodeLive() writes for its line alone;
        // a line whose decode fails or is abandoned has none. One after the other unless the model shares
        // their steps.
        virtual std::vector<std::optional<Writing>> decodeLiveTogether(std::span<const Line> lines,
                                                                       const std::vector<std::string>& vocabulary,
                                                                       std::stop_token stop);
        virtual std::vector<std::int32_t> stablePrefix(const std::vector<std::int32_t>& tokens, std::ptrdiff_t drop) = 0;
        // Lets go of the live session the pipeline holds.
        virtual void endLiveSession() = 0;
    };

    // Who spoke the finished lines.
    class Voices {
    public:
        struct Line {
            double start = 0, end = 0;
            std::int64_t voice = 0;
            bool operator==(const Line&) const = default;
        };
        struct Told {
            std::optional<std::int64_t> voice;
            bool isSomeoneElse = false;
            std::vector<Line> settled; // sorted by start
            std::map<std::int64_t, std::string> names;
            bool operator==(const Told&) const = default;
        };
        virtual ~Voices() = default;
        virtual std::optional<Told> identify(std::vector<float> samples, AudioSource source, double start,
                                             double end) = 0;
        virtual std::string summary() = 0;
    };

    struct Options {
        std::map<AudioSource, Output> outputs;
        SessionTime sessionTime;
        std::shared_ptr<Voices> voices;
        std::unique_ptr<EchoCanceling> echo; // the live canceller when none is given
        bool updates = true;
        std::optional<std::string> fallbackLocale;
        std::vector<std::string> vocabulary;
        LoadVoiceActivity loadVoiceActivity;
        FallbackCaptions fallbackCaptions;
        std::shared_ptr<SpeechModel> model;
        ContinuousClock* clock = &ContinuousClock::system();
        // Reads the process's memory footprint in bytes; none when it cannot be read.
        std::function<std::optional<std::uint64_t>()> footprint;
        // When set, the decode worker hands each job here instead of decoding it (tests of the audio side).
        std::function<void(const Job&)> decodeJob;
    };

    // The segmentation every detector step is given, shared with the listener for voices while paused.
    static inline const LiveVoiceActivity::Segmentation speechSegmentation{
        .minSpeechDuration = 0.15,
        .minSilenceDuration = 0.6,
        .maxSpeechDuration = 14,
        .speechPadding = 0.1,
        .silenceThresholdForSplit = 0.3,
        .negativeThreshold = std::nullopt,
        .negativeThresholdOffset = 0.15,
        .minSilenceAtMaxSpeech = 0.098,
        .useMaxPossibleSilenceAtMaxSpeech = true,
    };

    // The streaming detector over the voice-activity model of the models folder, fetched when missing.
    // Throws ModelDownloadError when it cannot be fetched and InferenceError when the file cannot be used.
    static std::shared_ptr<LiveVoiceActivity> loadDetector(const SpeechModelDownload& models,
                                                           std::stop_token stop = {});

    explicit LiveCaptionPipeline(Options options);
    ~LiveCaptionPipeline();
    LiveCaptionPipeline(const LiveCaptionPipeline&) = delete;
    LiveCaptionPipeline& operator=(const LiveCaptionPipeline&) = delete;

    // Runs the captions over both tracks' audio until both have ended and every handed-over track is done,
    // or `stop` is requested (then taken as the end of both inputs); both streams are finished on return.
    void run(LiveAudioQueue::Stream microphone, LiveAudioQueue::Stream system, std::stop_token stop);
    // Ends the live session with the speech model holder, once.
    void releaseModel();

    void setVocabulary(std::vector<std::string> words);
    void setShowsLinesInProgress(bool shows);

    // --- The steps of the run, public so that tests drive them one by one.
    void append(AudioSource source, std::vector<float> samples, std::optional<double> sessionStart,
                std::uint64_t hostTime, std::optional<Instant> capturedAt);
    // Marks the track's input ended and lets the pump close its last segment.
    void endInput(AudioSource source);
    // Like the run's first step: loads the detector and says `ready`; false (streams finished) when it cannot.
    bool start();
    void finish(std::exception_ptr error = nullptr);
    void handOver(const std::string& reason);
    std::optional<Job> nextJob();
    // The next job and, beside it, the other track's job that shares its model steps.
    std::vector<Job> nextJobs();
    void decode(const Job& job);
    // Decodes jobs of different tracks in one shared run of the model, then writes each as if decoded alone.
    void decode(const std::vector<Job>& jobs);
    std::int64_t quietestCut(const Track& track, std::int64_t from, std::int64_t to) const;

    // A consistent copy of what the pipeline holds, for tests and diagnostics.
    struct Snapshot {
        std::vector<Job> finals;
        std::map<AudioSource, std::optional<Job>> updates;
        std::map<AudioSource, std::optional<std::int64_t>> startIndex, speechStart;
        std::map<AudioSource, std::int64_t> base, processed, rawCount, cleanedCount, capturedCount, segment;
        std::map<AudioSource, bool> finished;
        std::map<AudioSource, std::vector<WrittenLine>> written;
        std::map<AudioSource, std::vector<std::int32_t>> draft;
        std::map<AudioSource, std::int64_t> drafts;
        bool ended = false, heardRemote = false, handedOver = false, holdsModel = false, showsLinesInProgress = false;
        std::int64_t unreadable = 0;
        Stats stats;
        std::vector<std::string> vocabulary;
    };
    Snapshot snapshot() const;
    // Test access to state that the decoding reads: runs `change` under the pipeline's lock.
    void modify(const std::function<void(std::map<AudioSource, std::unique_ptr<Track>>& tracks,
                                         std::vector<Job>& finals)>& change);

    // --- Texts and their measures.
    static std::vector<std::string> words(const std::string& text);
    static bool sameWords(std::span<const std::string> a, std::span<const std::string> b);
    static double similarity(const std::string& a, const std::string& b);
    static std::int64_t letterCount(const std::string& text);
    static bool looksLooped(const std::string& text, const std::string& previous, double seconds);
    // A letter, a number or an apostrophe.
    static bool isReadable(const std::string& text);
    // The written lines offered as context before `start`, oldest first, each with its range clipped.
    static std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, WrittenLine>>
    contextLines(const std::vector<WrittenLine>& written, std::int64_t start);
    static void appendWritten(Track& track, WrittenLine line);
    // "—" for none, else "m s (p95 p s)".
    static std::string lags(std::vector<double> seconds);
    // The closing line of a run.
    static std::string statisticsLine(const Stats& stats, std::int64_t unreadable, bool handedOver,
                                      const std::string& voicesSummary, double busy);

private:
    using Lock = std::unique_lock<std::mutex>;

    void intake(AudioSource source, LiveAudioQueue::Stream audio, std::stop_token stop);
    void decodeWorker(std::stop_token stop);
    void appendLocked(Lock& lock, AudioSource source, std::vector<float> samples, std::optional<double> sessionStart,
                      std::uint64_t hostTime, std::optional<Instant> capturedAt);
    bool endRelay(AudioSource source);
    void pump(Lock& lock);
    void stepSystem(Lock& lock);
    void stepMicrophone(Lock& lock);
    void detectSpeech(Lock& lock, Track& track, std::int64_t first, std::vector<float> block);
    void voiceActivityFailed(Lock& lock, std::int64_t count, Track& track, std::exception_ptr error);
    void queueFinal(Track& track, std::int64_t first, std::int64_t end, bool continued);
    void finishLocked(std::exception_ptr error);
    void handOverLocked(Lock& lock, const std::string& reason);
    void releaseBuffers();
    void samplePeakMemory();
    // A job made ready for the model: its audio after that of its context lines, and what is forced.
    struct Pending {
        Job job;
        std::vector<float> samples, input;
        std::vector<std::int32_t> contextTokens, prefix;
        std::vector<WrittenLine> context;
        double seconds = 0;
    };
    std::optional<Job> nextJobLocked(Lock& lock);
    std::vector<Job> nextJobsLocked(Lock& lock);
    // The job of `source` to decode beside another track's: the one nextJobLocked would take of that track's,
    // but its line in progress only when no final waits on either.
    std::optional<Job> companionJobLocked(AudioSource source);
    void decodeLocked(Lock& lock, const std::vector<Job>& jobs);
    std::optional<Pending> prepareLocked(Lock& lock, const Job& job);
    void writeLocked(Lock& lock, const Pending& pending, SpeechModel::Writing writing,
                     const std::vector<std::string>& vocabulary);
    bool isEcho(const Job& job) const;
    std::optional<std::pair<TranscriptionEvent, Job>> continueAfterCut(Lock& lock, const Job& job);
    void recordTiming(const Job& job, Track& track);
    void identifyVoice(std::vector<float> samples, AudioSource source, double start, double end);
    void yieldVoices(const Voices::Told& told, AudioSource source, double start, double end);
    void yield(AudioSource source, TranscriptionEvent event);
    void relay(Output recognizer, AudioSource source, Output output, std::shared_ptr<LiveAudioQueue> queue,
               std::stop_token stop);
    Track& track(AudioSource source) { return *tracks_.at(source); }
    double secondsSince(Instant instant) const;

    mutable std::mutex mutex_;
    std::map<AudioSource, Output> outputs_;
    SessionTime sessionTime_;
    std::shared_ptr<Voices> voices_;
    std::map<AudioSource, std::unique_ptr<Track>> tracks_;
    std::unique_ptr<EchoCanceling> echo_;
    bool updates_;
    std::optional<std::string> fallbackLocale_;
    std::vector<std::string> vocabulary_;
    LoadVoiceActivity loadVoiceActivity_;
    std::shared_ptr<LiveVoiceActivity> vad_;
    std::vector<Job> finals_;
    // The stop of each track's draft while the model decodes it.
    std::map<AudioSource, std::stop_source> draftsDecoding_;
    bool heardRemote_ = false;
    bool pumping_ = false;
    bool pumpAgain_ = false;
    bool ended_ = false;
    bool holdsModel_ = true;
    std::int64_t unreadable_ = 0;
    std::map<AudioSource, std::shared_ptr<LiveAudioQueue>> relays_;
    std::vector<std::shared_ptr<std::jthread>> handedOver_;
    FallbackCaptions fallbackCaptions_;
    Stats stats_;

    std::shared_ptr<SpeechModel> model_;
    ContinuousClock& clock_;
    std::function<std::optional<std::uint64_t>()> footprint_;
    std::function<void(const Job&)> decodeJob_;
    Instant runStart_{0};
    // The decode worker's: a decode stops when the run does.
    std::stop_token decodeStop_;
    // Identification is not waited for by the decoding: one worker asks the voices, line after line, and is
    // joined when the pipeline goes.
    std::shared_ptr<Channel<std::function<void()>>> identifications_;
    std::jthread identifier_;
};

} // namespace corvanel
