#pragma once

#include "Corvanel/Session/Services.h"
#include "CorvanelKit/Passes/SystemSpeechTranscriber.h"

namespace corvanel {

// Live captions of both tracks by the system recognizer ("live/mic" and "live/sys"), in the controller's
// caption locale. This is what a recording gets whenever no live session on the speech model is granted,
// and the speech model grants none yet, so every recording gets these.
class SystemRecognizerCaptions final : public LiveCaptionService {
public:
    explicit SystemRecognizerCaptions(
        SystemSpeechTranscriber::Recognizers recognizers = SystemSpeechTranscriber::Recognizers::system())
        : recognizers_(std::move(recognizers)) {}

    bool beginLiveSession() override { return false; }

    std::optional<Streams> start(CaptureEngine::TrackStreams tracks, std::vector<std::string> /*vocabulary*/,
                                 std::string localeIdentifier,
                                 std::function<double(std::uint64_t)> /*sessionSeconds*/) override {
        Streams streams;
        streams.microphone =
            SystemSpeechTranscriber::captions(std::move(tracks.microphone), localeIdentifier, "live/mic", recognizers_);
        streams.system =
            SystemSpeechTranscriber::captions(std::move(tracks.system), localeIdentifier, "live/sys", recognizers_);
        return streams;
    }

private:
    SystemSpeechTranscriber::Recognizers recognizers_;
};

} // namespace corvanel
