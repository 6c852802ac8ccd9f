#include "CorvanelKit/Speech/SpeechModelFiles.h"

#include "CorvanelCore/Foundation/AppPaths.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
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
    std::ifstream in(indexPath, std::ios::binary);
    nlohmann::json index = nlohmann::json::parse(std::istreambuf_iterator<char>(in), {}, nullptr, false);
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

} // namespace

const std::vector<std::string>& SpeechModelFiles::speechModelFiles() {
    static const std::vector<std::string> files = {"vocab.json", "merges.txt", "tokenizer_config.json"};
    return files;
}

const std::vector<std::string>& SpeechModelFiles::alignerFiles() {
    static const std::vector<std::string> files = {"vocab.json", "merges.txt", "tokenizer_config.json",
                                                   "quantize_config.json"};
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

SpeechModelFiles::SpeechModelFiles(fs::path modelsFolder, Sources sources)
    : modelsFolder_(std::move(modelsFolder)), sources_(std::move(sources)) {}

SpeechModelFiles::Repository SpeechModelFiles::speechRepository() const {
    return {sources_.owner, std::string(speechModelName)};
}

SpeechModelFiles::Repository SpeechModelFiles::alignerRepository() const {
    return {sources_.owner, std::string(alignerName)};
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
           isModelDownloaded(ToolkitModel::speakerSegmentation);
}

} // namespace corvanel
