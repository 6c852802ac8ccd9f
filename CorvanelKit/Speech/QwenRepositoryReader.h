#pragma once

#include "CorvanelKit/Inference/QuantizedMatrix.h"
#include "CorvanelKit/Inference/SafetensorsRepository.h"
#include "CorvanelKit/Inference/ThreadPool.h"
#include "CorvanelKit/Speech/QwenAudioEncoder.h"
#include "CorvanelKit/Speech/QwenTensorNames.h"
#include "CorvanelKit/Speech/QwenTextDecoder.h"
#include "CorvanelKit/Speech/SpeechTokenizer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvanel {

// The weights and config.json of a downloaded Qwen3 repository, in any of the published layouts (names with
// or without "thinker.", convolutions in either order, float or quantized projections). The speech model and
// the forced aligner share its audio encoder and text decoder; shapes come from the tensors, and each tensor
// is checked by name, type and shape as it is read.
class QwenRepositoryReader {
public:
    struct Model;
    // A model's own checks of its networks against the config.
    using NetworkCheck = std::function<void(const QwenRepositoryReader&, const QwenTextDecoder&)>;

    // What the speech model and the forced aligner are both built from: the audio encoder and text decoder
    // (`ownHead` as for textDecoder), checked to fit each other, then `checkNetworks`, then the tokenizer's
    // files. Without a pool, the shared backend's. Throws InferenceError (as open and the readers below, and
    // what `checkNetworks` throws) or FileError for the tokenizer's files.
    static Model load(const std::filesystem::path& folder, bool ownHead, std::shared_ptr<ThreadPool> pool,
                      const NetworkCheck& checkNetworks = {});

    // Throws InferenceError: missingFile or unreadableFile for config.json, damagedFile when it is not a JSON
    // object, and the errors of opening the weights.
    static QwenRepositoryReader open(const std::filesystem::path& folder);

    const nlohmann::json& config() const noexcept { return config_; }
    const SafetensorsRepository& repository() const noexcept { return repository_; }
    const QwenTensorNames& names() const noexcept { return names_; }
    // The first value of `key` anywhere in the config; throws InferenceError (damagedFile) when it is there
    // but not a number.
    std::optional<double> number(const std::string& key) const;

    // Throw InferenceError (missingTensor, wrongTensor with what was got and expected, damagedFile).
    QwenAudioEncoder audioEncoder() const;
    // `ownHead`: the repository must store an output head, whose rows (the aligner's classes) need not be
    // the vocabulary; otherwise a stored head has the vocabulary's rows and a missing one is tied.
    QwenTextDecoder textDecoder(bool ownHead = false) const;
    // The encoder's outputs must be as wide as the decoder's hidden states.
    void checkFits(const QwenAudioEncoder& encoder, const QwenTextDecoder& decoder) const;

private:
    QwenRepositoryReader(nlohmann::json config, SafetensorsRepository repository);

    nlohmann::json config_;
    SafetensorsRepository repository_;
    QwenTensorNames names_;
    std::optional<QuantizedMatrix::Format> format_;
};

// Held only while a model is built from it: the reader keeps the weights' files open.
struct QwenRepositoryReader::Model {
    QwenRepositoryReader reader;
    std::shared_ptr<const QwenAudioEncoder> encoder;
    std::shared_ptr<const QwenTextDecoder> decoder;
    SpeechTokenizer tokenizer;
    std::shared_ptr<ThreadPool> pool;

    // The id of an added token that the model's prompts need: the tokenizer's, or `id` where the model has
    // its own; throws InferenceError (damagedFile) when there is none or it is not one of the decoder's
    // embeddings.
    std::int32_t addedToken(const std::string& content) const;
    std::int32_t addedToken(const std::string& content, std::optional<std::int32_t> id) const;
};

} // namespace corvanel
