#pragma once

#include "Corvanel/App/SystemRecognizerCaptions.h"
#include "Corvanel/Session/Services.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelKit/Speech/QwenLiveCaptions.h"

#include <functional>
#include <memory>
#include <mutex>

namespace corvanel {

class MeetingStore;
class QwenTranscriber;

// Live captions of a recording: on the speech model when its holder grants a live session (the pipeline
// then hands over to the system recognizer by itself when the model cannot serve), else by the system
// recognizer on both tracks from the start. The grant of `beginLiveSession` is for the `start` that follows.
//
// The pipeline places both tracks on the host clock's timeline: what it needs of a session clock is that the
// two tracks' first samples fall at their true distance, and its event times count from each track's own
// first sample, which the controller places on the session timeline through `inputStarted`.
class SpeechModelCaptions final : public LiveCaptionService {
public:
    using MakeVoices = std::function<std::shared_ptr<LiveCaptionPipeline::Voices>(std::vector<RememberedVoice>)>;

    SpeechModelCaptions(QwenTranscriber& holder, UserDefaults& defaults, MeetingStore& store, MakeVoices makeVoices,
                        SystemSpeechTranscriber::Recognizers recognizers = SystemSpeechTranscriber::Recognizers::system());

    bool beginLiveSession() override;
    std::optional<Streams> start(CaptureEngine::TrackStreams tracks, std::vector<std::string> vocabulary,
                                 std::string localeIdentifier,
                                 std::function<double(std::uint64_t)> sessionSeconds) override;

    // No voice is ever told: for tests that leave voices out.
    static MakeVoices noVoices();
    // Voices told apart and named from the remembered people, one identifier per recording.
    static MakeVoices identifiedVoices();

private:
    QwenTranscriber& holder_;
    UserDefaults& defaults_;
    MeetingStore& store_;
    MakeVoices makeVoices_;
    SystemSpeechTranscriber::Recognizers recognizers_;
    SystemRecognizerCaptions systemCaptions_;
    std::mutex mutex_;
    bool granted_ = false;
};

} // namespace corvanel
