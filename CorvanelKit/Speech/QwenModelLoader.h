#pragma once

#include "CorvanelKit/Inference/ThreadPool.h"
#include "CorvanelKit/Speech/QwenTranscriber.h"
#include "CorvanelKit/Speech/SpeechModelDownload.h"

#include <memory>

namespace corvanel {

// The holder's loader in the product: the models folder and its downloads, the kernel self-test on the
// inference backend, and the two models read from their repository folders.
class QwenModelLoader : public QwenTranscriber::Loader {
public:
    // Without a pool, the shared backend's.
    explicit QwenModelLoader(SpeechModelDownload models, std::shared_ptr<ThreadPool> pool = nullptr);

    bool modelsOnDisk() const override;
    bool voiceActivityModelOnDisk() const override;
    void prepareModels(const std::function<void(double)>& progress, std::stop_token stop) override;
    void fetchVoiceActivityModel(std::stop_token stop) override;
    bool kernelsAgree() override;
    QwenTranscriber::Loaded<SpeechRecognitionModel> loadSpeechModel(std::stop_token stop) override;
    QwenTranscriber::Loaded<ForcedAlignmentModel> loadAligner(std::stop_token stop) override;
    std::shared_ptr<const VoiceActivityNetwork> loadVoiceActivity() override;

private:
    ThreadPool& pool();

    SpeechModelDownload models_;
    std::shared_ptr<ThreadPool> pool_;
};

} // namespace corvanel
