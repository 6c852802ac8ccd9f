#include "CorvanelKit/Diarization/ReDimNetCheckpoint.h"

#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelKit/Diarization/ReDimNet.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/TorchCheckpoint.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unistd.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using CheckpointValue = TorchCheckpoint::Value;
using Kind = CheckpointValue::Kind;

[[noreturn]] void damagedCheckpoint(const fs::path& checkpoint, const std::string& what) {
    throw InferenceError(InferenceError::Code::damagedFile, checkpoint.filename().string() + ": " + what);
}

// The configuration as JSON, as the reference converter gives it: tuples become lists, keys become text.
nlohmann::json plain(const CheckpointValue& value, const fs::path& checkpoint, int depth = 0) {
    if (depth > 32)
        damagedCheckpoint(checkpoint, "the model configuration nests too deep");
    switch (value.kind) {
    case Kind::none: return nullptr;
    case Kind::boolean: return value.boolean;
    case Kind::integer: return value.integer;
    case Kind::real: return value.real;
    case Kind::text: return value.text;
    case Kind::list:
    case Kind::tuple: {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& item : value.items)
            list.push_back(plain(*item, checkpoint, depth + 1));
        return list;
    }
    case Kind::dict: {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, item] : value.pairs) {
            std::string name;
            if (key->kind == Kind::text)
                name = key->text;
            else if (key->kind == Kind::integer)
                name = std::to_string(key->integer);
            else
                damagedCheckpoint(checkpoint, "the model configuration has a key that is neither text nor a number");
            object[name] = plain(*item, checkpoint, depth + 1);
        }
        return object;
    }
    default: damagedCheckpoint(checkpoint, "the model configuration holds a value that has no JSON form");
    }
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A safetensors file of float32 tensors in the order given.
std::string safetensors(const std::vector<std::pair<std::string, Tensor>>& tensors) {
    nlohmann::json header = nlohmann::json::object();
    std::size_t offset = 0;
    for (const auto& [name, tensor] : tensors) {
        const std::size_t bytes = tensor.size() * sizeof(float);
        header[name] = {{"dtype", "F32"}, {"shape", tensor.shape()}, {"data_offsets", {offset, offset + bytes}}};
        offset += bytes;
    }
    std::string text = header.dump();
    text.append((8 - text.size() % 8) % 8, ' ');
    std::string file(8, '\0');
    const std::uint64_t length = text.size();
    std::memcpy(file.data(), &length, 8); // little-endian, like the host
    file += text;
    file.reserve(file.size() + offset);
    for (const auto& [name, tensor] : tensors)
        file.append(reinterpret_cast<const char*>(tensor.data()), tensor.size() * sizeof(float));
    return file;
}

} // namespace

void ReDimNetCheckpoint::convert(const fs::path& checkpoint, const fs::path& folder) {
    const TorchCheckpoint file = TorchCheckpoint::open(checkpoint);
    const auto& root = file.root();
    const auto configuration = root->at("model_config");
    const auto stateDict = root->at("state_dict");
    if (!configuration || configuration->kind != Kind::dict || !stateDict || stateDict->kind != Kind::dict)
        damagedCheckpoint(checkpoint, "holds no model_config and state_dict");

    nlohmann::json config = plain(*configuration, checkpoint);
    if (!config.contains("stages_setup") || !config["stages_setup"].is_array())
        damagedCheckpoint(checkpoint, "the model configuration has no stages_setup");
    bool pairs = false;
    for (const auto& row : config["stages_setup"])
        pairs = pairs || (row.is_array() && !row.empty() && row[0].is_array());
    config["architecture"] = pairs ? "ReDimNet2" : "ReDimNet";

    std::vector<std::pair<std::string, Tensor>> tensors;
    for (const auto& [key, value] : stateDict->pairs) {
        if (key->kind != Kind::text || value->kind != Kind::tensor)
            damagedCheckpoint(checkpoint, "the state_dict holds an entry that is not a named tensor");
        if (endsWith(key->text, "num_batches_tracked"))
            continue;
        tensors.emplace_back(key->text, file.values(value->tensor));
    }

    // Written beside its place, then renamed into it, so that a half-written folder is never read.
    AppPaths::createPrivateDirectories(folder.parent_path());
    const fs::path partial = folder.parent_path() / (folder.filename().string() + ".partial-" + std::to_string(::getpid()));
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    AppPaths::createPrivateDirectories(partial);
    try {
        AtomicFile::write(partial / ReDimNet::weightsFileName, safetensors(tensors));
        AtomicFile::write(partial / ReDimNet::configFileName, config.dump(2));
        fs::rename(partial, folder);
    } catch (...) {
        fs::remove_all(partial, ignored);
        throw;
    }
}

} // namespace corvanel
