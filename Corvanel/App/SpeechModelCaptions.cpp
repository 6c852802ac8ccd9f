/*
 * Starts live captions for a recording, with the speech model when it granted a session and with
 * the system recognizer otherwise. beginLiveSession() asks the model's holder and notes the
 * answer; the next start() uses that note up and picks the path. The voices maker given at
 * construction decides whether the model's lines are told apart by voice.
 */
#include "Corvanel/App/SpeechModelCaptions.h"

#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelKit/Diarization/LiveVoiceIdentifier.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"

namespace corvanel {

namespace {

// Stands in where voices are not told apart: no line gets a voice.
class NoVoices final : public LiveCaptionPipeline::Voices {
public:
    std::optional<Told> identify(std::vector<float>, AudioSource, double, double) override { return std::nullopt; }
    std::string summary() override { return "0 voices told apart"; }
};

// The voices of one recording, told apart by the voice embedder as its lines are final.
class IdentifiedVoices final : public LiveCaptionPipeline::Voices {
public:
    explicit IdentifiedVoices(std::vector<RememberedVoice> remembered) : identifier_(std::move(remembered)) {}

    std::optional<Told> identify(std::vector<float> samples, AudioSource source, double start, double end) override {
        std::optional<LiveVoiceIdentifier::Answer> answer = identifier_.identify(samples, source, start, end);
        if (!answer)
            return std::nullopt;
        // Translates the identifier's answer into the pipeline's own types, including the voices
        // it settled for lines given by their start and end.
        Told told{.voice = answer->voice, .isSomeoneElse = answer->isSomeoneElse, .names = answer->names};
        for (const auto& [line, voice] : answer->settled)
            told.settled.push_back(Line{.start = line.start, .end = line.end, .voice = voice});
        return told;
    }
    std::string summary() override { return identifier_.summary(); }

private:
    LiveVoiceIdentifier identifier_;
};

} // namespace

SpeechModelCaptions::SpeechModelCaptions(QwenTranscriber& holder, UserDefaults& defaults, MeetingStore& store,
                                         MakeVoices makeVoices, SystemSpeechTranscriber::Recognizers recognizers)
    : holder_(holder), defaults_(defaults), store_(store), makeVoices_(std::move(makeVoices)),
      recognizers_(recognizers), systemCaptions_(std::move(recognizers)) {}

SpeechModelCaptions::MakeVoices SpeechModelCaptions::noVoices() {
    return [](std::vector<RememberedVoice>) { return std::make_shared<NoVoices>(); };
}

SpeechModelCaptions::MakeVoices SpeechModelCaptions::identifiedVoices() {
    return [](std::vector<RememberedVoice> remembered) {
        // A new identifier for each call, so voices heard in one recording do not carry over into
        // the next.
        return std::make_shared<IdentifiedVoices>(std::move(remembered));
    };
}

bool SpeechModelCaptions::beginLiveSession() {
    // Asked outside the lock, which guards only the noted answer.
    const bool granted = holder_.beginLiveSession({});
    std::lock_guard lock(mutex_);
    granted_ = granted;
    return granted;
}

std::optional<LiveCaptionService::Streams>
SpeechModelCaptions::start(CaptureEngine::TrackStreams tracks, std::vector<std::string> vocabulary,
                           std::string localeIdentifier, std::function<double(std::uint64_t)> sessionSeconds) {
    bool granted = false;
    {
        std::lock_guard lock(mutex_);
        // Takes the grant and clears it in one step, so a grant serves one start. A second start
        // without a new beginLiveSession() goes to the system recognizer.
        std::swap(granted, granted_);
    }
    if (!granted)
        return systemCaptions_.start(std::move(tracks), std::move(vocabulary), std::move(localeIdentifier),
                                     std::move(sessionSeconds));
    std::optional<SpeechModelFiles> files;
    try {
        files = SpeechModelFiles::fromDefaults(defaults_);
    } catch (const std::exception& error) {
        // The session was granted on these very settings; should they have gone bad since, the system
        // recognizer captions this recording.
        FileLog::write(std::string("live: the speech model's settings cannot be read \u2014 ") + error.what());
        // The model's session was granted but will not be used, so it is given back before the
        // system recognizer takes over.
        holder_.endLiveSession();
        return systemCaptions_.start(std::move(tracks), std::move(vocabulary), std::move(localeIdentifier),
                                     std::move(sessionSeconds));
    }
    std::vector<RememberedVoice> remembered;
    try {
        // A failure here costs only the remembered voices: the list stays empty and the captions
        // still start.
        remembered = store_.rememberedVoices();
    } catch (const std::exception& error) {
        FileLog::write(std::string("live: the remembered voices cannot be read \u2014 ") + error.what());
    }
    // The tracks are still whole here, since both fallbacks that move them away have returned. The
    // files are set for the same reason.
    QwenLiveCaptions::Streams streams = QwenLiveCaptions::start(
        std::move(tracks.microphone), std::move(tracks.system),
        std::move(sessionSeconds), std::move(remembered),
        std::move(vocabulary), localeIdentifier,
        true, QwenLiveCaptions::product(holder_, std::move(*files), recognizers_, makeVoices_));
    return Streams{streams.microphone, streams.system, streams.updateVocabulary, streams.showsLinesInProgress};
}

} // namespace corvanel
