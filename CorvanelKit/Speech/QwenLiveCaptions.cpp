/*
 * Starts captioning for a microphone and a system track and ties the run's lifetime to the streams
 * it returns. start() gathers the parts into pipeline options, runs the pipeline on a new thread
 * that releases the model afterwards, and returns outputs that share ownership of the task. The
 * thread hears of a stop through one shared stop state, set by the second consumer to cancel or by
 * the task's destructor. product() supplies the parts, with HolderSession adapting the transcriber
 * to the pipeline's model interface.
 */
#include "CorvanelKit/Speech/QwenLiveCaptions.h"

#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "CorvanelKit/Speech/SpeechModelDownload.h"

#include <thread>

namespace corvanel {

namespace {

// The pump task: owns the pipeline and the thread that runs it. The streams handed out share ownership of
// it, so it goes when the consumer lets go of both.
struct PumpTask {
    std::shared_ptr<LiveCaptionPipeline> pipeline;
    std::stop_source stop;
    std::thread thread;

    // Stop comes before join, or the wait would last until the run ended by itself. Whoever drops
    // the last reference blocks here until the thread is done, so that must not be the pump
    // thread, which cannot join itself.
    ~PumpTask() {
        stop.request_stop();
        if (thread.joinable())
            thread.join();
    }
};

// Borrows the transcriber by reference and does not keep it alive, so the holder must outlive the
// pipeline that decodes on this session.
class HolderSession final : public LiveCaptionPipeline::SpeechModel {
public:
    explicit HolderSession(QwenTranscriber& holder) : holder_(holder) {}

    Writing decodeLive(std::span<const float> samples, const std::vector<std::int32_t>& context,
                       const std::vector<std::int32_t>& prefix, const std::vector<std::string>& vocabulary,
                       bool isFinal, double seconds, std::stop_token stop) override {
        QwenTranscriber::LiveWriting writing =
            holder_.decodeLive(samples, context, prefix, vocabulary, isFinal, seconds, std::move(stop));
        return {std::move(writing.tokens), std::move(writing.text), writing.leftOutVocabulary};
    }
    std::vector<std::optional<Writing>> decodeLiveTogether(std::span<const Line> lines,
                                                           const std::vector<std::string>& vocabulary,
                                                           std::stop_token stop) override {
        std::vector<QwenTranscriber::LiveLine> asked;
        for (const Line& line : lines)
            asked.push_back({.samples = line.samples, .context = line.context, .prefix = line.prefix,
                             .isFinal = line.isFinal, .seconds = line.seconds, .abandoned = line.abandoned});
        std::vector<std::optional<Writing>> written;
        for (std::optional<QwenTranscriber::LiveWriting>& writing :
             holder_.decodeLiveTogether(asked, vocabulary, std::move(stop))) {
            // Results are passed on position by position, so a line without one still gets an
            // empty entry; leaving it out would shift the later results onto the wrong lines.
            if (writing)
                written.push_back(Writing{std::move(writing->tokens), std::move(writing->text), writing->leftOutVocabulary});
            else
                written.emplace_back();
        }
        return written;
    }
    std::vector<std::int32_t> stablePrefix(const std::vector<std::int32_t>& tokens, std::ptrdiff_t drop) override {
        return holder_.stablePrefix(tokens, drop);
    }
    void endLiveSession() override { holder_.endLiveSession(); }

private:
    QwenTranscriber& holder_;
};

} // namespace

std::shared_ptr<LiveCaptionPipeline::SpeechModel> QwenLiveCaptions::liveSession(QwenTranscriber& holder) {
    return std::make_shared<HolderSession>(holder);
}

QwenLiveCaptions::Parts QwenLiveCaptions::product(
    QwenTranscriber& holder, SpeechModelFiles files, SystemSpeechTranscriber::Recognizers recognizers,
    std::function<std::shared_ptr<LiveCaptionPipeline::Voices>(std::vector<RememberedVoice>)> makeVoices) {
    Parts parts;
    parts.model = liveSession(holder);
    parts.makeVoices = std::move(makeVoices);
    parts.loadVoiceActivity = [files = std::move(files)] {
        return LiveCaptionPipeline::loadDetector(SpeechModelDownload(files));
    };
    // The recognizers stay in the closure and are passed at each call, not moved out, so the
    // function can serve both tracks.
    parts.fallbackCaptions = [recognizers = std::move(recognizers)](LiveAudioQueue::Stream audio,
                                                                     const std::string& locale,
                                                                     const std::string& label) {
        return SystemSpeechTranscriber::captions(std::move(audio), locale, label, recognizers);
    };
    return parts;
}

QwenLiveCaptions::Streams QwenLiveCaptions::start(LiveAudioQueue::Stream microphone, LiveAudioQueue::Stream system,
                                                  LiveCaptionPipeline::SessionTime sessionTime,
                                                  std::vector<RememberedVoice> remembered,
                                                  std::vector<std::string> vocabulary,
                                                  std::optional<std::string> fallbackLocale, bool showsLinesInProgress,
                                                  Parts parts) {
    // These locals end with start(). Afterwards the channels live through the pipeline that got
    // them in its options, and the raw pointers taken below count on that.
    auto microphoneEvents = std::make_shared<Channel<TranscriptionEvent>>();
    auto systemEvents = std::make_shared<Channel<TranscriptionEvent>>();
    LiveCaptionPipeline::Options options;
    options.outputs = {{AudioSource::microphone, microphoneEvents}, {AudioSource::system, systemEvents}};
    options.sessionTime = std::move(sessionTime);
    if (parts.makeVoices)
        options.voices = parts.makeVoices(std::move(remembered));
    if (parts.makeEcho)
        options.echo = parts.makeEcho();
    options.updates = showsLinesInProgress;
    options.fallbackLocale = std::move(fallbackLocale);
    options.vocabulary = std::move(vocabulary);
    options.loadVoiceActivity = std::move(parts.loadVoiceActivity);
    options.fallbackCaptions = std::move(parts.fallbackCaptions);
    options.model = std::move(parts.model);
    options.clock = parts.clock;
    options.decodeJob = std::move(parts.decodeJob);

    auto task = std::make_shared<PumpTask>();
    task->pipeline = std::make_shared<LiveCaptionPipeline>(std::move(options));
    // The closure owns the pipeline but not the task. If it held the task, dropping the streams
    // would not release the last reference, and the destructor that stops the thread would not
    // run. It is mutable because the two audio streams are moved out of it into run().
    task->thread = std::thread(ThreadGuard::guarded(
        "speech", [pipeline = task->pipeline, stop = task->stop.get_token(),
                   microphone = std::move(microphone), system = std::move(system)]() mutable {
            pipeline->run(std::move(microphone), std::move(system), stop);
            pipeline->releaseModel();
        }));

    auto listeners = std::make_shared<ListenerCount>();
    for (Channel<TranscriptionEvent>* events : {microphoneEvents.get(), systemEvents.get()})
        events->onCancel([listeners, pump = task->stop, events] {
            // A stream that one track's captions ended early (with their error) is no consumer leaving; a
            // normal end comes only with the end of the whole run, when there is nothing left to stop.
            if (!events->error())
                listenerLeft(*listeners, pump);
        });

    Streams streams;
    streams.microphone = LiveCaptionPipeline::Output(task, microphoneEvents.get());
    streams.system = LiveCaptionPipeline::Output(task, systemEvents.get());
    // Weak, so keeping a control does not prolong the run; once the pipeline is gone, a call does
    // nothing.
    std::weak_ptr<LiveCaptionPipeline> pipeline = task->pipeline;
    streams.updateVocabulary = [pipeline](std::vector<std::string> words) {
        if (auto held = pipeline.lock())
            held->setVocabulary(std::move(words));
    };
    streams.showsLinesInProgress = [pipeline](bool shows) {
        if (auto held = pipeline.lock())
            held->setShowsLinesInProgress(shows);
    };
    return streams;
}

void QwenLiveCaptions::listenerLeft(ListenerCount& listeners, std::stop_source pump) {
    std::lock_guard guard(listeners.lock);
    // The count starts at 2: the first call compares 2 and leaves 1, the second compares 1 and
    // stops the pump, and later calls do nothing. The lock covers consumers that cancel from two
    // threads at once.
    if (listeners.count-- == 1)
        pump.request_stop();
}

bool QwenLiveCaptions::isVoiceActivityModelDownloaded(const SpeechModelFiles& files) {
    return files.isModelDownloaded(SpeechModelFiles::ToolkitModel::voiceActivity);
}

} // namespace corvanel
