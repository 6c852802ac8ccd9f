/*
 * Connects the transcriber's loader interface to the models folder, the inference backend and the
 * networks read from disk. Questions about files and downloads go straight to models_, while the
 * load methods find a repository's folder there and build a model from it. The speech model is
 * wrapped in an adapter that forwards calls to it. The load methods and the kernel test share
 * pool_, which may stay null until the kernel test fills it.
 */
#include "CorvanelKit/Speech/QwenModelLoader.h"

#include "CorvanelKit/Inference/InferenceBackend.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/KernelCheck.h"
#include "CorvanelKit/Speech/QwenForcedAligner.h"
#include "CorvanelKit/Speech/QwenSpeechModel.h"
#include "CorvanelKit/VoiceActivity/VoiceActivityNetwork.h"

namespace corvanel {

namespace {

// Owns the speech model and offers it through SpeechRecognitionModel. The methods add no checks or
// state, so arguments, results and exceptions pass through unchanged.
class QwenRecognition : public SpeechRecognitionModel {
public:
    explicit QwenRecognition(QwenSpeechModel model) : model_(std::move(model)) {}

    std::vector<std::int32_t> decode(std::span<const float> samples, const std::vector<std::int32_t>& forcedPrefix,
                                     const DecodingOptions& options, const StepFunction& step) const override {
        return model_.decode(samples, forcedPrefix, options, step);
    }
    std::vector<Decoded> decodeTogether(std::span<const Passage> passages) const override {
        return model_.decodeTogether(passages);
    }
    std::string transcribe(std::span<const float> samples, const DecodingOptions& options,
                           const StepFunction& step) const override {
        return model_.transcribe(samples, options, step);
    }
    std::vector<std::string> transcribeBatch(std::span<const std::span<const float>> passages,
                                             const DecodingOptions& options, const StepFunction& step) const override {
        return model_.transcribeBatch(passages, options, step);
    }
    std::vector<std::int32_t> encode(std::string_view text) const override { return model_.encode(text); }
    std::string text(const std::vector<std::int32_t>& ids) const override { return model_.text(ids); }
    std::string spokenText(const std::vector<std::int32_t>& ids) const override { return model_.spokenText(ids); }

private:
    QwenSpeechModel model_;
};

} // namespace

QwenModelLoader::QwenModelLoader(SpeechModelDownload models, std::shared_ptr<ThreadPool> pool)
    : models_(std::move(models)), pool_(std::move(pool)) {}

// Fills pool_ on first use and keeps it, so the shared backend is not asked for until a pool is
// needed. This is why the method is not const.
ThreadPool& QwenModelLoader::pool() {
    if (!pool_)
        pool_ = InferenceBackend::shared().pool();
    return *pool_;
}

bool QwenModelLoader::modelsOnDisk() const { return models_.files().modelsOnDisk(); }

bool QwenModelLoader::voiceActivityModelOnDisk() const {
    return models_.files().isModelDownloaded(SpeechModelFiles::ToolkitModel::voiceActivity);
}

void QwenModelLoader::prepareModels(const std::function<void(double)>& progress, std::stop_token stop) {
    models_.prepareModels(progress, stop);
}

void QwenModelLoader::fetchVoiceActivityModel(std::stop_token stop) { models_.fetchVoiceActivityModel(stop); }

bool QwenModelLoader::kernelsAgree() { return KernelCheck::kernelsAgree(pool()); }

QwenTranscriber::Loaded<SpeechRecognitionModel> QwenModelLoader::loadSpeechModel(std::stop_token) {
    const auto folder = models_.files().modelFolder(models_.files().speechRepository());
    // pool_ goes on as it stands, null when the caller gave none and kernelsAgree has not run;
    // QwenRepositoryReader::load takes null as the shared backend's pool.
    return std::make_shared<QwenRecognition>(QwenSpeechModel::load(folder, pool_));
}

QwenTranscriber::Loaded<ForcedAlignmentModel> QwenModelLoader::loadAligner(std::stop_token) {
    const auto folder = models_.files().modelFolder(models_.files().alignerRepository());
    return std::make_shared<const QwenForcedAligner>(QwenForcedAligner::load(folder, pool_));
}

// Returns null when the model is not on disk, so callers must test the pointer. The check runs at
// each call and nothing is kept here: a model fetched later is found by the next call, and two
// calls open two networks.
std::shared_ptr<const VoiceActivityNetwork> QwenModelLoader::loadVoiceActivity() {
    if (!voiceActivityModelOnDisk())
        return nullptr;
    return std::make_shared<const VoiceActivityNetwork>(
        VoiceActivityNetwork::open(models_.files().toolkitModelPath(SpeechModelFiles::ToolkitModel::voiceActivity)));
}

} // namespace corvanel
