#pragma once

#include "Corvanel/Session/Services.h"
#include "CorvanelKit/Capture/PausedVoices.h"
#include "CorvanelKit/Speech/SpeechModelFiles.h"

namespace corvanel {

// Listens for voices while paused with the voice-activity model of the models folder (PausedVoices): each
// event reaches `onSpeech` on the listening thread, until the paused audio ends or the controller stops
// listening at the resume.
class PausedVoiceListener final : public PausedVoiceService {
public:
    explicit PausedVoiceListener(SpeechModelFiles models) : models_(std::move(models)) {}

    void listen(std::shared_ptr<Channel<CaptureEngine::PausedAudio>> audio,
                std::function<void(const PausedVoices::Speech&)> onSpeech, std::stop_token stop) override {
        auto events = PausedVoices::listen(std::move(audio), models_);
        while (auto speech = events.next(stop))
            onSpeech(*speech);
    }

private:
    SpeechModelFiles models_;
};

} // namespace corvanel
