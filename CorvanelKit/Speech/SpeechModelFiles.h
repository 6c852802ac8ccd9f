#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

class UserDefaults;

// Where the downloaded speech models lie in the models folder and whether they are complete. Plain
// file-system checks, usable from any thread; nothing here creates or changes a file.
//
// The two Qwen3 repositories lie at "models/<owner>/<name>" below the models folder. The voice-activity
// and segmentation models are the published ONNX files, each in a folder of its own named after its
// repository.
class SpeechModelFiles {
public:
    // A hub repository: owner + "/" + name. Both parts are settings, checked before they become paths.
    struct Repository {
        std::string owner;
        std::string name;

        std::string identifier() const { return owner + "/" + name; }
        bool operator==(const Repository&) const = default;
    };

    // The small models other than the two Qwen3 repositories, each known by its own folder and file.
    enum class ToolkitModel { voiceActivity, speakerSegmentation };

    // The public hub and its published repositories: what a user who sets nothing downloads.
    static constexpr std::string_view defaultHub = "https://huggingface.co";
    static constexpr std::string_view defaultOwner = "mlx-community";
    static constexpr std::string_view speechModelName = "Qwen3-ASR-0.6B-8bit";
    static constexpr std::string_view alignerName = "Qwen3-ForcedAligner-0.6B-8bit";
    static Repository defaultVoiceActivity() { return {"snakers4", "silero-vad"}; }
    static Repository defaultSpeakerSegmentation() { return {"pyannote", "segmentation-3.0"}; }

    // Where the models come from. Every field starts at its default, so no source is ever without a value;
    // each is a user setting, under the key named below.
    struct Sources {
        std::string hub = std::string(defaultHub);
        std::string owner = std::string(defaultOwner); // of the two Qwen3 repositories
        std::string speechModel = std::string(speechModelName);
        std::string aligner = std::string(alignerName);
        Repository voiceActivity = defaultVoiceActivity();
        Repository speakerSegmentation = defaultSpeakerSegmentation();

        // Texts; the two repositories of the small models as "owner/name".
        static constexpr const char* hubKey = "speechModelHub";
        static constexpr const char* ownerKey = "speechModelOwner";
        static constexpr const char* speechModelKey = "speechModelName";
        static constexpr const char* alignerKey = "alignerModelName";
        static constexpr const char* voiceActivityKey = "voiceActivityRepository";
        static constexpr const char* speakerSegmentationKey = "speakerSegmentationRepository";

        // The defaults, with every value the user has set in its place. A set value that is not a usable
        // one (not text, an owner or name `isValidRepositoryPart` refuses, a repository that is not
        // "owner/name", a hub `isValidHub` refuses) throws ModelDownloadError (invalidSetting) naming the
        // key: such a value is never quietly replaced by the default.
        static Sources read(const UserDefaults& defaults);

        bool operator==(const Sources&) const = default;
    };

    static constexpr std::string_view voiceActivityFile = "silero_vad.onnx";
    static constexpr std::string_view speakerSegmentationFile = "pyannote_segmentation.onnx";

    // Byte weights of the two repositories in the download's progress.
    static constexpr int64_t speechModelBytes = 1'011'000'000;
    static constexpr int64_t alignerBytes = 1'281'000'000;
    static constexpr int64_t downloadBytes = speechModelBytes + alignerBytes;

    // The required files besides the weights, in the order the presence test checks them; the download
    // fetches them too.
    static const std::vector<std::string>& speechModelFiles();
    static const std::vector<std::string>& alignerFiles();

    // applicationSupport()/Corvanel/Models
    static std::filesystem::path defaultModelsFolder();

    // The models folder with the sources the user's settings give; throws as Sources::read.
    static SpeechModelFiles fromDefaults(const UserDefaults& defaults,
                                         std::filesystem::path modelsFolder = defaultModelsFolder());

    // Whether a setting may be an owner or a repository name: letters, digits, ".", "_" and "-", not
    // empty and without "..", so that it stays one folder level inside the models folder.
    static bool isValidRepositoryPart(std::string_view part);
    // Whether a hub address may be used: HTTPS to any host, or plain HTTP to this computer only; no spaces,
    // query or fragment. Trailing "/" are allowed.
    static bool isValidHub(std::string_view hub);

    SpeechModelFiles(std::filesystem::path modelsFolder, Sources sources);

    const std::filesystem::path& modelsFolder() const { return modelsFolder_; }
    const Sources& sources() const { return sources_; }
    Repository speechRepository() const;
    Repository alignerRepository() const;

    // models folder + "models/" + identifier. Throws std::invalid_argument for an owner or name that
    // could leave the models folder. Creates nothing.
    std::filesystem::path modelFolder(const Repository& repository) const;
    // The weights check passes (at least one ".safetensors" file; every shard the index names, when there
    // is an index) and every listed file exists, checked in order up to the first missing one. An
    // invalid repository setting counts as absent.
    bool modelFilesExist(const Repository& repository, const std::vector<std::string>& requiredFiles) const;
    // The speech model, then the aligner.
    bool modelsOnDisk() const;

    std::filesystem::path toolkitFolder(ToolkitModel model) const;
    std::filesystem::path toolkitModelPath(ToolkitModel model) const;
    bool isModelDownloaded(ToolkitModel model) const;

    // The voice-activity model, then both Qwen3 repositories, then the segmentation model.
    bool allOnDisk() const;

private:
    std::filesystem::path modelsFolder_;
    Sources sources_;
};

} // namespace corvanel
