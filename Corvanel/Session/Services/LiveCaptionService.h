#pragma once

#include "CorvanelCore/Foundation/Channel.h"
#include "CorvanelKit/Capture/CaptureEngine.h"
#include "CorvanelKit/Speech/TranscriptionEvent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// Live captions over the two live audio queues of a recording.
class LiveCaptionService {
public:
    struct Streams {
        std::shared_ptr<Channel<TranscriptionEvent>> microphone;
        std::shared_ptr<Channel<TranscriptionEvent>> system;
        std::function<void(std::vector<std::string>)> updateVocabulary;
        std::function<void(bool)> showsLinesInProgress;
    };

    virtual ~LiveCaptionService() = default;
    // True when the models are on disk and loaded for one more live session; throws a load error.
    virtual bool beginLiveSession() = 0;
    // None when live captions cannot run for this recording. `sessionSeconds` is the recording's clock: the
    // session seconds of a capture's host time, pauses left out.
    virtual std::optional<Streams> start(CaptureEngine::TrackStreams tracks, std::vector<std::string> vocabulary,
                                         std::string localeIdentifier,
                                         std::function<double(std::uint64_t hostTime)> sessionSeconds) = 0;
};

} // namespace corvanel
