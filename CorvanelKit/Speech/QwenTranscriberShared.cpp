/*
 * Hands out speech models from whatever sources the settings name at the moment of each call. The
 * loader keeps only two paths; a call builds the file description from them, wraps it in a
 * short-lived QwenModelLoader and forwards to that. The two disk checks answer false when this
 * throws, while preparing and loading let the exception reach the caller. One process-wide
 * transcriber is created over such a loader at first use.
 */
#include "CorvanelKit/Speech/QwenTranscriber.h"

#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelKit/Speech/QwenModelLoader.h"

namespace corvanel {

namespace {

// QwenModelLoader over the sources the settings file names when asked.
class SettingsModelLoader final : public QwenTranscriber::Loader {
public:
    SettingsModelLoader(std::filesystem::path defaultsFile, std::filesystem::path modelsFolder)
        : defaultsFile_(std::move(defaultsFile)), modelsFolder_(std::move(modelsFolder)) {}

    bool modelsOnDisk() const override {
        try {
            return files().modelsOnDisk();
        } catch (const std::exception&) {
            // Models of an unusable source cannot be on disk; preparing them says why.
            return false;
        }
    }
    bool voiceActivityModelOnDisk() const override {
        try {
            return files().isModelDownloaded(SpeechModelFiles::ToolkitModel::voiceActivity);
        } catch (const std::exception&) {
            return false;
        }
    }
    void prepareModels(const std::function<void(double)>& progress, std::stop_token stop) override {
        current().prepareModels(progress, stop);
    }
    void fetchVoiceActivityModel(std::stop_token stop) override { current().fetchVoiceActivityModel(stop); }
    bool kernelsAgree() override { return current().kernelsAgree(); }
    QwenTranscriber::Loaded<SpeechRecognitionModel> loadSpeechModel(std::stop_token stop) override {
        return current().loadSpeechModel(stop);
    }
    QwenTranscriber::Loaded<ForcedAlignmentModel> loadAligner(std::stop_token stop) override {
        return current().loadAligner(stop);
    }
    std::shared_ptr<const VoiceActivityNetwork> loadVoiceActivity() override { return current().loadVoiceActivity(); }

private:
    // Throws when the settings name a source that cannot be used, which is why the disk checks
    // call it inside their try.
    SpeechModelFiles files() const { return SpeechModelFiles::fromDefaults(UserDefaults(defaultsFile_), modelsFolder_); }
    // Returned by value and used as a temporary, so whatever a forwarded call hands back must not
    // depend on this loader staying alive.
    QwenModelLoader current() const { return QwenModelLoader(SpeechModelDownload(files())); }

    std::filesystem::path defaultsFile_;
    std::filesystem::path modelsFolder_;
};

} // namespace

std::shared_ptr<QwenTranscriber::Loader> QwenTranscriber::settingsLoader(std::filesystem::path defaultsFile,
                                                                         std::filesystem::path modelsFolder) {
    return std::make_shared<SettingsModelLoader>(std::move(defaultsFile), std::move(modelsFolder));
}

// The static is initialised once, even when several threads ask first. Callers get a reference and
// do not own the object.
QwenTranscriber& QwenTranscriber::shared() {
    // Never destroyed: live captions and passes may still hold it while the process exits.
    static QwenTranscriber* const holder = new QwenTranscriber(Options{
        .loader = settingsLoader(UserDefaults::standardFile(), SpeechModelFiles::defaultModelsFolder())});
    return *holder;
}

} // namespace corvanel
