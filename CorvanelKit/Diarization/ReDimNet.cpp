#include "CorvanelKit/Diarization/ReDimNet.h"

#include "CorvanelKit/Inference/Activations.h"
#include "CorvanelKit/Inference/Attention.h"
#include "CorvanelKit/Inference/BlasProducts.h"
#include "CorvanelKit/Inference/Convolution.h"
#include "CorvanelKit/Inference/InferenceBackend.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Linear.h"
#include "CorvanelKit/Inference/Norms.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <variant>

namespace corvanel {

// MARK: names

std::string ReDimNet::TensorNames::stem(int layer) { return "backbone.stem." + std::to_string(layer); }
std::string ReDimNet::TensorNames::stageWeights(int stage) { return "backbone.stage" + std::to_string(stage) + ".0.w"; }
std::string ReDimNet::TensorNames::entry(int stage) { return "backbone.stage" + std::to_string(stage) + ".2"; }
std::string ReDimNet::TensorNames::block(int stage, int block) {
    return "backbone.stage" + std::to_string(stage) + "." + std::to_string(3 + block) + ".conv_block";
}
std::string ReDimNet::TensorNames::squeeze(int stage, int blocks) {
    return "backbone.stage" + std::to_string(stage) + "." + std::to_string(3 + blocks);
}
// The stage's layers run: weights, to2d, entry, blocks, squeeze (when it expands), to1d, time context.
std::string ReDimNet::TensorNames::timeContext(int stage, int blocks, bool squeezes) {
    return "backbone.stage" + std::to_string(stage) + "." + std::to_string(3 + blocks + (squeezes ? 1 : 0) + 1);
}
std::string ReDimNet::TensorNames::finalWeights() { return "backbone.fin_wght1d.w"; }
std::string ReDimNet::TensorNames::mixer(int layer) { return "backbone.mfa." + std::to_string(layer); }

// MARK: weights

namespace {

constexpr float layerNormEps = 1e-6f;
constexpr float batchNormEps = 1e-5f;
constexpr float squeezeBatchNormEps = 1e-6f;
constexpr std::int64_t attentionHeads = 4;
constexpr std::int64_t poolingBottleneck = 128;

[[noreturn]] void invalid(const std::string& what) { throw InferenceError(InferenceError::Code::invalidArgument, what); }

struct Conv {
    Tensor weight; // [out, in / groups, kernel...]
    std::optional<Tensor> bias;
    std::int64_t groups = 1;
};

// y = x · scale + shift per channel: a batch norm with its running statistics folded in.
struct Affine {
    std::vector<float> scale, shift;
};

struct LayerNorm {
    Tensor weight, bias;
};

struct SqueezeExcitation {
    Tensor squeezeWeight, squeezeBias, exciteWeight, exciteBias;
};

struct ResBlock {
    Conv conv1, conv2;
    std::optional<Conv> conv1pw, conv2pw;
    Affine bn1, bn2;
    std::optional<SqueezeExcitation> se;
};

struct ConvNeXtBlock {
    std::vector<Conv> dwconvs;
    std::vector<std::pair<std::int64_t, std::int64_t>> kernels;
    Affine norm;
    Conv pwconv;
};

struct Transformer {
    Tensor q, k, v, out, qBias, kBias, vBias, outBias;
    LayerNorm norm, finalNorm;
    Tensor up, upBias, down, downBias;
};

struct TimeContext {
    Conv reduce;
    LayerNorm reduceNorm;
    std::optional<Conv> positionConv; // the attention-only form
    LayerNorm positionNorm;
    std::vector<ConvNeXtBlock> convs; // the convolution-and-attention form
    Transformer transformer;
    Conv expand;
};

struct Squeeze {
    Conv conv;
    Affine norm;
    std::optional<Conv> pointwise; // ReDimNet's squeeze ends with GELU and a 1×1 convolution; ReDimNet2's does not
};

struct Stage {
    std::int64_t channelsIn = 0, bandsIn = 0, channels = 0, bands = 0, timeStride = 1, expansion = 1;
    std::vector<float> mix; // [inputs, width], already through the softmax
    Conv entry;
    std::vector<std::variant<ResBlock, ConvNeXtBlock>> blocks;
    std::optional<Squeeze> squeeze;
    std::optional<TimeContext> timeContext;
};

// [channels, bands, frames] values in one of the network's buffers.
struct Planes {
    float* data = nullptr;
    std::int64_t channels = 0, bands = 0, frames = 0;
    float* row(std::int64_t c, std::int64_t f) const { return data + (c * bands + f) * frames; }
    std::size_t size() const { return std::size_t(channels * bands * frames); }
    Tensor::Shape shape() const { return {channels, bands, frames}; }
};

class WeightReader {
public:
    explicit WeightReader(const SafetensorsFile& file) : file_(file) {}

    Tensor take(const std::string& name, const Tensor::Shape& expected) {
        const auto& info = file_.info(name);
        if (info.shape != expected)
            throw InferenceError(InferenceError::Code::wrongTensor, file_.name() + ": tensor \"" + name + "\": got " +
                                                                        Tensor::describe(info.shape) + ", expected " +
                                                                        Tensor::describe(expected));
        used_.insert(name);
        return file_.tensor(name);
    }
    std::optional<Tensor> maybe(const std::string& name, const Tensor::Shape& expected) {
        if (!file_.contains(name))
            return std::nullopt;
        return take(name, expected);
    }

    // A convolution [out, in / groups, kernel...] whose group count the weight itself tells.
    Conv conv(const std::string& prefix, std::int64_t out, std::int64_t in, Tensor::Shape kernel) {
        const std::string name = prefix + ".weight";
        const auto& info = file_.info(name);
        std::int64_t perGroup = info.shape.size() == kernel.size() + 2 ? info.shape[1] : in;
        if (perGroup <= 0 || in % perGroup != 0 || out % (in / perGroup) != 0)
            perGroup = in;
        Tensor::Shape expected{out, perGroup};
        expected.insert(expected.end(), kernel.begin(), kernel.end());
        Conv conv;
        conv.weight = take(name, expected);
        conv.groups = in / perGroup;
        conv.bias = maybe(prefix + ".bias", {out});
        return conv;
    }

    Affine batchNorm(const std::string& prefix, std::int64_t channels, float eps) {
        const Tensor weight = take(prefix + ".weight", {channels});
        const Tensor bias = take(prefix + ".bias", {channels});
        const Tensor mean = take(prefix + ".running_mean", {channels});
        const Tensor variance = take(prefix + ".running_var", {channels});
        Affine affine;
        affine.scale.resize(std::size_t(channels));
        affine.shift.resize(std::size_t(channels));
        for (std::size_t c = 0; c < std::size_t(channels); ++c) {
            affine.scale[c] = weight[c] / std::sqrt(variance[c] + eps);
            affine.shift[c] = bias[c] - mean[c] * affine.scale[c];
        }
        return affine;
    }

    LayerNorm layerNorm(const std::string& prefix, std::int64_t channels) {
        return {take(prefix + ".weight", {channels}), take(prefix + ".bias", {channels})};
    }

    // Every weight of the file has a place in the network, apart from the front end's buffers (the features
    // are ours) and the batch counters.
    void confirmAllUsed() const {
        for (const std::string& name : file_.names()) {
            if (used_.count(name) || name.rfind("spec.", 0) == 0 || name.ends_with(".num_batches_tracked"))
                continue;
            throw InferenceError(InferenceError::Code::wrongTensor,
                                 file_.name() + ": tensor \"" + name + "\" has no place in the network the config describes");
        }
    }

    const SafetensorsFile& file() const { return file_; }

private:
    const SafetensorsFile& file_;
    std::set<std::string> used_;
};

std::vector<float> softmaxOverInputs(const Tensor& w, std::int64_t inputs, std::int64_t width) {
    // w [1, inputs, width, 1]: each channel's weights over the inputs.
    std::vector<float> mix(std::size_t(inputs * width));
    for (std::int64_t ch = 0; ch < width; ++ch) {
        float largest = -INFINITY;
        for (std::int64_t j = 0; j < inputs; ++j)
            largest = std::max(largest, w[std::size_t(j * width + ch)]);
        float total = 0;
        for (std::int64_t j = 0; j < inputs; ++j)
            total += mix[std::size_t(j * width + ch)] = std::exp(w[std::size_t(j * width + ch)] - largest);
        for (std::int64_t j = 0; j < inputs; ++j)
            mix[std::size_t(j * width + ch)] /= total;
    }
    return mix;
}

Transformer readTransformer(WeightReader& reader, const std::string& prefix, std::int64_t width) {
    Transformer t;
    const std::string a = prefix + ".attention.";
    t.q = reader.take(a + "q_proj.weight", {width, width});
    t.qBias = reader.take(a + "q_proj.bias", {width});
    t.k = reader.take(a + "k_proj.weight", {width, width});
    t.kBias = reader.take(a + "k_proj.bias", {width});
    t.v = reader.take(a + "v_proj.weight", {width, width});
    t.vBias = reader.take(a + "v_proj.bias", {width});
    t.out = reader.take(a + "out_proj.weight", {width, width});
    t.outBias = reader.take(a + "out_proj.bias", {width});
    t.norm = reader.layerNorm(prefix + ".layer_norm", width);
    const std::string up = prefix + ".feed_forward.intermediate_dense.weight";
    const auto& info = reader.file().info(up);
    const std::int64_t hidden = info.shape.size() == 2 ? info.shape[0] : width;
    t.up = reader.take(up, {hidden, width});
    t.upBias = reader.take(prefix + ".feed_forward.intermediate_dense.bias", {hidden});
    t.down = reader.take(prefix + ".feed_forward.output_dense.weight", {width, hidden});
    t.downBias = reader.take(prefix + ".feed_forward.output_dense.bias", {width});
    t.finalNorm = reader.layerNorm(prefix + ".final_layer_norm", width);
    return t;
}

ConvNeXtBlock readConvNeXt(WeightReader& reader, const std::string& prefix, std::int64_t channels,
                           const std::vector<std::pair<std::int64_t, std::int64_t>>& kernels, bool twoD) {
    ConvNeXtBlock block;
    block.kernels = kernels;
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        const Tensor::Shape kernel =
            twoD ? Tensor::Shape{kernels[k].first, kernels[k].second} : Tensor::Shape{kernels[k].first};
        block.dwconvs.push_back(reader.conv(prefix + ".dwconvs." + std::to_string(k), channels, channels, kernel));
    }
    const std::int64_t joined = channels * std::int64_t(kernels.size());
    block.norm = reader.batchNorm(prefix + ".norm", joined, batchNormEps);
    block.pwconv = reader.conv(prefix + ".pwconv1", channels, joined, twoD ? Tensor::Shape{1, 1} : Tensor::Shape{1});
    return block;
}

} // namespace

struct ReDimNet::Weights {
    Conv stem;
    LayerNorm stemNorm;
    std::vector<Stage> stages;
    std::vector<float> finalMix;
    std::optional<Conv> mixer;
    Affine mixerNorm;
    std::int64_t pooledWidth = 0;
    Conv attention1, attention2;
    Affine poolNorm;
    Tensor linear, linearBias;
    std::optional<Affine> embeddingNorm;
};

// MARK: loading

std::unique_ptr<ReDimNet> ReDimNet::load(const std::filesystem::path& folder, std::shared_ptr<ThreadPool> pool) {
    const ReDimNetConfig config = ReDimNetConfig::read(folder / configFileName);
    const SafetensorsFile weights = SafetensorsFile::open(folder / weightsFileName);
    return std::make_unique<ReDimNet>(config, weights, std::move(pool));
}

// The 2-D stages' tensors of one run, kept for the next: tens of megabytes each, which fresh from the system
// cost a page fault every few kilobytes, more than the sums that fill them.
struct ReDimNet::Buffers {
    std::mutex mutex; // one run at a time
    std::vector<float> values[6]; // four grids, then two stores of edge frames
    float* take(int index, std::size_t size) {
        std::vector<float>& buffer = values[index];
        if (buffer.size() < size)
            buffer.resize(size);
        return buffer.data();
    }
    Planes planes(int index, std::int64_t channels, std::int64_t bands, std::int64_t frames) {
        return {take(index, std::size_t(channels * bands * frames)), channels, bands, frames};
    }
};

ReDimNet::~ReDimNet() = default;

ReDimNet::ReDimNet(ReDimNetConfig config, const SafetensorsFile& file, std::shared_ptr<ThreadPool> pool)
    : config_(std::move(config)), buffers_(std::make_unique<Buffers>()),
      pool_(pool ? std::move(pool) : InferenceBackend::shared().pool()) {
    WeightReader reader(file);
    auto w = std::make_unique<Weights>();
    const std::int64_t width = config_.width();
    const std::int64_t C = config_.channels;

    w->stem = reader.conv(TensorNames::stem(0), C, 1, {3, 3});
    w->stemNorm = reader.layerNorm(TensorNames::stem(1), C);

    std::int64_t channels = C, bands = config_.bands, timeStride = 1;
    for (int i = 0; i < int(config_.stages.size()); ++i) {
        const auto& row = config_.stages[std::size_t(i)];
        Stage stage;
        stage.channelsIn = channels;
        stage.bandsIn = bands;
        stage.channels = channels * row.frequencyStride;
        stage.bands = bands / row.frequencyStride;
        stage.expansion = row.expansion;
        timeStride *= row.timeStride;
        stage.timeStride = timeStride;
        const std::int64_t inner = stage.channels * row.expansion;
        stage.mix = softmaxOverInputs(reader.take(TensorNames::stageWeights(i), {1, i + 1, width, 1}), i + 1, width);
        stage.entry = reader.conv(TensorNames::entry(i), inner, channels, {row.frequencyStride, timeStride});
        for (int b = 0; b < int(row.blocks); ++b) {
            const std::string prefix = TensorNames::block(i, b);
            if (config_.block2d == ReDimNetConfig::Block2d::convnextLike) {
                stage.blocks.emplace_back(readConvNeXt(reader, prefix, inner, row.kernelSizes, true));
                continue;
            }
            ResBlock block;
            block.conv1 = reader.conv(prefix + ".conv1", inner, inner, {3, 3});
            if (file.contains(prefix + ".conv1pw.weight"))
                block.conv1pw = reader.conv(prefix + ".conv1pw", inner, inner, {1, 1});
            block.bn1 = reader.batchNorm(prefix + ".bn1", inner, batchNormEps);
            block.conv2 = reader.conv(prefix + ".conv2", inner, inner, {3, 3});
            if (file.contains(prefix + ".conv2pw.weight"))
                block.conv2pw = reader.conv(prefix + ".conv2pw", inner, inner, {1, 1});
            block.bn2 = reader.batchNorm(prefix + ".bn2", inner, batchNormEps);
            if (config_.block2d == ReDimNetConfig::Block2d::basicResnetFwse) {
                const std::string se = prefix + ".se.squeeze.weight";
                const auto& info = file.info(se);
                const std::int64_t hidden = info.shape.size() == 2 ? info.shape[0] : stage.bands / 4;
                block.se = SqueezeExcitation{reader.take(se, {hidden, stage.bands}),
                                             reader.take(prefix + ".se.squeeze.bias", {hidden}),
                                             reader.take(prefix + ".se.exitation.weight", {stage.bands, hidden}),
                                             reader.take(prefix + ".se.exitation.bias", {stage.bands})};
            }
            stage.blocks.emplace_back(std::move(block));
        }
        if (row.expansion != 1) {
            const std::string prefix = TensorNames::squeeze(i, int(row.blocks));
            Squeeze squeeze;
            if (config_.timePooling) {
                squeeze.conv = reader.conv(prefix + ".0", stage.channels, inner, {1, 1});
                squeeze.norm = reader.batchNorm(prefix + ".1", stage.channels, batchNormEps);
            } else {
                squeeze.conv = reader.conv(prefix + ".0", stage.channels, inner, {3, 3});
                squeeze.norm = reader.batchNorm(prefix + ".1", stage.channels, squeezeBatchNormEps);
                squeeze.pointwise = reader.conv(prefix + ".3", stage.channels, stage.channels, {1, 1});
            }
            stage.squeeze = std::move(squeeze);
        }
        if (row.attentionReduction) {
            const std::string prefix = TensorNames::timeContext(i, int(row.blocks), row.expansion != 1);
            const std::int64_t hidden = width / *row.attentionReduction;
            if (hidden <= 0 || hidden % attentionHeads != 0)
                throw InferenceError(InferenceError::Code::wrongTensor,
                                     file.name() + ": stage " + std::to_string(i) + "'s time context of " +
                                         std::to_string(hidden) + " channels cannot be split into 4 heads");
            TimeContext context;
            context.reduce = reader.conv(prefix + ".red_dim_conv.0", hidden, width, {1});
            context.reduceNorm = reader.layerNorm(prefix + ".red_dim_conv.1", hidden);
            if (config_.block1d == ReDimNetConfig::Block1d::attention) {
                context.positionConv = reader.conv(prefix + ".tcm.0.conv", hidden, hidden, {59});
                context.positionNorm = reader.layerNorm(prefix + ".tcm.0.norm", hidden);
                context.transformer = readTransformer(reader, prefix + ".tcm.1", hidden);
            } else {
                int k = 0;
                for (std::int64_t kernel : {7, 19, 31, 59})
                    context.convs.push_back(
                        readConvNeXt(reader, prefix + ".tcm." + std::to_string(k++), hidden, {{kernel, kernel}}, false));
                context.transformer = readTransformer(reader, prefix + ".tcm.4", hidden);
            }
            context.expand = reader.conv(prefix + ".exp_dim_conv", width, hidden, {1});
            stage.timeContext = std::move(context);
        }
        channels = stage.channels;
        bands = stage.bands;
        w->stages.push_back(std::move(stage));
    }
    const auto inputs = std::int64_t(config_.stages.size()) + 1;
    w->finalMix = softmaxOverInputs(reader.take(TensorNames::finalWeights(), {1, inputs, width, 1}), inputs, width);
    w->pooledWidth = width;
    if (config_.outChannels) {
        w->mixer = reader.conv(TensorNames::mixer(0), *config_.outChannels, width, {1});
        w->mixerNorm = reader.batchNorm(TensorNames::mixer(1), *config_.outChannels, batchNormEps);
        w->pooledWidth = *config_.outChannels;
    }
    const std::int64_t pooled = w->pooledWidth;
    w->attention1 = reader.conv("pool.linear1", poolingBottleneck, config_.globalContextAttention ? 3 * pooled : pooled, {1});
    w->attention2 = reader.conv("pool.linear2", pooled, poolingBottleneck, {1});
    w->poolNorm = reader.batchNorm("bn", 2 * pooled, batchNormEps);
    w->linear = reader.take("linear.weight", {config_.embedDim, 2 * pooled});
    w->linearBias = reader.take("linear.bias", {config_.embedDim});
    if (config_.embeddingBatchNorm)
        w->embeddingNorm = reader.batchNorm("bn2", config_.embedDim, batchNormEps);
    reader.confirmAllUsed();
    weights_ = std::move(w);
}

// MARK: running

namespace {

// Kept apart so that the compiler knows the two rows do not overlap and can add them in vector steps.
void addScaled(float* __restrict out, const float* __restrict in, std::int64_t count, float scale) {
    for (std::int64_t index = 0; index < count; ++index)
        out[index] += scale * in[index];
}

Tensor convolve(ThreadPool& pool, const Tensor& x, const Conv& conv, std::int64_t strideH = 1, std::int64_t strideW = 1) {
    Convolution::Options options;
    options.groups = conv.groups;
    const Tensor* bias = conv.bias ? &*conv.bias : nullptr;
    if (conv.weight.rank() == 3) {
        options.padW = conv.weight.dim(2) / 2;
        return Convolution::conv1d(pool, x, conv.weight, bias, options);
    }
    options.strideH = strideH;
    options.strideW = strideW;
    if (strideH == 1 && strideW == 1) {
        options.padH = conv.weight.dim(2) / 2;
        options.padW = conv.weight.dim(3) / 2;
    }
    return Convolution::conv2d(pool, x, conv.weight, bias, options);
}

// x [C, ...]: channel c scaled and shifted.
void applyAffine(Tensor& x, const Affine& affine) {
    const std::size_t channels = affine.scale.size();
    const std::size_t positions = x.size() / channels;
    for (std::size_t c = 0; c < channels; ++c) {
        float* row = x.data() + c * positions;
        for (std::size_t p = 0; p < positions; ++p)
            row[p] = row[p] * affine.scale[c] + affine.shift[c];
    }
}

// x [C, ...] normalised over its channels at every position, a run of positions at a time.
void channelLayerNorm(ThreadPool& pool, Tensor& x, const LayerNorm& norm) {
    const std::size_t channels = norm.weight.size();
    const std::size_t positions = x.size() / channels;
    pool.parallelFor(positions, 1024, [&](std::size_t begin, std::size_t end) {
        const std::size_t count = end - begin;
        std::vector<float> mean(count, 0.0f), variance(count, 0.0f);
        for (std::size_t c = 0; c < channels; ++c) {
            const float* row = x.data() + c * positions + begin;
            for (std::size_t p = 0; p < count; ++p)
                mean[p] += row[p];
        }
        for (float& m : mean)
            m /= float(channels);
        for (std::size_t c = 0; c < channels; ++c) {
            const float* row = x.data() + c * positions + begin;
            for (std::size_t p = 0; p < count; ++p)
                variance[p] += (row[p] - mean[p]) * (row[p] - mean[p]);
        }
        for (float& v : variance)
            v = 1.0f / std::sqrt(v / float(channels) + layerNormEps);
        for (std::size_t c = 0; c < channels; ++c) {
            float* row = x.data() + c * positions + begin;
            for (std::size_t p = 0; p < count; ++p)
                row[p] = (row[p] - mean[p]) * variance[p] * norm.weight[c] + norm.bias[c];
        }
    });
}

void add(ThreadPool& pool, Tensor& x, const Tensor& y) {
    pool.parallelFor(x.size(), 1 << 14, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            x[i] += y[i];
    });
}

Tensor transposed(const Tensor& x) {
    const std::int64_t rows = x.dim(0), cols = x.dim(1);
    Tensor y({cols, rows});
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < cols; ++c)
            y[std::size_t(c * rows + r)] = x[std::size_t(r * cols + c)];
    return y;
}

// [C, F, T] → [width, T], row f·C + c.
Tensor to1d(const Tensor& y) {
    const std::int64_t channels = y.dim(0), bands = y.dim(1), frames = y.dim(2);
    Tensor x({bands * channels, frames});
    for (std::int64_t c = 0; c < channels; ++c)
        for (std::int64_t f = 0; f < bands; ++f)
            std::copy_n(y.data() + (c * bands + f) * frames, frames, x.data() + (f * channels + c) * frames);
    return x;
}

// out[t] = Σ_r Σ_j taps[r · width + j] · rows[r][t + j − width / 2] over frames [lo, hi), at frames where every
// tap lies inside the rows, added in the order of r, then j. The sums of 64 outputs stay in registers over all
// the taps (a row summed a tap at a time went to the cache and back for each), the last block of 64 ending at
// hi and so taking a few outputs again with the same sums. Compiled for each processor's widest vectors; with
// fused multiply-adds the last bits differ from the portable path's, and one machine gives the same bits on
// any number of threads.
using Lanes = float __attribute__((vector_size(64)));
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void tapRows(
    float* __restrict out, const float* const* rows, const float* taps, std::int64_t count, std::int64_t width,
    std::int64_t lo, std::int64_t hi) {
    constexpr std::int64_t run = 64, lanes = 16;
    if (hi - lo < run) {
        for (std::int64_t t = lo; t < hi; ++t) {
            float sum = 0.0f;
            for (std::int64_t r = 0; r < count; ++r)
                for (std::int64_t j = 0; j < width; ++j)
                    sum += taps[r * width + j] * rows[r][t + j - width / 2];
            out[t] = sum;
        }
        return;
    }
    for (std::int64_t t = lo;; t += run) {
        const std::int64_t start = std::min(t, hi - run);
        Lanes s0{}, s1{}, s2{}, s3{};
        for (std::int64_t r = 0; r < count; ++r) {
            const float* row = rows[r] + start - width / 2;
            for (std::int64_t j = 0; j < width; ++j) {
                const Lanes tap = Lanes{} + taps[r * width + j];
                Lanes v[4];
                std::memcpy(v, row + j, sizeof v);
                s0 += tap * v[0];
                s1 += tap * v[1];
                s2 += tap * v[2];
                s3 += tap * v[3];
            }
        }
        std::memcpy(out + start, &s0, sizeof s0);
        std::memcpy(out + start + lanes, &s1, sizeof s1);
        std::memcpy(out + start + 2 * lanes, &s2, sizeof s2);
        std::memcpy(out + start + 3 * lanes, &s3, sizeof s3);
        if (start == hi - run)
            break;
    }
}

// Row ch of the weighted sum of the outputs so far, written where `into(ch)` says.
template <class Into>
void mixRows(ThreadPool& pool, const std::vector<Tensor>& outputs, const std::vector<float>& mix, std::int64_t width,
             std::int64_t frames, const Into& into) {
    pool.parallelFor(std::size_t(width), 8, [&](std::size_t begin, std::size_t end) {
        std::vector<const float*> rows(outputs.size());
        std::vector<float> weights(outputs.size());
        for (std::size_t ch = begin; ch < end; ++ch) {
            for (std::size_t j = 0; j < outputs.size(); ++j) {
                rows[j] = outputs[j].data() + ch * std::size_t(frames);
                weights[j] = mix[j * std::size_t(width) + ch];
            }
            tapRows(into(std::int64_t(ch)), rows.data(), weights.data(), std::int64_t(rows.size()), 1, 0, frames);
        }
    });
}

Tensor mixed(ThreadPool& pool, const std::vector<Tensor>& outputs, const std::vector<float>& mix) {
    Tensor x(outputs.front().shape());
    const std::int64_t frames = x.dim(1);
    mixRows(pool, outputs, mix, x.dim(0), frames, [&](std::int64_t ch) { return x.data() + ch * frames; });
    return x;
}

// The outputs so far mixed into the 2-D form: row f·C + c of the 1-D form lands at (c, f); the same sums in
// the same order as `mixed`, without the 1-D tensor between.
void mixInto(ThreadPool& pool, const std::vector<Tensor>& outputs, const std::vector<float>& mix, const Planes& y) {
    mixRows(pool, outputs, mix, y.channels * y.bands, y.frames,
            [&](std::int64_t ch) { return y.row(ch % y.channels, ch / y.channels); });
}

Tensor to1d(ThreadPool& pool, const Planes& y) {
    Tensor x({y.bands * y.channels, y.frames});
    pool.parallelFor(std::size_t(y.channels), 1, [&](std::size_t begin, std::size_t end) {
        for (auto c = std::int64_t(begin); c < std::int64_t(end); ++c)
            for (std::int64_t f = 0; f < y.bands; ++f)
                std::copy_n(y.row(c, f), y.frames, x.data() + (f * y.channels + c) * y.frames);
    });
    return x;
}

Tensor runResBlock(ThreadPool& pool, const Tensor& x, const ResBlock& block) {
    Tensor out = convolve(pool, x, block.conv1);
    if (block.conv1pw)
        out = convolve(pool, out, *block.conv1pw);
    Activations::relu(out);
    applyAffine(out, block.bn1);
    out = convolve(pool, out, block.conv2);
    if (block.conv2pw)
        out = convolve(pool, out, *block.conv2pw);
    applyAffine(out, block.bn2);
    if (block.se) {
        // Each band weighed by what it holds over all channels and frames.
        const std::int64_t channels = out.dim(0), bands = out.dim(1), frames = out.dim(2);
        Tensor means({1, bands});
        for (std::int64_t c = 0; c < channels; ++c)
            for (std::int64_t f = 0; f < bands; ++f) {
                const float* row = out.data() + (c * bands + f) * frames;
                float total = 0;
                for (std::int64_t t = 0; t < frames; ++t)
                    total += row[t];
                means[std::size_t(f)] += total;
            }
        for (std::int64_t f = 0; f < bands; ++f)
            means[std::size_t(f)] /= float(channels * frames);
        Tensor hidden = Linear::linear(pool, means, block.se->squeezeWeight, &block.se->squeezeBias);
        Activations::relu(hidden);
        Tensor gate = Linear::linear(pool, hidden, block.se->exciteWeight, &block.se->exciteBias);
        Activations::sigmoid(gate);
        for (std::int64_t c = 0; c < channels; ++c)
            for (std::int64_t f = 0; f < bands; ++f) {
                float* row = out.data() + (c * bands + f) * frames;
                for (std::int64_t t = 0; t < frames; ++t)
                    row[t] *= gate[std::size_t(f)];
            }
    }
    add(pool, out, x);
    Activations::relu(out);
    return out;
}

// Asks the memory for `count` rows of `length` values each, to arrive while other sums run.
inline void askForRows(const float* const* rows, std::size_t count, std::int64_t length) {
    for (std::size_t k = 0; k < count; ++k) {
        for (std::int64_t t = 0; t < length; t += 16)
            __builtin_prefetch(rows[k] + t, 0, 2);
        __builtin_prefetch(rows[k] + length - 1, 0, 2);
    }
}

// What a 2-D block convolution needs of one piece of work on its thread, kept from call to call.
struct PieceScratch {
    std::vector<float> columns, first, second, ring, taps;
    std::vector<const float*> sources;
    // Rows the next convolution asks the memory for as it goes, one a channel, aheadLength values each: rows a
    // later step of the sweep reads, which arrive while the sums run. Asked for all at once they had stalled the
    // processor as long as reading them would.
    std::vector<const float*> ahead;
    std::int64_t aheadLength = 0;
    // For a convolution that does not spread them over its channels: all of them at once.
    void askForAhead() {
        askForRows(ahead.data(), ahead.size(), aheadLength);
        ahead.clear();
    }
    static float* take(std::vector<float>& buffer, std::int64_t count) {
        if (buffer.size() < std::size_t(count))
            buffer.resize(std::size_t(count));
        return buffer.data();
    }
};

PieceScratch& pieceScratch() {
    thread_local PieceScratch scratch;
    return scratch;
}

// The blocks' work goes in pieces of a run of frames over every band, each swept from the lowest band to the
// highest: short enough that what a band's two convolutions pass between them stays in the processor's cache,
// many enough to keep eight threads busy on ten seconds. The bounds depend on the sizes alone, so any number
// of threads gives the same bits.
struct Pieces {
    static constexpr std::int64_t frameRun = 128;
    std::int64_t frames = 0, runs = 0;
    explicit Pieces(std::int64_t frames) : frames(frames), runs(std::max<std::int64_t>(1, (frames + frameRun - 1) / frameRun)) {}
    std::size_t count() const { return std::size_t(runs); }
    std::int64_t begin(std::size_t index) const { return std::int64_t(index) * frames / runs; }
    std::int64_t end(std::size_t index) const { return (std::int64_t(index) + 1) * frames / runs; }
    std::int64_t longest() const { return (frames + runs - 1) / runs; }
    std::int64_t shortest() const { return frames / runs; }
};

// Some of a [channels, bands, frames] grid's values: at(c, f, t) is frame t of channel c in band f.
struct Rows {
    float* data = nullptr;
    std::int64_t channels = 0, bands = 0, frames = 0;
    std::int64_t channelStride = 0, bandStride = 0, origin = 0; // origin: the first frame held
    float* at(std::int64_t c, std::int64_t f, std::int64_t t) const {
        return data + c * channelStride + f * bandStride + (t - origin);
    }
};

// A block's input or output grid: whole planes [channels, bands, frames], or tiled by the pieces, each tile
// holding its piece's frames and `halo` more on either side for every channel of a band side by side, band
// after band. A piece's sweep then reads and writes one run of memory instead of a short row in every plane
// (rows of a few hundred bytes megabytes apart, which the processor fetches poorly), and the tiles' halos,
// copies of the neighbours' first and last frames, let the next block's sweep read past its piece's edges.
struct Grid {
    float* data = nullptr;
    std::int64_t channels = 0, bands = 0, frames = 0;
    const Pieces* pieces = nullptr; // tiled when set
    std::int64_t halo = 0, stride = 0;
    bool tiled() const { return pieces != nullptr; }
    std::int64_t tileSize() const { return bands * channels * stride; }
    Rows rows(std::size_t index) const {
        if (!tiled())
            return {data, channels, bands, frames, bands * frames, frames, 0};
        return {data + std::int64_t(index) * tileSize(), channels, bands, frames, stride, channels * stride,
                pieces->begin(index) - halo};
    }
    Planes planes() const { return {data, channels, bands, frames}; }
    static std::size_t tiledSize(const Pieces& pieces, std::int64_t channels, std::int64_t bands, std::int64_t halo) {
        return pieces.count() * std::size_t(bands * channels * (pieces.longest() + 2 * halo));
    }
    static Grid tiles(float* data, std::int64_t channels, std::int64_t bands, const Pieces& pieces, std::int64_t halo) {
        return {data, channels, bands, pieces.frames, &pieces, halo, pieces.longest() + 2 * halo};
    }
};

// Piece `index`'s frames of band f just written to a tiled grid, copied into the halos of the neighbours' tiles.
void shareEdges(const Grid& grid, std::size_t index, std::int64_t f) {
    if (!grid.tiled() || grid.halo == 0)
        return;
    const Rows own = grid.rows(index);
    const std::int64_t t0 = grid.pieces->begin(index), t1 = grid.pieces->end(index);
    for (const std::size_t next : {index - 1, index + 1}) {
        if (next >= grid.pieces->count()) // below 0 it wraps
            continue;
        const Rows rows = grid.rows(next);
        const std::int64_t from = next < index ? t0 : t1 - grid.halo;
        for (std::int64_t c = 0; c < grid.channels; ++c) {
            const float* source = own.at(c, f, from);
            float* target = rows.at(c, f, from);
            for (std::int64_t t = 0; t < grid.halo; ++t) // a frame or two: a call of memcpy a row cost more
                target[t] = source[t];
        }
    }
}

// The edge frames of a tiled grid's pieces, kept apart from the tiles for the neighbours to take: for each
// piece and band, its first `halo` frames and its last in every channel. A grid written over the one it reads
// (the band weighting's debts, each band read just before it is written) cannot take its neighbours' edges
// into its own halos while they may still read the old ones there.
struct Edges {
    float* data = nullptr;
    std::int64_t channels = 0, bands = 0, halo = 0;
    static std::size_t size(const Pieces& pieces, std::int64_t channels, std::int64_t bands, std::int64_t halo) {
        return pieces.count() * std::size_t(bands * 2 * channels * halo);
    }
    // side 0: the first frames, which the piece before takes; side 1: the last, for the piece after.
    float* at(std::size_t index, std::int64_t f, int side) const {
        return data + ((std::int64_t(index) * bands + f) * 2 + side) * channels * halo;
    }
};

// Piece `index`'s first and last frames of band f of a tiled grid, just written, left in `edges`.
void leaveEdges(const Grid& grid, const Edges& edges, std::size_t index, std::int64_t f) {
    const Rows own = grid.rows(index);
    const std::int64_t t0 = grid.pieces->begin(index), t1 = grid.pieces->end(index), halo = edges.halo;
    for (int side = 0; side < 2; ++side) {
        float* target = edges.at(index, f, side);
        const std::int64_t from = side == 0 ? t0 : t1 - halo;
        for (std::int64_t c = 0; c < grid.channels; ++c, target += halo) {
            const float* source = own.at(c, f, from);
            for (std::int64_t t = 0; t < halo; ++t)
                target[t] = source[t];
        }
    }
}

// The neighbours' edges of band f, from `edges` into the halos of piece `index`'s tile.
void takeEdges(const Grid& grid, const Edges& edges, std::size_t index, std::int64_t f) {
    const Rows own = grid.rows(index);
    const std::int64_t t0 = grid.pieces->begin(index), t1 = grid.pieces->end(index), halo = edges.halo;
    for (const std::size_t next : {index - 1, index + 1}) {
        if (next >= grid.pieces->count()) // below 0 it wraps
            continue;
        const float* source = edges.at(next, f, next < index ? 1 : 0);
        const std::int64_t to = next < index ? t0 - halo : t1;
        for (std::int64_t c = 0; c < grid.channels; ++c, source += halo) {
            float* target = own.at(c, f, to);
            for (std::int64_t t = 0; t < halo; ++t)
                target[t] = source[t];
        }
    }
}

// The first convolution's output for the last few bands of a sweep, one slot a band in turn, each slot a
// [channels, frames] plane of the piece's frames (and its halo): read as planes by the second.
struct Ring {
    float* data = nullptr;
    std::int64_t channels = 0, bands = 0, frames = 0, slots = 1, stride = 0, origin = 0;
    float* at(std::int64_t c, std::int64_t f, std::int64_t t) const {
        return data + ((f % slots) * channels + c) * stride + (t - origin);
    }
};

bool isDepthwise(const Conv& conv, std::int64_t channels) {
    return conv.groups == channels && conv.weight.dim(0) == channels && conv.weight.dim(1) == 1;
}

// A residual block convolution the pieces can run: same-size 3×3-like kernels, either depthwise or full.
bool runsInPieces(const Conv& conv, const std::optional<Conv>& pointwise, std::int64_t channels) {
    const Tensor& w = conv.weight;
    if (w.rank() != 4 || w.dim(2) % 2 == 0 || w.dim(3) % 2 == 0 || w.dim(0) != channels)
        return false;
    if (!isDepthwise(conv, channels) && conv.groups != 1)
        return false;
    return !pointwise || (pointwise->groups == 1 && pointwise->weight.dim(0) == channels);
}

// The residual block that runs in pieces, or none.
const ResBlock* inPieces(const std::variant<ResBlock, ConvNeXtBlock>& block, std::int64_t channels) {
    const ResBlock* res = std::get_if<ResBlock>(&block);
    if (res && runsInPieces(res->conv1, res->conv1pw, channels) && runsInPieces(res->conv2, res->conv2pw, channels))
        return res;
    return nullptr;
}

// The frames a tile keeps on either side for the blocks of a stage that run in pieces: what the two
// convolutions of one reach past the piece's edges. None (planes throughout) when a piece is too short to fill
// its neighbours' halos.
std::int64_t tileHalo(const std::vector<std::variant<ResBlock, ConvNeXtBlock>>& blocks, std::int64_t channels,
                      const Pieces& pieces) {
    std::int64_t halo = 0;
    for (const auto& block : blocks)
        if (const ResBlock* res = inPieces(block, channels))
            halo = std::max(halo, res->conv1.weight.dim(3) / 2 + res->conv2.weight.dim(3) / 2);
    return halo <= pieces.shortest() ? halo : 0;
}

void addBias(float* rows, std::int64_t count, std::int64_t length, const std::optional<Tensor>& bias) {
    if (!bias)
        return;
    for (std::int64_t c = 0; c < count; ++c) {
        float* row = rows + c * length;
        const float value = (*bias)[std::size_t(c)];
        for (std::int64_t t = 0; t < length; ++t)
            row[t] += value;
    }
}

// Frames [lo, hi) of a 3×3 depthwise convolution over the Rows input rows inside the bands, at frames whose
// three columns all lie inside the row: each output's nine (or six, or three) products summed in registers in
// the order of the tap-by-tap sums, so the values are the same as theirs.
template <int Rows>
[[gnu::always_inline]] inline void depthwise3(float* __restrict out, const float* const* rows, const float* taps,
                                              std::int64_t lo, std::int64_t hi) {
    const float* r0 = rows[0];
    const float* r1 = rows[Rows > 1 ? 1 : 0];
    const float* r2 = rows[Rows > 2 ? 2 : 0];
    const auto output = [&](std::int64_t t) {
        float sum = 0.0f;
        sum += taps[0] * r0[t - 1];
        sum += taps[1] * r0[t];
        sum += taps[2] * r0[t + 1];
        if constexpr (Rows > 1) {
            sum += taps[3] * r1[t - 1];
            sum += taps[4] * r1[t];
            sum += taps[5] * r1[t + 1];
        }
        if constexpr (Rows > 2) {
            sum += taps[6] * r2[t - 1];
            sum += taps[7] * r2[t];
            sum += taps[8] * r2[t + 1];
        }
        out[t] = sum;
    };
    // Runs of 64, the last one ending at hi and so taking a few outputs again (with the same sums): each
    // output's nine taps are a chain of dependent additions, and a run of several vectors gives the processor
    // chains to interleave; a run of 125 had also spent much of its time in the compiler's narrower and scalar
    // steps after the last full vector.
    constexpr std::int64_t run = 64;
    if (hi - lo < run) {
        for (std::int64_t t = lo; t < hi; ++t)
            output(t);
        return;
    }
    for (std::int64_t t = lo;; t += run) {
        const std::int64_t start = std::min(t, hi - run);
        for (std::int64_t k = 0; k < run; ++k)
            output(start + k);
        if (start == hi - run)
            break;
    }
}

// The same for every channel c of a band, its rows at sources[3c...] and its taps at taps[9c...], into
// out + c · stride: one call a band, as a call a channel cost more than its sums. Compiled for each processor's
// widest vectors, chosen when the program loads. Where the processor has fused multiply-adds (both vector
// paths) each tap rounds once instead of twice, so the last bits differ from the portable path's; one machine
// gives the same bits on any number of threads.
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void depthwise3(int rows, std::int64_t channels,
                                                                   float* __restrict out, std::int64_t stride,
                                                                   const float* const* sources, const float* taps,
                                                                   std::int64_t lo, std::int64_t hi,
                                                                   const float* const* ahead, std::int64_t aheadLength) {
    for (std::int64_t c = 0; c < channels; ++c) {
        if (ahead)
            askForRows(ahead + c, 1, aheadLength);
        if (rows == 3)
            depthwise3<3>(out + c * stride, sources + 3 * c, taps + 9 * c, lo, hi);
        else if (rows == 2)
            depthwise3<2>(out + c * stride, sources + 3 * c, taps + 9 * c, lo, hi);
        else
            depthwise3<1>(out + c * stride, sources + 3 * c, taps + 9 * c, lo, hi);
    }
}

// out [rows, columns] = weights [rows, inner] · in [inner, columns], each row after the last, in calls of 32 rows. OpenBLAS
// takes a product this small without packing its operands only while it stays under a size, which 128 rows
// over 128 inputs exceed; in context the packed form ran at about two thirds of the speed (measured on these
// shapes). The blocks depend on the shapes alone; against one call over all rows, the last bit of a few
// outputs differs (the kernels' edges).
void multiplyInRowBlocks(std::int64_t rows, std::int64_t columns, std::int64_t inner, const float* weights,
                         const float* in, float* out) {
    constexpr std::int64_t block = 32;
    for (std::int64_t row = 0; row < rows; row += block)
        blasProducts().multiply(std::min(block, rows - row), columns, inner, weights + row * inner, inner, in, columns,
                                false, out + row * columns, columns);
}

// A piece's convolution: [channels, frames] in the scratch, and the bias its last convolution still has to
// add (or none), which the pass that reads the values adds as it goes.
struct PieceResult {
    const float* values;
    const float* bias;
};

// The convolution (and its pointwise one) of band f, frames [t0, t1), padded to the input's size:
// [channels, t1 − t0] in the scratch. The sums run in the order of the whole-tensor convolutions.
template <class Source>
PieceResult convolvePiece(const Source& in, const Conv& conv, const std::optional<Conv>& pointwise, std::int64_t f,
                           std::int64_t t0, std::int64_t t1, PieceScratch& s) {
    const std::int64_t length = t1 - t0, cin = in.channels, cout = conv.weight.dim(0);
    const std::int64_t kh = conv.weight.dim(2), kw = conv.weight.dim(3), padH = kh / 2, padW = kw / 2;
    float* result = PieceScratch::take(s.first, cout * length);
    const auto inputRun = [&](std::int64_t j) {
        const std::int64_t offset = j - padW;
        return std::pair{std::max(t0, -offset), std::min(t1, in.frames - offset)};
    };
    if (isDepthwise(conv, cin) && kh == 3 && kw == 3) {
        // Each channel's rows inside the bands, indexed from t0 on (shifted[k] is frame t0 + k), and its taps.
        const std::int64_t lowest = std::max<std::int64_t>(f - 1, 0), highest = std::min(f + 1, in.bands - 1);
        const int used = int(highest - lowest + 1);
        s.sources.resize(std::size_t(3 * cin));
        float* taps = PieceScratch::take(s.taps, 9 * cin);
        for (std::int64_t c = 0; c < cin; ++c) {
            const float* kernel = conv.weight.data() + c * 9 + (lowest - (f - 1)) * 3;
            for (int r = 0; r < used; ++r)
                s.sources[std::size_t(3 * c + r)] = in.at(c, lowest + r, t0);
            std::copy_n(kernel, 3 * used, taps + 9 * c);
        }
        const std::int64_t lo = std::max<std::int64_t>(t0, 1) - t0, hi = std::min(t1, in.frames - 1) - t0;
        const bool spread = s.ahead.size() == std::size_t(cin);
        if (!spread)
            s.askForAhead();
        depthwise3(used, cin, result, length, s.sources.data(), taps, lo, hi, spread ? s.ahead.data() : nullptr,
                   s.aheadLength);
        s.ahead.clear();
        // The first and last frames, which see the padding on one side.
        for (std::int64_t c = 0; c < cin; ++c) {
            const auto edge = [&](std::int64_t t) {
                float sum = 0.0f;
                for (int r = 0; r < used; ++r)
                    for (std::int64_t j = 0; j < 3; ++j)
                        if (t + j - 1 >= 0 && t + j - 1 < in.frames)
                            sum += taps[9 * c + r * 3 + j] * s.sources[std::size_t(3 * c + r)][t - t0 + j - 1];
                result[c * length + t - t0] = sum;
            };
            for (std::int64_t t = t0; t < std::min(lo + t0, t1); ++t)
                edge(t);
            for (std::int64_t t = std::max(hi, lo) + t0; t < t1; ++t)
                edge(t);
        }
    } else if (isDepthwise(conv, cin)) {
        s.askForAhead();
        for (std::int64_t c = 0; c < cin; ++c) {
            float* out = result + c * length;
            std::fill_n(out, length, 0.0f);
            const float* kernel = conv.weight.data() + c * kh * kw;
            for (std::int64_t i = 0; i < kh; ++i) {
                const std::int64_t iy = f - padH + i;
                if (iy < 0 || iy >= in.bands)
                    continue;
                for (std::int64_t j = 0; j < kw; ++j) {
                    const auto [lo, hi] = inputRun(j);
                    if (lo < hi)
                        addScaled(out + (lo - t0), in.at(c, iy, lo + (j - padW)), hi - lo, kernel[i * kw + j]);
                }
            }
        }
    } else {
        s.askForAhead();
        const std::int64_t patch = cin * kh * kw;
        float* columns = PieceScratch::take(s.columns, patch * length);
        for (std::int64_t c = 0; c < cin; ++c)
            for (std::int64_t i = 0; i < kh; ++i)
                for (std::int64_t j = 0; j < kw; ++j) {
                    float* line = columns + ((c * kh + i) * kw + j) * length;
                    const std::int64_t iy = f - padH + i;
                    const auto [lo, hi] = inputRun(j);
                    if (iy < 0 || iy >= in.bands || lo >= hi) {
                        std::fill_n(line, length, 0.0f);
                        continue;
                    }
                    std::fill(line, line + (lo - t0), 0.0f);
                    std::copy_n(in.at(c, iy, lo + (j - padW)), hi - lo, line + (lo - t0));
                    std::fill(line + (hi - t0), line + length, 0.0f);
                }
        multiplyInRowBlocks(cout, length, patch, conv.weight.data(), columns, result);
    }
    if (!pointwise)
        return {result, conv.bias ? conv.bias->data() : nullptr};
    addBias(result, cout, length, conv.bias);
    float* mixed = PieceScratch::take(s.second, cout * length);
    multiplyInRowBlocks(cout, length, cout, pointwise->weight.data(), result, mixed);
    return {mixed, pointwise->bias ? pointwise->bias->data() : nullptr};
}

// What follows a convolution of one band of a piece, for every channel c: with v = in + bias[c] (no bias when
// there is none), out = max(v, 0) · scale[c] + shift[c] (the first convolution's), out = v · scale[c] + shift[c]
// with the sum of what was written (before band weights), or out = max(v · scale[c] + shift[c] + residual, 0).
struct BandPass {
    enum class Kind { reluThenNorm, normAndSum, normAddRelu } kind;
    std::int64_t channels, count;
    const float* in;
    std::int64_t inStride;
    float* out;
    std::int64_t outStride;
    const float* residual;
    std::int64_t residualStride;
    const float *bias, *scale, *shift;
};

// The sum is taken as the values are written, in eight running sums that the compiler can keep in one vector
// register (a single one would wait on each addition before the next), and the channels' sums added in order.
// Compiled for each processor's widest vectors; with fused multiply-adds the last bits differ from the
// portable path's, and one machine gives the same bits on any number of threads.
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] float runBandPass(const BandPass& p) {
    float total = 0;
    for (std::int64_t c = 0; c < p.channels; ++c) {
        const float* __restrict in = p.in + c * p.inStride;
        float* __restrict out = p.out + c * p.outStride;
        const float bias = p.bias ? p.bias[c] : 0.0f, scale = p.scale[c], shift = p.shift[c];
        const std::int64_t count = p.count;
        if (p.kind == BandPass::Kind::reluThenNorm) {
            for (std::int64_t t = 0; t < count; ++t) {
                const float v = in[t] + bias;
                out[t] = (v > 0.0f ? v : 0.0f) * scale + shift;
            }
        } else if (p.kind == BandPass::Kind::normAndSum) {
            float lanes[8] = {};
            std::int64_t t = 0;
            for (; t + 8 <= count; t += 8)
                for (int k = 0; k < 8; ++k)
                    lanes[k] += out[t + k] = (in[t + k] + bias) * scale + shift;
            for (; t < count; ++t)
                lanes[0] += out[t] = (in[t] + bias) * scale + shift;
            total += ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
        } else {
            const float* __restrict residual = p.residual + c * p.residualStride;
            for (std::int64_t t = 0; t < count; ++t) {
                const float v = (in[t] + bias) * scale + shift + residual[t];
                out[t] = v > 0.0f ? v : 0.0f;
            }
        }
    }
    return total;
}

// A block's output whose band weighting is still owed: out = max(second · weights[f] + x, 0), where x is the
// block's input. The next block's sweep applies it to each band of a tile as it reaches it, which saves a pass
// over the grids.
struct Owed {
    Grid second;
    Edges edges; // second's pieces' edge frames, which its halos do not hold
    std::vector<float> weights;
};

// max(second · weight + x, 0) over frames [lo, hi) of band f in every channel; `out` may be x.
void weigh(const Rows& second, const Rows& x, const Rows& out, std::int64_t f, float weight, std::int64_t lo,
           std::int64_t hi) {
    for (std::int64_t c = 0; c < x.channels; ++c) {
        const float* in = second.at(c, f, lo);
        const float* add = x.at(c, f, lo);
        float* target = out.at(c, f, lo);
        for (std::int64_t t = 0; t < hi - lo; ++t) {
            const float v = in[t] * weight + add[t];
            target[t] = v > 0.0f ? v : 0.0f;
        }
    }
}

// A residual block from x into `out` in one pass over the grids: each piece sweeps its bands, keeping the first
// convolution's output of the bands the second one reads in its ring (with a frame on either side, which the
// neighbouring pieces compute as well), so it never leaves the cache. When x still owes its band weighting, each
// band of it is weighed into the tiled `weighed` (x itself when x is tiled) before the sweep reads it.
// Without band weights of its own the block's output lands in `out` directly; with them the second
// convolution's lands in `second`, each band's share summed as it is written. Then either `owes` takes the
// weighting over, or out = max(second · weight + x, 0) follows once all are known (`out` may be x itself when
// the two lie alike).
void runResBlock(ThreadPool& pool, const Grid& x, const Owed* owed, const Grid& weighed, const ResBlock& block,
                 const Grid& second, const Grid& out, Owed* owes) {
    const Pieces pieces(x.frames);
    const std::int64_t channels = x.channels, bands = x.bands, frames = x.frames;
    const std::int64_t ahead = block.conv2.weight.dim(2) / 2, halo = block.conv2.weight.dim(3) / 2;
    const std::int64_t reach = block.conv1.weight.dim(2) / 2; // the bands around its own that the first reads
    const Grid& input = owed ? weighed : x;
    const Grid& written = block.se ? second : out;
    const bool shared = !block.se || out.tiled();
    std::vector<float> pieceSums(block.se ? pieces.count() * std::size_t(bands) : 0);
    pool.parallelFor(pieces.count(), 1, [&](std::size_t begin, std::size_t end) {
        PieceScratch& scratch = pieceScratch();
        const std::int64_t slots = 2 * ahead + 1, ringStride = pieces.longest() + 2 * halo;
        float* ringData = PieceScratch::take(scratch.ring, slots * channels * ringStride);
        for (std::size_t index = begin; index < end; ++index) {
            const std::int64_t t0 = pieces.begin(index), t1 = pieces.end(index), length = t1 - t0;
            const std::int64_t h0 = std::max<std::int64_t>(t0 - halo, 0), h1 = std::min(t1 + halo, frames);
            const Rows in = input.rows(index), target = written.rows(index);
            const Ring ring{ringData, channels, bands, frames, slots, ringStride, h0};
            std::int64_t ready = 0; // the bands of x weighed so far
            std::int64_t later = -1; // a band of x whose rows the second convolution asks for
            const auto askFor = [&](const Rows& rows, std::int64_t f, std::int64_t lo, std::int64_t hi) {
                scratch.ahead.resize(std::size_t(channels));
                for (std::int64_t c = 0; c < channels; ++c)
                    scratch.ahead[std::size_t(c)] = rows.at(c, f, lo);
                scratch.aheadLength = hi - lo;
            };
            const auto first = [&](std::int64_t f) {
                if (owed) {
                    // The whole tile row, halos too, so that no tile waits on its neighbours.
                    const std::int64_t lo = std::max<std::int64_t>(t0 - weighed.halo, 0);
                    const std::int64_t hi = std::min(t1 + weighed.halo, frames);
                    const Rows from = x.rows(index), debts = owed->second.rows(index);
                    for (; ready < std::min(f + reach + 1, bands); ++ready) {
                        takeEdges(owed->second, owed->edges, index, ready);
                        weigh(debts, from, in, ready, owed->weights[std::size_t(ready)], lo, hi);
                    }
                    // The next band to weigh: the first convolution asks for its debts, the second for x.
                    if (ready < bands) {
                        askFor(debts, ready, lo, hi);
                        later = ready;
                    }
                } else if (f + reach + 1 < bands) {
                    // The rows the next band's convolution reads first are asked for now, so that they arrive
                    // from memory while this band's sums run: short runs of rows are more than the processor
                    // guesses.
                    askFor(in, f + reach + 1, std::max<std::int64_t>(h0 - halo, 0), std::min(h1 + halo, frames));
                }
                const PieceResult result = convolvePiece(in, block.conv1, block.conv1pw, f, h0, h1, scratch);
                runBandPass({BandPass::Kind::reluThenNorm, channels, h1 - h0, result.values, h1 - h0, ring.at(0, f, h0),
                             ringStride, nullptr, 0, result.bias, block.bn1.scale.data(), block.bn1.shift.data()});
            };
            for (std::int64_t f = 0; f < std::min(ahead, bands); ++f)
                first(f);
            for (std::int64_t f = 0; f < bands; ++f) {
                if (f + ahead < bands)
                    first(f + ahead);
                if (later >= 0) {
                    askFor(x.rows(index), later, std::max<std::int64_t>(t0 - weighed.halo, 0),
                           std::min(t1 + weighed.halo, frames));
                    later = -1;
                }
                const PieceResult result = convolvePiece(ring, block.conv2, block.conv2pw, f, t0, t1, scratch);
                const float sum = runBandPass({block.se ? BandPass::Kind::normAndSum : BandPass::Kind::normAddRelu,
                                               channels, length, result.values, length, target.at(0, f, t0),
                                               target.channelStride, in.at(0, f, t0), in.channelStride, result.bias,
                                               block.bn2.scale.data(), block.bn2.shift.data()});
                if (block.se)
                    pieceSums[index * std::size_t(bands) + std::size_t(f)] = sum;
                if (owes)
                    leaveEdges(written, owes->edges, index, f);
                else if (shared)
                    shareEdges(written, index, f);
            }
        }
    });
    if (!block.se)
        return;
    Tensor means({1, x.bands});
    for (std::size_t index = 0; index < pieces.count(); ++index)
        for (std::int64_t f = 0; f < bands; ++f)
            means[std::size_t(f)] += pieceSums[index * std::size_t(bands) + std::size_t(f)];
    for (std::int64_t f = 0; f < x.bands; ++f)
        means[std::size_t(f)] /= float(channels * x.frames);
    Tensor hidden = Linear::linear(pool, means, block.se->squeezeWeight, &block.se->squeezeBias);
    Activations::relu(hidden);
    Tensor gate = Linear::linear(pool, hidden, block.se->exciteWeight, &block.se->exciteBias);
    Activations::sigmoid(gate);
    if (owes) {
        owes->second = second;
        owes->weights.assign(gate.data(), gate.data() + gate.size());
        return;
    }
    // A piece's band at a time, so that a thread takes the tiles it wrote; a tiled output gets its halos too.
    pool.parallelFor(pieces.count() * std::size_t(bands), 4, [&](std::size_t begin, std::size_t end) {
        for (std::size_t item = begin; item < end; ++item) {
            const std::size_t index = item / std::size_t(bands);
            const auto f = std::int64_t(item % std::size_t(bands));
            const std::int64_t margin = out.tiled() ? out.halo : 0;
            weigh(second.rows(index), input.rows(index), out.rows(index), f, gate[std::size_t(f)],
                  std::max<std::int64_t>(pieces.begin(index) - margin, 0), std::min(pieces.end(index) + margin, frames));
        }
    });
}

// x [C, ...] through `step(channel, row, length)` for every channel, over the pool.
template <class Step> void eachChannel(ThreadPool& pool, const Planes& x, const Step& step) {
    const std::int64_t plane = x.bands * x.frames;
    pool.parallelFor(std::size_t(x.channels), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c)
            step(c, x.data + c * std::size_t(plane), plane);
    });
}

void convolveInto(ThreadPool& pool, const Planes& x, const Conv& conv, const Planes& y, std::int64_t strideH = 1,
                  std::int64_t strideW = 1) {
    Convolution::Options options;
    options.groups = conv.groups;
    options.strideH = strideH;
    options.strideW = strideW;
    if (strideH == 1 && strideW == 1) {
        options.padH = conv.weight.dim(2) / 2;
        options.padW = conv.weight.dim(3) / 2;
    }
    Convolution::conv2d(pool, x.data, x.shape(), conv.weight, conv.bias ? &*conv.bias : nullptr, options, y.data);
}

// A row of `frames` outputs: the taps over `rows`, each `width` wide and padded with zeros at both ends, then
// the bias. The frames at the ends, which see the padding, skip the taps that fall outside.
void tapRow(float* out, const float* const* rows, const float* taps, std::int64_t count, std::int64_t width,
            std::int64_t frames, float bias) {
    const std::int64_t pad = width / 2, lo = std::min(pad, frames), hi = std::max(frames - pad, lo);
    tapRows(out, rows, taps, count, width, lo, hi);
    const auto edge = [&](std::int64_t t) {
        float sum = 0.0f;
        for (std::int64_t r = 0; r < count; ++r)
            for (std::int64_t j = 0; j < width; ++j)
                if (t + j - pad >= 0 && t + j - pad < frames)
                    sum += taps[r * width + j] * rows[r][t + j - pad];
        out[t] = sum;
    };
    for (std::int64_t t = 0; t < lo; ++t)
        edge(t);
    for (std::int64_t t = hi; t < frames; ++t)
        edge(t);
    if (bias != 0.0f)
        for (std::int64_t t = 0; t < frames; ++t)
            out[t] += bias;
}

// The squeeze: its convolution, the batch norm and, when a pointwise convolution follows, GELU, from x into y.
// A grouped convolution whose every output channel sees a few input channels of its own is summed one output
// row at a time, each row staying in the cache while its taps add up; a pass a tap over whole planes, as the
// general convolution sums it, fetched a plane from memory some forty times. The sums are the same and in the
// same order.
void squeezeInto(ThreadPool& pool, const Planes& x, const Squeeze& squeeze, const Planes& y) {
    const Conv& conv = squeeze.conv;
    const Tensor& w = conv.weight;
    const std::int64_t kh = w.dim(2), kw = w.dim(3), cinGroup = w.dim(1), frames = x.frames;
    const bool gelu = squeeze.pointwise.has_value();
    const Affine& norm = squeeze.norm;
    if (conv.groups == 1 || w.dim(0) != conv.groups || kh % 2 == 0 || kw % 2 == 0) {
        convolveInto(pool, x, conv, y);
        eachChannel(pool, y, [&](std::size_t c, float* row, std::int64_t count) {
            for (std::int64_t p = 0; p < count; ++p)
                row[p] = row[p] * norm.scale[c] + norm.shift[c];
            if (gelu)
                Activations::gelu(row, std::size_t(count));
        });
        return;
    }
    pool.parallelFor(std::size_t(y.channels * y.bands), 8, [&](std::size_t begin, std::size_t end) {
        std::vector<const float*> rows;
        std::vector<float> taps;
        for (std::size_t item = begin; item < end; ++item) {
            const auto o = std::int64_t(item) / y.bands, oy = std::int64_t(item) % y.bands;
            float* out = y.row(o, oy);
            rows.clear();
            taps.clear();
            for (std::int64_t k = 0; k < cinGroup; ++k) {
                const float* kernel = w.data() + (o * cinGroup + k) * kh * kw;
                for (std::int64_t i = 0; i < kh; ++i) {
                    const std::int64_t iy = oy - kh / 2 + i;
                    if (iy < 0 || iy >= x.bands)
                        continue;
                    rows.push_back(x.row(o * cinGroup + k, iy));
                    taps.insert(taps.end(), kernel + i * kw, kernel + (i + 1) * kw);
                }
            }
            tapRow(out, rows.data(), taps.data(), std::int64_t(rows.size()), kw, frames,
                   conv.bias ? (*conv.bias)[std::size_t(o)] : 0.0f);
            const float scale = norm.scale[std::size_t(o)], shift = norm.shift[std::size_t(o)];
            for (std::int64_t t = 0; t < frames; ++t)
                out[t] = out[t] * scale + shift;
            if (gelu)
                Activations::gelu(out, std::size_t(frames));
        }
    });
}

Tensor runConvNeXt(ThreadPool& pool, const Tensor& x, const ConvNeXtBlock& block) {
    const Conv& first = block.dwconvs.front();
    if (block.dwconvs.size() == 1 && x.rank() == 2 && first.weight.rank() == 3 && first.weight.dim(1) == 1 &&
        first.groups == x.dim(0) && first.weight.dim(2) % 2 == 1) {
        // The time context's form: one depthwise convolution over time, its norm and GELU a row at a time,
        // each row in the cache from its taps to its GELU.
        const std::int64_t channels = x.dim(0), frames = x.dim(1), width = first.weight.dim(2);
        Tensor joined({channels, frames});
        pool.parallelFor(std::size_t(channels), 2, [&](std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c) {
                float* row = joined.data() + c * std::size_t(frames);
                const float* in = x.data() + c * std::size_t(frames);
                tapRow(row, &in, first.weight.data() + c * std::size_t(width), 1, width, frames,
                       first.bias ? (*first.bias)[c] : 0.0f);
                const float scale = block.norm.scale[c], shift = block.norm.shift[c];
                for (std::int64_t t = 0; t < frames; ++t)
                    row[t] = row[t] * scale + shift;
                Activations::gelu(row, std::size_t(frames));
            }
        });
        Tensor out = convolve(pool, joined, block.pwconv);
        add(pool, out, x);
        return out;
    }
    std::vector<Tensor> branches;
    for (const Conv& conv : block.dwconvs)
        branches.push_back(convolve(pool, x, conv));
    Tensor joined = branches.front();
    if (branches.size() > 1) {
        Tensor::Shape shape = x.shape();
        shape[0] *= std::int64_t(branches.size());
        joined = Tensor(shape);
        std::size_t at = 0;
        for (const Tensor& branch : branches) {
            std::copy_n(branch.data(), branch.size(), joined.data() + at);
            at += branch.size();
        }
    }
    applyAffine(joined, block.norm);
    Activations::gelu(pool, joined);
    Tensor out = convolve(pool, joined, block.pwconv);
    add(pool, out, x);
    return out;
}

// x [width, T], post-norm: attention, residual, norm; feed-forward, residual, norm.
Tensor runTransformer(ThreadPool& pool, const Tensor& x, const Transformer& t) {
    const Tensor h = transposed(x); // [T, width]
    const std::int64_t frames = h.dim(0), width = h.dim(1), head = width / attentionHeads;
    const auto heads = [&](const Tensor& projected) {
        Tensor y({attentionHeads, frames, head});
        for (std::int64_t p = 0; p < frames; ++p)
            for (std::int64_t a = 0; a < attentionHeads; ++a)
                std::copy_n(projected.data() + p * width + a * head, head, y.data() + (a * frames + p) * head);
        return y;
    };
    const Tensor q = heads(Linear::linear(pool, h, t.q, &t.qBias));
    const Tensor k = heads(Linear::linear(pool, h, t.k, &t.kBias));
    const Tensor v = heads(Linear::linear(pool, h, t.v, &t.vBias));
    const Tensor attended = Attention::attention(pool, q, k, v, 1.0f / std::sqrt(float(head)));
    Tensor joined({frames, width});
    for (std::int64_t a = 0; a < attentionHeads; ++a)
        for (std::int64_t p = 0; p < frames; ++p)
            std::copy_n(attended.data() + (a * frames + p) * head, head, joined.data() + p * width + a * head);
    Tensor y = Linear::linear(pool, joined, t.out, &t.outBias);
    add(pool, y, h);
    y = Norms::layerNorm(y, &t.norm.weight, &t.norm.bias, layerNormEps);
    Tensor hidden = Linear::linear(pool, y, t.up, &t.upBias);
    Activations::gelu(pool, hidden);
    Tensor z = Linear::linear(pool, hidden, t.down, &t.downBias);
    add(pool, z, y);
    z = Norms::layerNorm(z, &t.finalNorm.weight, &t.finalNorm.bias, layerNormEps);
    return transposed(z);
}

Tensor runTimeContext(ThreadPool& pool, const Tensor& x, const TimeContext& context) {
    Tensor h = convolve(pool, x, context.reduce);
    channelLayerNorm(pool, h, context.reduceNorm);
    if (context.positionConv) {
        Tensor position = convolve(pool, h, *context.positionConv);
        channelLayerNorm(pool, position, context.positionNorm);
        add(pool, h, position);
    }
    for (const ConvNeXtBlock& block : context.convs)
        h = runConvNeXt(pool, h, block);
    h = runTransformer(pool, h, context.transformer);
    Tensor out = convolve(pool, h, context.expand);
    add(pool, out, x);
    return out;
}

Tensor upsampled(Tensor x, std::int64_t factor) {
    if (factor == 1)
        return x;
    const std::int64_t rows = x.dim(0), frames = x.dim(1);
    Tensor y({rows, frames * factor});
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t t = 0; t < frames * factor; ++t)
            y[std::size_t(r * frames * factor + t)] = x[std::size_t(r * frames + t / factor)];
    return y;
}

// Attentive statistics over time: x [D, T] → [2D], the attention-weighted mean and deviation per channel.
Tensor attentiveStatistics(ThreadPool& pool, const Tensor& x, const Conv& first, const Conv& second, bool globalContext) {
    const std::int64_t width = x.dim(0), frames = x.dim(1);
    Tensor alpha;
    if (globalContext) {
        // The means and deviations are the same at every frame, so their share of the first convolution is one
        // number an output, added to the product over x alone: a third of the sums, and no input of three times
        // x's size to write and read.
        std::vector<float> means(static_cast<std::size_t>(width)), deviations(static_cast<std::size_t>(width));
        pool.parallelFor(std::size_t(width), 16, [&](std::size_t begin, std::size_t end) {
            for (auto c = std::int64_t(begin); c < std::int64_t(end); ++c) {
                const float* row = x.data() + c * frames;
                double total = 0;
                for (std::int64_t t = 0; t < frames; ++t)
                    total += row[t];
                const double mean = total / double(frames);
                double squares = 0;
                for (std::int64_t t = 0; t < frames; ++t)
                    squares += (row[t] - mean) * (row[t] - mean);
                // The unbiased variance, as the statistics of the checkpoints were taken.
                const float deviation =
                    std::sqrt(float(squares / double(std::max<std::int64_t>(frames - 1, 1))) + 1e-7f);
                means[std::size_t(c)] = float(mean);
                deviations[std::size_t(c)] = deviation;
            }
        });
        const std::int64_t hidden = first.weight.dim(0), inputs = first.weight.dim(1);
        alpha = Tensor({hidden, frames});
        Linear::gemm(pool, hidden, frames, width, first.weight.data(), inputs, x.data(), frames, false, alpha.data(),
                     frames);
        pool.parallelFor(std::size_t(hidden), 8, [&](std::size_t begin, std::size_t end) {
            for (std::size_t o = begin; o < end; ++o) {
                const float* weights = first.weight.data() + o * std::size_t(inputs);
                float constant = first.bias ? (*first.bias)[o] : 0.0f;
                for (std::size_t c = 0; c < std::size_t(width); ++c)
                    constant += weights[std::size_t(width) + c] * means[c] + weights[2 * std::size_t(width) + c] * deviations[c];
                float* row = alpha.data() + o * std::size_t(frames);
                for (std::int64_t t = 0; t < frames; ++t)
                    row[t] = std::tanh(row[t] + constant);
            }
        });
    } else {
        alpha = convolve(pool, x, first);
        Activations::tanh(alpha);
    }
    alpha = convolve(pool, alpha, second);
    Tensor pooled({2 * width});
    pool.parallelFor(std::size_t(width), 16, [&](std::size_t begin, std::size_t end) {
        for (auto c = std::int64_t(begin); c < std::int64_t(end); ++c) {
            float* weight = alpha.data() + c * frames;
            Activations::softmax(weight, std::size_t(frames)); // over the frames of each channel
            const float* row = x.data() + c * frames;
            float mean = 0, squares = 0;
            for (std::int64_t t = 0; t < frames; ++t) {
                mean += weight[t] * row[t];
                squares += weight[t] * row[t] * row[t];
            }
            pooled[std::size_t(c)] = mean;
            pooled[std::size_t(width + c)] = std::sqrt(std::max(squares - mean * mean, 1e-7f));
        }
    });
    return pooled;
}

} // namespace

Tensor ReDimNet::forward(const Tensor& features) const {
    if (features.rank() != 2 || features.dim(0) != config_.bands)
        invalid("ReDimNet: features " + Tensor::describe(features.shape()) + " are not [" +
                std::to_string(config_.bands) + ", frames]");
    const std::lock_guard lock(buffers_->mutex);
    return forward(features.data(), features.dim(1), *buffers_);
}

Tensor ReDimNet::forward(const float* features, std::int64_t available, Buffers& buffers) const {
    const std::int64_t stride = config_.totalTimeStride();
    const std::int64_t frames = available - available % stride;
    if (frames < 2)
        invalid("ReDimNet: " + std::to_string(available) + " frames are too few for a time stride of " +
                std::to_string(stride));
    ThreadPool& pool = *pool_;
    const Weights& w = *weights_;

    // The features are read where they lie unless frames past the stride's multiple must be left out.
    const float* input = features;
    if (frames != available) {
        const Planes cut = buffers.planes(0, 1, config_.bands, frames);
        for (std::int64_t f = 0; f < config_.bands; ++f)
            std::copy_n(features + f * available, frames, cut.row(0, f));
        input = cut.data;
    }
    Tensor stem({w.stem.weight.dim(0), config_.bands, frames});
    Convolution::Options same;
    same.padH = w.stem.weight.dim(2) / 2;
    same.padW = w.stem.weight.dim(3) / 2;
    Convolution::conv2d(pool, input, {1, config_.bands, frames}, w.stem.weight, w.stem.bias ? &*w.stem.bias : nullptr,
                        same, stem.data());
    channelLayerNorm(pool, stem, w.stemNorm);
    std::vector<Tensor> outputs;
    outputs.push_back(to1d(stem));

    for (const Stage& stage : w.stages) {
        const Planes in = buffers.planes(0, stage.channelsIn, stage.bandsIn, frames);
        mixInto(pool, outputs, stage.mix, in);
        const std::int64_t kh = stage.entry.weight.dim(2), kw = stage.entry.weight.dim(3);
        const std::int64_t bands = Convolution::outputLength(in.bands, kh, kh, 0, 1);
        const std::int64_t length = Convolution::outputLength(in.frames, kw, kw, 0, 1);
        const std::int64_t inner = stage.entry.weight.dim(0);
        convolveInto(pool, in, stage.entry, buffers.planes(1, inner, bands, length), kh, kw);
        // Between blocks that run in pieces the values lie tiled; the first reads planes and the last writes
        // them. The four buffers take turns (buffer 0's input has been read by now).
        const Pieces pieces(length);
        const std::int64_t halo = tileHalo(stage.blocks, inner, pieces);
        const std::size_t planeSize = std::size_t(inner * bands * length);
        const std::size_t tileSize = std::max(planeSize, Grid::tiledSize(pieces, inner, bands, halo));
        const auto grid = [&](int index, bool tiled) {
            return tiled ? Grid::tiles(buffers.take(index, tileSize), inner, bands, pieces, halo)
                         : Grid{buffers.take(index, planeSize), inner, bands, length};
        };
        // A block's pieces leave their edges in one store while they take the last block's from the other.
        const std::size_t edgeSize = Edges::size(pieces, inner, bands, halo);
        const Edges edgeStores[2] = {{buffers.take(4, edgeSize), inner, bands, halo},
                                     {buffers.take(5, edgeSize), inner, bands, halo}};
        // Each grid takes a buffer none of the others holds.
        const auto other = [](std::initializer_list<int> taken) {
            int index = 0;
            while (std::find(taken.begin(), taken.end(), index) != taken.end())
                ++index;
            return index;
        };
        int at = 1, owedAt = -1; // the buffers of the block's input and of what it still owes
        Grid current = grid(at, false);
        std::optional<Owed> owed;
        for (std::size_t b = 0; b < stage.blocks.size(); ++b) {
            if (const ResBlock* res = inPieces(stage.blocks[b], inner)) {
                // Whether the output goes on to another block in pieces, which then weighs it.
                const bool tiled = halo > 0 && b + 1 < stage.blocks.size() && inPieces(stage.blocks[b + 1], inner);
                Grid weighed = current;
                int inputAt = at, weighedAt = -1;
                if (owed && !current.tiled())
                    weighed = grid(inputAt = weighedAt = other({at, owedAt}), true);
                Grid second, out;
                std::optional<Owed> owes;
                int secondAt = -1;
                if (!res->se) {
                    out = grid(at = other({at, owedAt, weighedAt}), tiled);
                } else {
                    // Over the grid of what the last block owes, whose every band the sweep reads before it
                    // writes that band: the one grid less to fetch from memory.
                    if (owed)
                        second = grid(secondAt = owedAt, true);
                    else
                        second = grid(secondAt = other({at, owedAt, weighedAt}), halo > 0);
                    out = owed ? weighed : current;
                    if (tiled) {
                        owes.emplace();
                        owes->edges = edgeStores[owed && owed->edges.data == edgeStores[0].data ? 1 : 0];
                    }
                    else if (out.tiled())
                        out = grid(inputAt = other({inputAt, secondAt}), false);
                    at = inputAt;
                }
                runResBlock(pool, current, owed ? &*owed : nullptr, weighed, *res, second, out, owes ? &*owes : nullptr);
                current = out;
                owed = std::move(owes);
                owedAt = owed ? secondAt : -1;
                continue;
            }
            const Planes x = current.planes();
            const Tensor input(x.shape(), std::vector<float>(x.data, x.data + x.size()));
            const ResBlock* res = std::get_if<ResBlock>(&stage.blocks[b]);
            const Tensor out = res ? runResBlock(pool, input, *res) : runConvNeXt(pool, input, std::get<ConvNeXtBlock>(stage.blocks[b]));
            std::copy_n(out.data(), out.size(), x.data);
        }
        const Planes x = current.planes();
        const Planes spare = buffers.planes(other({at}), inner, bands, length);
        const Planes second = buffers.planes(other({at, other({at})}), inner, bands, length);
        Planes result = x;
        if (stage.squeeze) {
            const Planes squeezed{spare.data, stage.channels, bands, length};
            squeezeInto(pool, x, *stage.squeeze, squeezed);
            result = squeezed;
            if (stage.squeeze->pointwise) {
                result.data = second.data;
                convolveInto(pool, squeezed, *stage.squeeze->pointwise, result);
            }
        }
        Tensor flat = to1d(pool, result);
        if (stage.timeContext)
            flat = runTimeContext(pool, flat, *stage.timeContext);
        outputs.push_back(upsampled(std::move(flat), stage.timeStride));
    }
    Tensor x = mixed(pool, outputs, w.finalMix);
    outputs.clear();
    if (w.mixer) {
        x = convolve(pool, x, *w.mixer);
        applyAffine(x, w.mixerNorm);
    }
    Tensor pooled = attentiveStatistics(pool, x, w.attention1, w.attention2, config_.globalContextAttention);
    applyAffine(pooled, w.poolNorm);
    Tensor embedding = Linear::linear(pool, pooled.reshaped({1, pooled.dim(0)}), w.linear, &w.linearBias);
    embedding = embedding.reshaped({config_.embedDim});
    if (w.embeddingNorm)
        applyAffine(embedding, *w.embeddingNorm);
    return embedding;
}

void ReDimNet::check(std::span<const float> features, std::size_t frames) const {
    if (features.size() != std::size_t(config_.bands) * frames)
        invalid("ReDimNet: " + std::to_string(features.size()) + " feature values are not " +
                std::to_string(config_.bands) + " bands of " + std::to_string(frames) + " frames");
}

std::vector<float> ReDimNet::embedding(std::span<const float> features, std::size_t frames) {
    check(features, frames);
    const std::lock_guard lock(buffers_->mutex);
    const Tensor output = forward(features.data(), std::int64_t(frames), *buffers_);
    return {output.values().begin(), output.values().end()};
}

std::vector<std::vector<float>> ReDimNet::embeddings(std::span<const Input> batch) {
    for (const Input& input : batch)
        check(input.features, input.frames);
    std::vector<std::vector<float>> outputs(batch.size());
    if (batch.size() == 1)
        outputs.front() = embedding(batch.front().features, batch.front().frames);
    if (batch.size() <= 1)
        return outputs;
    pool_->parallelFor(batch.size(), 1, [&](std::size_t begin, std::size_t end) {
        std::unique_ptr<Buffers> buffers;
        {
            const std::lock_guard lock(spareMutex_);
            if (!spareBuffers_.empty()) {
                buffers = std::move(spareBuffers_.back());
                spareBuffers_.pop_back();
            }
        }
        if (!buffers)
            buffers = std::make_unique<Buffers>();
        try {
            for (std::size_t k = begin; k < end; ++k) {
                const Tensor output = forward(batch[k].features.data(), std::int64_t(batch[k].frames), *buffers);
                outputs[k].assign(output.values().begin(), output.values().end());
            }
        } catch (...) {
            const std::lock_guard lock(spareMutex_);
            spareBuffers_.push_back(std::move(buffers));
            throw;
        }
        const std::lock_guard lock(spareMutex_);
        spareBuffers_.push_back(std::move(buffers));
    });
    return outputs;
}

} // namespace corvanel
