#pragma once

#include "Corvanel/Session/SessionState.h"

#include <functional>
#include <stop_token>

namespace corvanel {

// The downloaded speech models.
class SpeechModelService {
public:
    virtual ~SpeechModelService() = default;
    // Main thread: the speech model and its aligner are both on disk (a file-system look each time).
    virtual bool modelsOnDisk() const = 0;
    // Every model a pass uses is on disk: the voice-activity model, both speech models and the speaker
    // segmentation model. Looks at the disk; any thread.
    virtual bool allModelsOnDisk() const { return modelsOnDisk(); }
    virtual void download(std::function<void(SessionState::SpeechModelDownload)> progress, std::stop_token stop) = 0;
    virtual void removeDownloadedModels() = 0;

    // --- Letting go of the loaded models (final passes and model removal).
    // Drops the forced aligner, and the speech model unless live captions still use it.
    virtual void releaseModels() = 0;
    // Drops both models even while live captions hold them.
    virtual void releaseAllModels() = 0;
};

} // namespace corvanel
