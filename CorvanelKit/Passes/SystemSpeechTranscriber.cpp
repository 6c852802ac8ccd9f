#include "CorvanelKit/Passes/SystemSpeechTranscriber.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "CorvanelCore/Logging/TranscriptionLog.h"
#include "CorvanelKit/Passes/BufferConverter.h"
#include "CorvanelKit/Passes/LiveInputBacklog.h"
#include "CorvanelKit/Speech/LiveCaptionsError.h"
#include "Platform/Speech/PocketSphinxModels.h"
#include "Platform/Text/LocaleDisplayName.h"

#include <algorithm>
#include <stop_token>
#include <thread>

namespace corvanel {

using platform::LanguageIdentifier;
using platform::PcmBuffer;
using platform::SpeechRecognizer;
using Recognizers = SystemSpeechTranscriber::Recognizers;
using TranscriberError = SystemSpeechTranscriber::TranscriberError;

namespace {

// An identifier that is no language at all reads as one without a language code, as the platform's
// locales do; two such match each other.
LanguageIdentifier languageOf(const std::string& identifier) {
    return LanguageIdentifier::parse(identifier).value_or(LanguageIdentifier{});
}

std::string bcp47(const std::string& identifier) {
    std::optional<LanguageIdentifier> parsed = LanguageIdentifier::parse(identifier);
    return parsed ? parsed->tag() : identifier;
}

// One caption stream. The run thread ensures the model, makes the recognizer and feeds it: it takes the
// track's chunks, converts each to the recognizer's format and queues it for the decoder thread, which
// decodes what is queued in order and sends the lines it hears. The backlog counts the seconds queued and
// not yet taken by the decoder, the only state the two threads share besides the two channels.
class CaptionRun {
public:
    CaptionRun(LiveAudioQueue::Stream audio, std::string locale, std::string label, Recognizers recognizers)
        : audio_(std::move(audio)), locale_(std::move(locale)), label_(std::move(label)),
          recognizers_(std::move(recognizers)) {
        events.onCancel([this] { runStop_.request_stop(); });
        task_ = std::thread(ThreadGuard::guarded("passes", [this] { run(runStop_.get_token()); }));
    }

    ~CaptionRun() {
        runStop_.request_stop();
        task_.join();
        stopAnalyzer();
        if (decoder_.joinable())
            decoder_.join();
    }

    CaptionRun(const CaptionRun&) = delete;
    CaptionRun& operator=(const CaptionRun&) = delete;

    Channel<TranscriptionEvent> events;

private:
    struct Input {
        std::shared_ptr<PcmBuffer> buffer;
        double seconds = 0;
    };

    void log(const std::string& line) const { TranscriptionLog::write(label_ + ": " + line); }

    void run(std::stop_token stop) {
        log("ensuring model (" + locale_ + ")");
        try {
            SystemSpeechTranscriber::ensureModel(locale_, recognizers_);
            recognizer_ = recognizers_.open(locale_);
            if (!recognizer_)
                throw TranscriberError::localeNotSupported(locale_);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        try {
            // Leaving stops the decoder at once; it is waited for when the stream goes.
            std::stop_callback onCancel(stop, [this] { stopAnalyzer(); });
            feed(stop);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            stopAnalyzer();
            fail(error);
            return;
        }
        log("done");
        events.finish();
    }

    void fail(const std::exception_ptr& error) {
        log("failed \u2014 " + describeError(error, "An unknown error occurred."));
        events.finish(error);
    }

    void feed(std::stop_token stop) {
        decoder_ =
            std::thread(ThreadGuard::guarded("passes", [this] { readResults(decoderStop_.get_token()); }));
        log("analyzer running");
        events.send(TranscriptionEvent{.kind = TranscriptionEvent::Kind::ready});
        while (std::optional<AudioChunk> chunk = audio_.next(stop)) {
            checkCancellation(stop);
            std::shared_ptr<PcmBuffer> converted = converter_.convert(chunk->buffer, format_);
            if (!audioStarted_)
                events.send(TranscriptionEvent{.kind = TranscriptionEvent::Kind::inputStarted,
                                               .hostTime = chunk->hostTime});
            if (!enqueue(std::move(converted)))
                throw LiveCaptionsError(LiveCaptionsError::Code::couldNotKeepUp);
            audioStarted_ = audioFed_ = true;
        }
        checkCancellation(stop);
        if (!audioFed_) {
            // Stopped before its input ends, the decoder asks the recognizer for no last line.
            stopAnalyzer();
            log("input ended (fedAudio=false), finalizing");
            return;
        }
        if (std::optional<std::shared_ptr<PcmBuffer>> rest = converter_.flush(format_))
            if (!enqueue(std::move(*rest)))
                throw LiveCaptionsError(LiveCaptionsError::Code::couldNotKeepUp);
        input_.finish();
        log("input ended (fedAudio=true), finalizing");
        // The decoder ends once it has decoded everything queued and the recognizer's last line is out.
        decoder_.join();
        checkCancellation(stop);
        log("finalized, draining results");
        if (resultsError_)
            std::rethrow_exception(resultsError_);
    }

    bool enqueue(std::shared_ptr<PcmBuffer> buffer) {
        const double seconds = buffer->duration();
        if (!backlog_.admit(seconds))
            return false;
        if (input_.send(Input{std::move(buffer), seconds}) != Channel<Input>::Sent::enqueued)
            backlog_.release(seconds);
        return true;
    }

    // Cancels the decoder now: what is queued is dropped and the recognizer is asked for no further line.
    void stopAnalyzer() {
        decoderStop_.request_stop();
        input_.cancel();
    }

    void readResults(std::stop_token stop) {
        bool failed = false;
        while (std::optional<Input> input = input_.receive(stop)) {
            backlog_.release(input->seconds);
            // After a failure the audio is still taken, so that feeding goes on to the end of the track.
            if (failed || input->buffer->frameLength() == 0)
                continue;
            try {
                deliver(recognizer_->feed(input->buffer->channelData(0), input->buffer->frameLength()));
            } catch (...) {
                failed = true;
                resultsFailed(std::current_exception(), stop);
            }
        }
        if (failed || stop.stop_requested())
            return;
        try {
            deliver(recognizer_->finish());
        } catch (...) {
            resultsFailed(std::current_exception(), stop);
        }
    }

    void resultsFailed(const std::exception_ptr& error, const std::stop_token& stop) {
        if (stop.stop_requested())
            return;
        log("results failed \u2014 " + describeError(error, "An unknown error occurred."));
        events.finish(error);
        resultsError_ = error;
    }

    void deliver(const std::vector<SpeechRecognizer::Result>& results) {
        for (const SpeechRecognizer::Result& result : results) {
            if (result.text.empty())
                continue;
            auto [start, end] = SystemSpeechTranscriber::timeRange(result);
            events.send(TranscriptionEvent{.kind = result.isFinal ? TranscriptionEvent::Kind::finalText
                                                                  : TranscriptionEvent::Kind::volatileText,
                                           .text = result.text,
                                           .start = start,
                                           .end = end});
        }
    }

    LiveAudioQueue::Stream audio_;
    const std::string locale_;
    const std::string label_;
    const Recognizers recognizers_;
    const platform::AudioFormat format_ = SpeechRecognizer::audioFormat();
    std::unique_ptr<SpeechRecognizer> recognizer_;
    BufferConverter converter_;
    LiveInputBacklog backlog_{SystemSpeechTranscriber::backlogLimit};
    Channel<Input> input_;
    bool audioStarted_ = false;
    bool audioFed_ = false;
    // Written by the decoder before it ends; read by the run thread once it has joined it.
    std::exception_ptr resultsError_;
    std::stop_source decoderStop_;
    std::thread decoder_;
    std::stop_source runStop_;
    std::thread task_;
};

} // namespace

TranscriberError TranscriberError::localeNotSupported(const std::string& locale) {
    const std::string name = platform::localeDisplayName(locale).value_or(locale);
    return TranscriberError(Code::localeNotSupported, locale, "On-device transcription doesn\u2019t support " + name + ".");
}

Recognizers Recognizers::system() {
    Recognizers recognizers;
    recognizers.installedLocales = [] { return platform::PocketSphinxModels::installedLocales(); };
    recognizers.open = [](const std::string& locale) {
        std::optional<platform::PocketSphinxModels::Model> model = platform::PocketSphinxModels::model(locale);
        if (!model)
            throw TranscriberError::localeNotSupported(locale);
        return SpeechRecognizer::open(*model);
    };
    return recognizers;
}

std::shared_ptr<Channel<TranscriptionEvent>> SystemSpeechTranscriber::captions(LiveAudioQueue::Stream audio,
                                                                               std::string locale, std::string label,
                                                                               Recognizers recognizers) {
    auto run = std::make_shared<CaptionRun>(std::move(audio), std::move(locale), std::move(label), std::move(recognizers));
    // The stream owns its run: the last reference to the channel stops and waits for the threads.
    return std::shared_ptr<Channel<TranscriptionEvent>>(run, &run->events);
}

std::vector<std::string> SystemSpeechTranscriber::supportedLocales(const Recognizers& recognizers) {
    return recognizers.installedLocales();
}

void SystemSpeechTranscriber::ensureModel(const std::string& locale, const Recognizers& recognizers) {
    const std::string wanted = bcp47(locale);
    const std::vector<std::string> installed = recognizers.installedLocales();
    if (std::none_of(installed.begin(), installed.end(), [&](const std::string& each) { return bcp47(each) == wanted; }))
        throw TranscriberError::localeNotSupported(locale);
}

std::pair<std::optional<double>, std::optional<double>>
SystemSpeechTranscriber::timeRange(const SpeechRecognizer::Result& result) {
    std::optional<double> start, end;
    for (const SpeechRecognizer::Word& word : result.words) {
        start = start ? std::min(*start, word.start) : word.start;
        end = end ? std::max(*end, word.end) : word.end;
    }
    return {start, end};
}

std::string SystemSpeechTranscriber::chooseLocale(const std::vector<std::string>& supported,
                                                  const std::optional<LanguageIdentifier>& requested,
                                                  const std::vector<std::string>& preferredLanguages) {
    std::vector<std::string> candidates = preferredLanguages;
    if (requested) {
        auto own = std::find_if(preferredLanguages.begin(), preferredLanguages.end(), [&](const std::string& preferred) {
            return languageOf(preferred).language == requested->language;
        });
        candidates.insert(candidates.begin(), own != preferredLanguages.end() ? *own : requested->maximal().tag());
    }

    for (const std::string& candidate : candidates) {
        LanguageIdentifier language = languageOf(candidate);
        LanguageIdentifier maximal = language.maximal();
        std::vector<const std::string*> matching;
        for (const std::string& locale : supported)
            if (languageOf(locale).language == language.language)
                matching.push_back(&locale);
        if (matching.empty())
            continue;
        for (const std::string* locale : matching)
            if (languageOf(*locale).region == maximal.region)
                return *locale;
        return *matching.front();
    }

    if (std::find(supported.begin(), supported.end(), "en_US") != supported.end())
        return "en_US";
    if (!supported.empty())
        return supported.front();
    return "en_US";
}

} // namespace corvanel
