#pragma once

#include "CorvanelKit/Inference/QuantizedMatrix.h"
#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "CorvanelKit/Inference/StoredMatrix.h"
#include "CorvanelKit/Inference/Tensor.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvanel {

// The weights of one model folder: "model.safetensors", or the shards that "model.safetensors.index.json"
// lists in its "weight_map". Every shard is opened and checked up front, so a model that loads has all of
// its listed tensors in range.
class SafetensorsRepository {
public:
    // Throws InferenceError: missingFile when neither file is there, missingShard naming a tensor whose shard
    // is absent, missingTensor when a shard lacks a tensor the index puts there, and the errors of
    // SafetensorsFile for a damaged shard.
    static SafetensorsRepository open(const std::filesystem::path& folder);
    explicit SafetensorsRepository(std::vector<SafetensorsFile> files);

    std::vector<std::string> names() const;
    bool contains(const std::string& tensor) const { return where_.count(tensor) != 0; }
    // Throws InferenceError (missingTensor).
    const SafetensorsFile::TensorInfo& info(const std::string& tensor) const;
    Tensor tensor(const std::string& tensor) const;
    // `<name>.weight`, `<name>.scales`, `<name>.biases` as one matrix; throws InferenceError naming the tensor.
    QuantizedMatrix quantized(const std::string& name, QuantizedMatrix::Format format) const;
    // A float matrix read where its shard keeps it; throws InferenceError as StoredMatrix::from does.
    StoredMatrix stored(const std::string& tensor) const;

private:
    SafetensorsRepository() = default;
    const SafetensorsFile& fileOf(const std::string& tensor) const;

    std::vector<SafetensorsFile> files_;
    std::map<std::string, std::size_t> where_;
};

} // namespace corvanel
