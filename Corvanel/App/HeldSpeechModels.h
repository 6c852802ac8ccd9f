#pragma once

#include "Corvanel/Session/Services.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelKit/Capture/CorvanelStorage.h"
#include "CorvanelKit/Passes/RoomPass.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "CorvanelKit/Speech/SpeechModelDownload.h"
#include "CorvanelKit/Speech/SpeechModels.h"

namespace corvanel {

// The downloaded speech models as the process's one holder has them: on disk in the models folder the
// user's settings name, downloaded and let go through the holder.
class HeldSpeechModels final : public SpeechModelService {
public:
    explicit HeldSpeechModels(UserDefaults& defaults, QwenTranscriber& holder = QwenTranscriber::shared())
        : defaults_(defaults), holder_(holder) {}

    bool modelsOnDisk() const override { return holder_.modelsOnDisk(); }
    bool allModelsOnDisk() const override { return SpeechModelFiles::fromDefaults(defaults_).allOnDisk(); }

    void download(std::function<void(SessionState::SpeechModelDownload)> progress, std::stop_token stop) override {
        const SpeechModelDownload toolkit(SpeechModelFiles::fromDefaults(defaults_));
        SpeechModels::download(
            holder_, toolkit,
            [&](const RoomPass::Progress& report) {
                if (progress)
                    progress(SessionState::SpeechModelDownload{{kind(report.step.kind), report.step.downloading},
                                                               report.fraction});
            },
            std::move(stop));
    }

    // Nothing may hold a model whose files go.
    void removeDownloadedModels() override {
        holder_.releaseAll();
        CorvanelStorage::removeDownloadedModels();
    }

    void releaseModels() override { holder_.releaseModels(); }
    void releaseAllModels() override { holder_.releaseAll(); }

private:
    static SessionState::SpeechModelStep::Kind kind(RoomPass::Step::Kind step) {
        using Kind = SessionState::SpeechModelStep::Kind;
        switch (step) {
        case RoomPass::Step::Kind::preparingModel: return Kind::preparingModel;
        case RoomPass::Step::Kind::identifyingSpeakers: return Kind::identifyingSpeakers;
        case RoomPass::Step::Kind::readingAudio: return Kind::readingAudio;
        case RoomPass::Step::Kind::transcribing: return Kind::transcribing;
        case RoomPass::Step::Kind::preparingPlayback: return Kind::preparingPlayback;
        }
        return Kind::preparingModel;
    }

    UserDefaults& defaults_;
    QwenTranscriber& holder_;
};

} // namespace corvanel
