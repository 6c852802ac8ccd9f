#include "CorvanelKit/Speech/LiveCaptionPipeline.h"

#include "CorvanelKit/VoiceActivity/VoiceActivityDetector.h"

namespace corvanel {

std::shared_ptr<LiveVoiceActivity> LiveCaptionPipeline::loadDetector(const std::filesystem::path& modelFile) {
    return VoiceActivityDetector::withNetwork(
        std::make_shared<const VoiceActivityNetwork>(VoiceActivityNetwork::open(modelFile)));
}

} // namespace corvanel
