#include "CorvanelKit/Speech/SpeechModelFiles.h"

#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelKit/Inference/ModelJson.h"
#include "CorvanelKit/Speech/ModelDownloadError.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace corvanel {
namespace {

namespace fs = std::filesystem;

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Accepts a folder holding weights: at least one ".safetensors" file, and every shard named by the
// index when there is one. A file still being downloaded carries a temporary name and does not count.
bool weightsPresent(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return false;
    bool anyWeights = false;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".safetensors") {
            anyWeights = true;
            break;
        }
    if (error || !anyWeights)
        return false;

    auto indexPath = folder / "model.safetensors.index.json";
    if (!pathExists(indexPath))
        return true;
    nlohmann::json index;
    try {
        index = ModelJson::parseFile(indexPath);
    } catch (const FileError&) {
        return false;
    }
    if (index.is_discarded() || !index.is_object() || !index.contains("weight_map") || !index["weight_map"].is_object())
        return false;
    for (const auto& shard : index["weight_map"]) {
        if (!shard.is_string())
            return false;
        std::string name = shard.get<std::string>();
        // A shard is a file of this folder; a name that climbs out of it is not a shard of ours.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
            !fs::is_regular_file(folder / name, error))
            return false;
    }
    return true;
}

[[noreturn]] void invalidSetting(const char* key, const std::string& why) {
    throw ModelDownloadError(ModelDownloadError::Code::invalidSetting,
                             std::string("speech models: the setting \"") + key + "\" " + why);
}

// The user's text under `key`, or none when it is not set (null counts as not set). A value of another
// type is a setting that cannot be used, not one to ignore.
std::optional<std::string> settingText(const UserDefaults& defaults, const char* key) {
    if (auto value = defaults.object(key); !value || value->is_null())
        return std::nullopt;
    auto text = defaults.string(key);
    if (!text)
        invalidSetting(key, "is not a text");
    return text;
}

void readPart(const UserDefaults& defaults, const char* key, std::string& part) {
    if (auto text = settingText(defaults, key)) {
        if (!SpeechModelFiles::isValidRepositoryPart(*text))
            invalidSetting(key, "(\"" + *text + "\") is not a name of letters, digits, \".\", \"_\", \"-\"");
        part = *text;
    }
}

void readRepository(const UserDefaults& defaults, const char* key, SpeechModelFiles::Repository& repository) {
    if (auto text = settingText(defaults, key)) {
        const auto slash = text->find('/');
        SpeechModelFiles::Repository read;
        if (slash != std::string::npos) {
            read.owner = text->substr(0, slash);
            read.name = text->substr(slash + 1);
        }
        if (!SpeechModelFiles::isValidRepositoryPart(read.owner) ||
            !SpeechModelFiles::isValidRepositoryPart(read.name))
            invalidSetting(key, "(\"" + *text + "\") is not a repository as \"owner/name\"");
        repository = std::move(read);
    }
}

} // namespace

SpeechModelFiles::Sources SpeechModelFiles::Sources::read(const UserDefaults& defaults) {
    Sources sources;
    if (auto hub = settingText(defaults, hubKey)) {
        if (!isValidHub(*hub))
            invalidSetting(hubKey, "(\"" + *hub + "\") is not an HTTPS address");
        sources.hub = *hub;
    }
    readPart(defaults, ownerKey, sources.owner);
    readPart(defaults, speechModelKey, sources.speechModel);
    readPart(defaults, alignerKey, sources.aligner);
    readRepository(defaults, voiceActivityKey, sources.voiceActivity);
    readRepository(defaults, speakerSegmentationKey, sources.speakerSegmentation);
    return sources;
}

SpeechModelFiles SpeechModelFiles::fromDefaults(const UserDefaults& defaults, fs::path modelsFolder) {
    return SpeechModelFiles(std::move(modelsFolder), Sources::read(defaults));
}

const std::vector<std::string>& SpeechModelFiles::speechModelFiles() {
    static const std::vector<std::string> files = {"vocab.json", "merges.txt", "tokenizer_config.json"};
    return files;
}

const std::vector<std::string>& SpeechModelFiles::alignerFiles() {
    // No "quantize_config.json": the published 8-bit aligner keeps its quantization in config.json, which the
    // loader reads, and ships no such file, so asking for it made every download from the default source fail.
    static const std::vector<std::string> files = {"vocab.json", "merges.txt", "tokenizer_config.json"};
    return files;
}

fs::path SpeechModelFiles::defaultModelsFolder() { return AppPaths::corvanelSupport() / "Models"; }

bool SpeechModelFiles::isValidRepositoryPart(std::string_view part) {
    if (part.empty() || part.find("..") != std::string_view::npos)
        return false;
    for (char c : part) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

bool SpeechModelFiles::isValidHub(std::string_view hub) {
    while (!hub.empty() && hub.back() == '/')
        hub.remove_suffix(1);
    if (hub.find_first_of(" \t\r\n?#") != std::string_view::npos)
        return false;
    // Plain HTTP only to a server on this computer: "http://127.0.0.1.example.com" is not one.
    auto loopback = [&](std::string_view prefix) {
        if (!hub.starts_with(prefix))
            return false;
        const char next = hub.size() > prefix.size() ? hub[prefix.size()] : '\0';
        return next == '\0' || next == ':' || next == '/';
    };
    return (hub.starts_with("https://") && hub.size() > 8) || loopback("http://127.0.0.1") ||
           loopback("http://localhost") || loopback("http://[::1]");
}

SpeechModelFiles::SpeechModelFiles(fs::path modelsFolder, Sources sources)
    : modelsFolder_(std::move(modelsFolder)), sources_(std::move(sources)) {}

SpeechModelFiles::Repository SpeechModelFiles::speechRepository() const {
    return {sources_.owner, sources_.speechModel};
}

SpeechModelFiles::Repository SpeechModelFiles::alignerRepository() const {
    return {sources_.owner, sources_.aligner};
}

fs::path SpeechModelFiles::modelFolder(const Repository& repository) const {
    if (!isValidRepositoryPart(repository.owner) || !isValidRepositoryPart(repository.name))
        throw std::invalid_argument("speech models: \"" + repository.identifier() +
                                    "\" is not a repository identifier (letters, digits, \".\", \"_\", \"-\")");
    return modelsFolder_ / "models" / repository.owner / repository.name;
}

bool SpeechModelFiles::modelFilesExist(const Repository& repository, const std::vector<std::string>& requiredFiles) const {
    if (!isValidRepositoryPart(repository.owner) || !isValidRepositoryPart(repository.name))
        return false;
    fs::path folder = modelFolder(repository);
    if (!weightsPresent(folder))
        return false;
    for (const auto& file : requiredFiles)
        if (!pathExists(folder / file))
            return false;
    return true;
}

bool SpeechModelFiles::modelsOnDisk() const {
    return modelFilesExist(speechRepository(), speechModelFiles()) &&
           modelFilesExist(alignerRepository(), alignerFiles());
}

namespace {

std::string trimmedHost(std::string host) {
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return host;
}

} // namespace

SpeechModelFiles::PinnedFile SpeechModelFiles::toolkitSource(ToolkitModel model) const {
    const bool voiceActivity = model == ToolkitModel::voiceActivity;
    const Repository& repository = voiceActivity ? sources_.voiceActivity : sources_.speakerSegmentation;
    if (!isValidRepositoryPart(repository.owner) || !isValidRepositoryPart(repository.name))
        throw ModelDownloadError(ModelDownloadError::Code::invalidSetting,
                                 "speech models: \"" + repository.identifier() + "\" is not a repository identifier",
                                 ModelDownloadError::Reason::other,
                                 voiceActivity ? ModelDownloadError::Model::voiceActivity
                                               : ModelDownloadError::Model::speakerSegmentation);
    if (voiceActivity && repository == defaultVoiceActivity())
        return {trimmedHost(sources_.codeHost) + "/snakers4/silero-vad/raw/" + std::string(voiceActivityCommit) +
                    "/src/silero_vad/data/silero_vad.onnx",
                "silero_vad.onnx of snakers4/silero-vad", sources_.voiceActivitySha256, voiceActivityBytes};
    if (!isValidHub(sources_.hub))
        throw ModelDownloadError(ModelDownloadError::Code::invalidSetting,
                                 "speech models: the hub \"" + sources_.hub + "\" is not an HTTPS address",
                                 ModelDownloadError::Reason::other,
                                 voiceActivity ? ModelDownloadError::Model::voiceActivity
                                               : ModelDownloadError::Model::speakerSegmentation);
    const std::string base = trimmedHost(sources_.hub) + "/" + repository.owner + "/" + repository.name + "/resolve/";
    if (!voiceActivity && repository == defaultSpeakerSegmentation())
        return {base + std::string(speakerSegmentationRevision) + "/onnx/model.onnx",
                "onnx/model.onnx of " + repository.identifier(), sources_.speakerSegmentationSha256,
                speakerSegmentationBytes};
    const std::string file(voiceActivity ? voiceActivityFile : speakerSegmentationFile);
    return {base + "main/" + file, file + " of " + repository.identifier(), {}, 0};
}

SpeechModelFiles::PinnedFile SpeechModelFiles::voiceModelSource() const {
    return {trimmedHost(sources_.codeHost) + "/PalabraAI/redimnet2/releases/download/v1.0.0/" +
                std::string(voiceModelCheckpoint),
            std::string(voiceModelCheckpoint) + " of PalabraAI/redimnet2 v1.0.0", sources_.voiceModelSha256,
            voiceModelBytes};
}

fs::path SpeechModelFiles::voiceModelCheckpointPath() const {
    return modelsFolder_ / "redimnet2" / std::string(voiceModelCheckpoint);
}

fs::path SpeechModelFiles::voiceModelFolder() const { return modelsFolder_.parent_path() / "ReDimNet2B3.mlmodelc"; }

bool SpeechModelFiles::isVoiceModelPresent() const { return pathExists(voiceModelFolder()); }

fs::path SpeechModelFiles::toolkitFolder(ToolkitModel model) const {
    switch (model) {
    case ToolkitModel::voiceActivity:
        return modelsFolder_ / "silero-vad";
    case ToolkitModel::speakerSegmentation:
        return modelsFolder_ / "pyannote-segmentation";
    }
    throw std::invalid_argument("speech models: unknown model");
}

fs::path SpeechModelFiles::toolkitModelPath(ToolkitModel model) const {
    return toolkitFolder(model) /
           (model == ToolkitModel::voiceActivity ? voiceActivityFile : speakerSegmentationFile);
}

bool SpeechModelFiles::isModelDownloaded(ToolkitModel model) const { return pathExists(toolkitModelPath(model)); }

bool SpeechModelFiles::allOnDisk() const {
    return isModelDownloaded(ToolkitModel::voiceActivity) && modelsOnDisk() &&
           isModelDownloaded(ToolkitModel::speakerSegmentation) && isVoiceModelPresent();
}

} // namespace corvanel
