#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// The hyper-parameters of one ReDimNet voice-embedding network, from the model folder's config.json: the
// checkpoint's own model configuration (its keys and defaults kept), plus "architecture", which says whether
// the network pools over time in its stages ("ReDimNet2") or not ("ReDimNet").
struct ReDimNetConfig {
    // One row of the stage table.
    struct Stage {
        std::int64_t frequencyStride = 1;
        std::int64_t timeStride = 1; // ReDimNet2 only
        std::int64_t blocks = 1;
        std::int64_t expansion = 1; // channels of the 2D blocks, per channel of the stage
        std::vector<std::pair<std::int64_t, std::int64_t>> kernelSizes{{3, 3}};
        std::optional<std::int64_t> attentionReduction; // none: no time-context block
        bool operator==(const Stage&) const = default;
    };

    enum class Block2d { basicResnet, basicResnetFwse, convnextLike };
    enum class Block1d { attention, convolutionAndAttention };

    bool timePooling = true;    // ReDimNet2
    std::int64_t bands = 72;    // "F"
    std::int64_t channels = 24; // "C"
    Block1d block1d = Block1d::convolutionAndAttention;
    Block2d block2d = Block2d::basicResnet;
    std::vector<Stage> stages;
    std::optional<std::int64_t> outChannels; // "out_channels": the channel mixer after the stages
    std::int64_t embedDim = 192;
    bool globalContextAttention = true;
    bool embeddingBatchNorm = false; // "emb_bn"
    bool compressTimeConvolutions = false;

    // Channels × bands, constant through the network's 1D form.
    std::int64_t width() const { return channels * bands; }
    // The product of the stages' time strides: the network's input length must be a multiple of it.
    std::int64_t totalTimeStride() const;

    // Throws InferenceError: missingFile, unreadableFile, or damagedFile naming the key that is wrong.
    static ReDimNetConfig read(const std::filesystem::path& path);
    static ReDimNetConfig parse(const std::string& text, const std::string& where);
};

} // namespace corvanel
