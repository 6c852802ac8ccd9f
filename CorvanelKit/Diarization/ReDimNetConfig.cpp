#include "CorvanelKit/Diarization/ReDimNetConfig.h"

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/ModelJson.h"

#include <nlohmann/json.hpp>

namespace corvanel {

namespace {

using nlohmann::json;

[[noreturn]] void damaged(const std::string& where, const std::string& what) {
    throw InferenceError(InferenceError::Code::damagedFile, where + ": " + what);
}

std::int64_t positive(const json& value, const std::string& where, const std::string& key) {
    if (!value.is_number_integer() || value.get<std::int64_t>() <= 0)
        damaged(where, "\"" + key + "\" must be a positive whole number, got " + value.dump());
    return value.get<std::int64_t>();
}

const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

bool flag(const json& object, const char* key, bool fallback, const std::string& where) {
    const json* value = member(object, key);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        damaged(where, std::string("\"") + key + "\" must be true or false, got " + value->dump());
    return value->get<bool>();
}

std::string text(const json& object, const char* key, const std::string& fallback, const std::string& where) {
    const json* value = member(object, key);
    if (!value)
        return fallback;
    if (!value->is_string())
        damaged(where, std::string("\"") + key + "\" must be a string, got " + value->dump());
    return value->get<std::string>();
}

// A row (stride, blocks, expansion, kernel sizes, attention reduction); ReDimNet2 gives the stride as a
// (frequency, time) pair.
ReDimNetConfig::Stage parseStage(const json& row, std::size_t index, const std::string& where) {
    const std::string name = "stage " + std::to_string(index);
    if (!row.is_array() || row.size() < 4 || row.size() > 5)
        damaged(where, name + " must be [stride, blocks, expansion, kernel sizes, attention reduction], got " +
                           row.dump());
    ReDimNetConfig::Stage stage;
    if (row[0].is_array()) {
        if (row[0].size() != 2)
            damaged(where, name + ": a stride pair must hold two numbers, got " + row[0].dump());
        stage.frequencyStride = positive(row[0][0], where, name + " stride");
        stage.timeStride = positive(row[0][1], where, name + " stride");
    } else {
        stage.frequencyStride = positive(row[0], where, name + " stride");
    }
    stage.blocks = positive(row[1], where, name + " blocks");
    stage.expansion = positive(row[2], where, name + " expansion");
    stage.kernelSizes.clear();
    if (!row[3].is_array() || row[3].empty())
        damaged(where, name + ": kernel sizes must be a list, got " + row[3].dump());
    for (const json& kernel : row[3]) {
        if (kernel.is_array() && kernel.size() == 2)
            stage.kernelSizes.emplace_back(positive(kernel[0], where, name + " kernel"),
                                           positive(kernel[1], where, name + " kernel"));
        else if (kernel.is_number_integer())
            stage.kernelSizes.emplace_back(positive(kernel, where, name + " kernel"),
                                           positive(kernel, where, name + " kernel"));
        else
            damaged(where, name + ": a kernel size must be a number or a pair, got " + kernel.dump());
        if (stage.kernelSizes.back().first % 2 == 0 || stage.kernelSizes.back().second % 2 == 0)
            damaged(where, name + ": kernel sizes must be odd, got " + kernel.dump());
    }
    if (row.size() == 5 && !row[4].is_null())
        stage.attentionReduction = positive(row[4], where, name + " attention reduction");
    return stage;
}

} // namespace

std::int64_t ReDimNetConfig::totalTimeStride() const {
    std::int64_t stride = 1;
    for (const Stage& s : stages)
        stride *= s.timeStride;
    return stride;
}

ReDimNetConfig ReDimNetConfig::read(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        throw InferenceError(InferenceError::Code::missingFile, path.string() + ": no such file");
    std::optional<std::string> text;
    try {
        text = ModelJson::readText(path);
    } catch (const FileError& failure) {
        throw InferenceError(failure.code() == FileError::Code::noSuchFile
                                 ? InferenceError::Code::missingFile
                                 : InferenceError::Code::unreadableFile,
                             path.string() + ": cannot be read (" + failure.what() + ")");
    }
    if (!text)
        damaged(path.filename().string(), "larger than " + std::to_string(ModelJson::maxBytes >> 20) +
                                              " MiB, more than a model's JSON may be");
    return parse(*text, path.filename().string());
}

ReDimNetConfig ReDimNetConfig::parse(const std::string& source, const std::string& where) {
    const json root = ModelJson::parse(source);
    if (root.is_discarded() || !root.is_object())
        damaged(where, "not a JSON object");

    ReDimNetConfig config;
    const std::string architecture = text(root, "architecture", "", where);
    if (architecture == "ReDimNet2")
        config.timePooling = true;
    else if (architecture == "ReDimNet")
        config.timePooling = false;
    else
        damaged(where, "\"architecture\" must be \"ReDimNet\" or \"ReDimNet2\", got \"" + architecture + "\"");

    // The defaults are those of each architecture's own model class.
    config.channels = config.timePooling ? 24 : 16;
    config.globalContextAttention = config.timePooling;
    if (const json* value = member(root, "F"))
        config.bands = positive(*value, where, "F");
    if (const json* value = member(root, "C"))
        config.channels = positive(*value, where, "C");
    const std::string block1d = text(root, "block_1d_type", "conv+att", where);
    if (block1d == "conv+att")
        config.block1d = Block1d::convolutionAndAttention;
    else if (block1d == "att")
        config.block1d = Block1d::attention;
    else
        damaged(where, "the 1D block type \"" + block1d + "\" is not one this reader knows (\"att\", \"conv+att\")");
    const std::string block2d = text(root, "block_2d_type", "basic_resnet", where);
    if (block2d == "basic_resnet")
        config.block2d = Block2d::basicResnet;
    else if (block2d == "basic_resnet_fwse")
        config.block2d = Block2d::basicResnetFwse;
    else if (block2d == "convnext_like")
        config.block2d = Block2d::convnextLike;
    else
        damaged(where, "the 2D block type \"" + block2d + "\" is not one this reader knows");

    const json* stages = member(root, "stages_setup");
    if (!stages || !stages->is_array() || stages->empty())
        damaged(where, "\"stages_setup\" must be a non-empty list of stages");
    for (std::size_t i = 0; i < stages->size(); ++i) {
        config.stages.push_back(parseStage((*stages)[i], i, where));
        if (!config.timePooling && config.stages.back().timeStride != 1)
            damaged(where, "stage " + std::to_string(i) + " pools over time, which only ReDimNet2 does");
    }
    std::int64_t bands = config.bands;
    for (std::size_t i = 0; i < config.stages.size(); ++i) {
        if (bands % config.stages[i].frequencyStride != 0)
            damaged(where, "stage " + std::to_string(i) + " cannot divide " + std::to_string(bands) + " bands by " +
                               std::to_string(config.stages[i].frequencyStride));
        bands /= config.stages[i].frequencyStride;
    }

    if (const json* value = member(root, "out_channels"))
        config.outChannels = positive(*value, where, "out_channels");
    if (const json* value = member(root, "embed_dim"))
        config.embedDim = positive(*value, where, "embed_dim");
    config.globalContextAttention = flag(root, "global_context_att", config.globalContextAttention, where);
    config.embeddingBatchNorm = flag(root, "emb_bn", false, where);
    config.compressTimeConvolutions = flag(root, "compress_tconvs", false, where);

    const std::string pooling = text(root, "pooling_func", "ASTP", where);
    if (pooling != "ASTP")
        damaged(where, "the pooling \"" + pooling + "\" is not one this reader knows (\"ASTP\")");
    // Options that change the network in ways this reader does not follow are refused rather than ignored.
    for (const char* unsupported : {"agg_gnorm", "dual_agg"})
        if (flag(root, unsupported, false, where))
            damaged(where, std::string("\"") + unsupported + "\" is not supported");
    if (const json* value = member(root, "offset_fm_weights"); value && *value != 0)
        damaged(where, "\"offset_fm_weights\" other than 0 is not supported");
    return config;
}

} // namespace corvanel
