#pragma once

#include "CorvanelKit/Speech/SpeechModelDownload.h"
#include "CorvanelKit/VoiceActivity/LiveVoiceActivity.h"

#include <memory>
#include <stop_token>

namespace corvanel {

// The live caption pipeline. So far: how it finds speech.
class LiveCaptionPipeline {
public:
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
};

} // namespace corvanel
