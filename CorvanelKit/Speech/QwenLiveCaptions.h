#pragma once

#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelKit/Passes/SystemSpeechTranscriber.h"
#include "CorvanelKit/Speech/LiveCaptionPipeline.h"
#include "CorvanelKit/Speech/SpeechModelFiles.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace corvanel {

class QwenTranscriber;

// Live captions of a recording on the speech model: builds the pipeline over the two tracks' live audio,
// runs it on a thread of its own and hands back one event stream per track with two controls. The run
// belongs to the streams: it stops once both consumers have cancelled theirs, and the last reference to
// the streams stops it and waits for it.
struct QwenLiveCaptions {
    struct Streams {
        LiveCaptionPipeline::Output microphone;
        LiveCaptionPipeline::Output system;
        // Each returns at once; the change applies to the jobs that start afterwards.
        std::function<void(std::vector<std::string>)> updateVocabulary;
        std::function<void(bool)> showsLinesInProgress;
    };

    // The consumers still listening, shared by the two streams' end handlers.
    struct ListenerCount {
        std::mutex lock;
        int count = 2;
    };

    // What the pipeline is made of besides the recording's own arguments.
    struct Parts {
        std::shared_ptr<LiveCaptionPipeline::SpeechModel> model;
        std::function<std::shared_ptr<LiveCaptionPipeline::Voices>(std::vector<RememberedVoice>)> makeVoices;
        LiveCaptionPipeline::LoadVoiceActivity loadVoiceActivity;
        LiveCaptionPipeline::FallbackCaptions fallbackCaptions;
        // The live echo canceller when unset.
        std::function<std::unique_ptr<LiveCaptionPipeline::EchoCanceling>()> makeEcho;
        ContinuousClock* clock = &ContinuousClock::system();
        std::function<void(const LiveCaptionPipeline::Job&)> decodeJob;
    };

    // The product's parts: live decoding on the holder's session, the detector of the models folder, the
    // system recognizer for a hand-over, and the voices `makeVoices` gives.
    static Parts product(QwenTranscriber& holder, SpeechModelFiles files,
                         SystemSpeechTranscriber::Recognizers recognizers,
                         std::function<std::shared_ptr<LiveCaptionPipeline::Voices>(std::vector<RememberedVoice>)> makeVoices);
    // The holder's live session as the pipeline decodes on it; ending it ends one of the holder's sessions.
    static std::shared_ptr<LiveCaptionPipeline::SpeechModel> liveSession(QwenTranscriber& holder);

    // Never fails: every failure of the captions reaches the consumer as the end of a stream.
    static Streams start(LiveAudioQueue::Stream microphone, LiveAudioQueue::Stream system,
                         LiveCaptionPipeline::SessionTime sessionTime, std::vector<RememberedVoice> remembered,
                         std::vector<std::string> vocabulary, std::optional<std::string> fallbackLocale,
                         bool showsLinesInProgress, Parts parts);

    // A stream's consumer left: once both have, the pump is stopped. A stream that ended by itself first
    // does not count.
    static void listenerLeft(ListenerCount& listeners, std::stop_source pump);

    // The streaming voice-activity model lies in the models folder.
    static bool isVoiceActivityModelDownloaded(const SpeechModelFiles& files);
};

} // namespace corvanel
