/*
 * Presents the weights of a model folder, kept in one file or spread over shards, as a single set
 * of tensors looked up by name. Opening prefers the index and falls back to the single file only
 * when there is no index. Both ways fill a map from tensor name to a position in files_, and
 * lookups go through that map to the file that holds the tensor.
 */
#include "CorvanelKit/Inference/SafetensorsRepository.h"

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/ModelJson.h"

#include <nlohmann/json.hpp>

namespace corvanel {

namespace {

constexpr const char* indexName = "model.safetensors.index.json";
constexpr const char* singleName = "model.safetensors";

[[noreturn]] void damagedIndex(const std::string& what) {
    throw InferenceError(InferenceError::Code::damagedFile, std::string(indexName) + ": " + what);
}

} // namespace

// When two files hold the same name, emplace() keeps the earlier entry, so the first file in the
// list wins. Positions are stored instead of pointers because they stay right when the vector
// moves or grows.
SafetensorsRepository::SafetensorsRepository(std::vector<SafetensorsFile> files) : files_(std::move(files)) {
    for (std::size_t i = 0; i < files_.size(); ++i)
        for (const auto& name : files_[i].names())
            where_.emplace(name, i);
}

SafetensorsRepository SafetensorsRepository::open(const std::filesystem::path& folder) {
    const auto indexPath = folder / indexName;
    std::optional<std::string> indexText;
    try {
        indexText = ModelJson::readText(indexPath);
    } catch (const FileError& error) {
        // Only an absent index means a single-file model. An index that exists but cannot be read
        // is an error, since falling back would hide it. Errors from opening the single file pass
        // to the caller unchanged.
        if (error.code() != FileError::Code::noSuchFile)
            throw InferenceError(InferenceError::Code::unreadableFile, std::string(indexName) + ": " + error.what());
        return SafetensorsRepository({SafetensorsFile::open(folder / singleName)});
    }

    if (!indexText)
        damagedIndex("is larger than " + std::to_string(ModelJson::maxBytes >> 20) +
                     " MiB, more than a model's JSON may be");
    const nlohmann::json index = ModelJson::parse(*indexText);
    if (index.is_discarded())
        damagedIndex("is not valid JSON");
    // The order of these tests matters: operator[] on a const JSON object must not be given a key
    // that is absent.
    if (!index.is_object() || !index.contains("weight_map") || !index["weight_map"].is_object())
        damagedIndex("has no \"weight_map\" object");

    SafetensorsRepository repository;
    // Maps a shard's file name to its position in files_, so that each shard is opened once
    // however many tensors it holds: three tensors in two shards make two entries and two opened
    // files.
    std::map<std::string, std::size_t> shardIndex;
    for (const auto& [tensor, shardValue] : index["weight_map"].items()) {
        if (!shardValue.is_string())
            damagedIndex("the shard of tensor \"" + tensor + "\" is not a file name");
        const std::string shard = shardValue.get<std::string>();
        // The index comes from outside: a shard is a file beside it, never a path elsewhere.
        if (shard.empty() || shard == "." || shard == ".." || shard.find('/') != std::string::npos ||
            shard.find('\0') != std::string::npos)
            damagedIndex("the shard \"" + shard + "\" of tensor \"" + tensor + "\" is not a file name in the folder");
        auto found = shardIndex.find(shard);
        if (found == shardIndex.end()) {
            try {
                repository.files_.push_back(SafetensorsFile::open(folder / shard));
            } catch (const InferenceError& error) {
                // A missing shard gets its own code, so that callers can tell an incomplete model
                // from a missing one; other errors pass through as they are.
                if (error.code() == InferenceError::Code::missingFile)
                    throw InferenceError(InferenceError::Code::missingShard,
                                         std::string(indexName) + ": the shard \"" + shard + "\" of tensor \"" +
                                             tensor + "\" is missing");
                throw;
            }
            found = shardIndex.emplace(shard, repository.files_.size() - 1).first;
        }
        // Checked now so that a wrong index fails on opening, not at the first use of the tensor.
        if (!repository.files_[found->second].contains(tensor))
            throw InferenceError(InferenceError::Code::missingTensor,
                                 shard + ": no tensor \"" + tensor + "\", which " + indexName + " puts there");
        // Only names listed in the index are recorded, so an extra tensor inside a shard cannot be
        // looked up here, unlike in a repository made from a list of files.
        repository.where_[tensor] = found->second;
    }
    return repository;
}

std::vector<std::string> SafetensorsRepository::names() const {
    std::vector<std::string> result;
    result.reserve(where_.size());
    for (const auto& [name, file] : where_)
        result.push_back(name);
    return result;
}

// The reference points into files_, so it is good only while this repository lives and is not
// changed.
const SafetensorsFile& SafetensorsRepository::fileOf(const std::string& tensor) const {
    const auto found = where_.find(tensor);
    if (found == where_.end())
        throw InferenceError(InferenceError::Code::missingTensor, "no tensor \"" + tensor + "\" in the model");
    return files_[found->second];
}

const SafetensorsFile::TensorInfo& SafetensorsRepository::info(const std::string& tensor) const {
    return fileOf(tensor).info(tensor);
}

Tensor SafetensorsRepository::tensor(const std::string& tensor) const { return fileOf(tensor).tensor(tensor); }

// Scales and biases are looked up by their own names, so they may lie in other shards than the
// weight. Only the weight's source is handed on as owner, because the codes stay in its mapped
// bytes while scales and biases are widened into vectors.
QuantizedMatrix SafetensorsRepository::quantized(const std::string& name, QuantizedMatrix::Format format) const {
    const std::string weight = name + ".weight";
    const SafetensorsFile& file = fileOf(weight);
    return QuantizedMatrix::from(name, file.info(weight), info(name + ".scales"), info(name + ".biases"), format,
                                 file.source());
}

// The source goes along with the info because the info holds only a view of the bytes and does not
// keep them alive.
StoredMatrix SafetensorsRepository::stored(const std::string& tensor) const {
    const SafetensorsFile& file = fileOf(tensor);
    return StoredMatrix::from(tensor, file.info(tensor), file.source());
}

} // namespace corvanel
