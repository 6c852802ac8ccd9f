#pragma once

#include "CorvanelCore/Foundation/Channel.h"
#include "CorvanelKit/Capture/CaptureEngine.h"
#include "CorvanelKit/Capture/PausedVoices.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace corvanel {

// Listens for voices on the audio heard while a recording is paused.
class PausedVoiceService {
public:
    virtual ~PausedVoiceService() = default;
    // Runs until the stream ends or `stop` is requested, calling `onSpeech` with each event of a voice: its
    // track, the host times it began and was heard until, and whether it is over.
    virtual void listen(std::shared_ptr<Channel<CaptureEngine::PausedAudio>> audio,
                        std::function<void(const PausedVoices::Speech&)> onSpeech, std::stop_token stop) = 0;
};

} // namespace corvanel
