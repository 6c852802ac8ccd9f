#include "CorvanelKit/Speech/LiveCaptionPipeline.h"

#include "CorvanelKit/VoiceActivity/VoiceActivityDetector.h"

namespace corvanel {

std::shared_ptr<LiveVoiceActivity> LiveCaptionPipeline::loadDetector(const SpeechModelDownload& models,
                                                                     std::stop_token stop) {
    return models.fetchVoiceActivityModel(stop);
}

} // namespace corvanel
