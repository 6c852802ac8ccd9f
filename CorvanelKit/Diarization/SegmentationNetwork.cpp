#include "CorvanelKit/Diarization/SegmentationNetwork.h"

#include "CorvanelKit/Diarization/SegmentationTensorNames.h"
#include "CorvanelKit/Inference/Convolution.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/InferenceBackend.h"
#include "CorvanelKit/Inference/Linear.h"
#include "CorvanelKit/Inference/Lstm.h"
#include "CorvanelKit/Inference/Norms.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace corvanel {

namespace {

using Names = SegmentationTensorNames;
constexpr std::int64_t halfKernel = SegmentationNetwork::kernelSize / 2;
constexpr double lowestFrequency = 50, narrowestBand = 50;

Tensor weight(const OnnxWeights& weights, const std::string& name, const Tensor::Shape& expected) {
    if (!weights.contains(name))
        throw InferenceError(InferenceError::Code::missingTensor,
                             "segmentation model: tensor \"" + name + "\" is missing");
    if (weights.dataType(name) != OnnxWeights::DataType::floatType)
        throw InferenceError(InferenceError::Code::wrongTensor, "segmentation model: tensor \"" + name +
                                                                    "\": got type " +
                                                                    std::to_string(int(weights.dataType(name))) +
                                                                    ", expected float32");
    if (weights.shape(name) != expected)
        throw InferenceError(InferenceError::Code::wrongTensor, "segmentation model: tensor \"" + name + "\": got " +
                                                                    Tensor::describe(weights.shape(name)) +
                                                                    ", expected " + Tensor::describe(expected));
    return weights.tensor(name);
}

// The leading size of a weight that fixes a size of the network; 0 when it is absent or a scalar, which the
// shape check of that weight then reports.
std::int64_t leading(const OnnxWeights& weights, const std::string& name, int axis = 0) {
    if (!weights.contains(name))
        return 0;
    const Tensor::Shape& shape = weights.shape(name);
    return std::int64_t(shape.size()) > axis ? shape[std::size_t(axis)] : 0;
}

SegmentationNetwork::Config readConfig(const OnnxWeights& weights) {
    SegmentationNetwork::Config config;
    config.filters = leading(weights, Names::lowFrequencies);
    config.convChannels[0] = leading(weights, Names::convWeight(1));
    config.convChannels[1] = leading(weights, Names::convWeight(2));
    config.lstmHidden = leading(weights, Names::lstmWeightHh(0, false), 1);
    config.lstmLayers = 1;
    while (weights.contains(Names::lstmWeightIh(config.lstmLayers, false)))
        ++config.lstmLayers;
    config.linear.clear();
    for (int layer = 0; weights.contains(Names::linearWeight(layer)); ++layer)
        config.linear.push_back(leading(weights, Names::linearWeight(layer)));
    return config;
}

// The band-pass filters, cosine ones then sine ones, from the learned lower edges and widths (in Hz), the
// window's left half and the times of the left half (2π·t / rate).
Tensor sincKernel(const Tensor& low, const Tensor& band, const Tensor& window, const Tensor& times) {
    const std::int64_t filters = low.dim(0);
    Tensor kernel({2 * filters, 1, SegmentationNetwork::kernelSize});
    for (std::int64_t f = 0; f < filters; ++f) {
        const double lower = lowestFrequency + std::abs(double(low[std::size_t(f)]));
        const double upper = std::clamp(lower + narrowestBand + std::abs(double(band[std::size_t(f)])), lowestFrequency,
                                        double(SegmentationNetwork::sampleRate) / 2);
        const double width = upper - lower;
        float* even = kernel.data() + f * SegmentationNetwork::kernelSize;
        float* odd = kernel.data() + (filters + f) * SegmentationNetwork::kernelSize;
        for (std::int64_t i = 0; i < halfKernel; ++i) {
            const double n = times[std::size_t(i)], w = window[std::size_t(i)];
            const double cosine = (std::sin(upper * n) - std::sin(lower * n)) / (n / 2) * w / (2 * width);
            const double sine = (std::cos(lower * n) - std::cos(upper * n)) / (n / 2) * w / (2 * width);
            even[i] = even[SegmentationNetwork::kernelSize - 1 - i] = float(cosine);
            odd[i] = float(sine);
            odd[SegmentationNetwork::kernelSize - 1 - i] = float(-sine);
        }
        even[halfKernel] = 1.0f;
        odd[halfKernel] = 0.0f;
    }
    return kernel;
}

std::int64_t stage(std::int64_t n, std::int64_t kernel, std::int64_t stride) {
    return n < kernel ? 0 : 1 + (n - kernel) / stride;
}

// x [C, L] → [C, ⌊(L − 3) / 3⌋ + 1], the largest of each run of 3.
Tensor maxPool(const Tensor& x) {
    const std::int64_t channels = x.dim(0), length = x.dim(1);
    const std::int64_t out = stage(length, SegmentationNetwork::pool, SegmentationNetwork::pool);
    Tensor y({channels, out});
    for (std::int64_t c = 0; c < channels; ++c) {
        const float* in = x.data() + c * length;
        float* to = y.data() + c * out;
        for (std::int64_t t = 0; t < out; ++t)
            to[t] = std::max({in[3 * t], in[3 * t + 1], in[3 * t + 2]});
    }
    return y;
}

void leakyRelu(Tensor& x) {
    for (float& v : x.values())
        v = v < 0 ? v * SegmentationNetwork::leakySlope : v;
}

// Pool, instance norm with the affine weights, leaky rectifier.
Tensor poolNormRectify(const Tensor& x, const Tensor& weight, const Tensor& bias) {
    const Tensor pooled = maxPool(x);
    Tensor y = Norms::groupNorm(pooled.reshaped({1, pooled.dim(0), pooled.dim(1)}), pooled.dim(0), &weight, &bias,
                                SegmentationNetwork::normEpsilon);
    leakyRelu(y);
    return y.reshaped({pooled.dim(0), pooled.dim(1)});
}

} // namespace

const std::array<std::array<float, SegmentationNetwork::localSpeakers>, SegmentationNetwork::classes>
    SegmentationNetwork::powerset = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}}};

std::int64_t SegmentationNetwork::frameCount(std::int64_t samples) {
    std::int64_t n = stage(samples, kernelSize, sincStride);
    n = stage(n, pool, pool);
    n = stage(n, convKernel, 1);
    n = stage(n, pool, pool);
    n = stage(n, convKernel, 1);
    return stage(n, pool, pool);
}

SegmentationNetwork::SegmentationNetwork(const OnnxWeights& weights, std::shared_ptr<ThreadPool> pool)
    : config_(readConfig(weights)), pool_(pool ? std::move(pool) : InferenceBackend::shared().pool()) {
    const Config& c = config_;
    waveformNorm_[0] = weight(weights, Names::waveformNormWeight, {1});
    waveformNorm_[1] = weight(weights, Names::waveformNormBias, {1});
    const Tensor low = weight(weights, Names::lowFrequencies, {c.filters, 1});
    const Tensor band = weight(weights, Names::bandWidths, {c.filters, 1});
    const Tensor window = weight(weights, Names::filterWindow, {halfKernel});
    const Tensor times = weight(weights, Names::filterTimes, {1, halfKernel});
    kernel_ = sincKernel(low, band, window, times);
    const std::int64_t channels[3] = {2 * c.filters, c.convChannels[0], c.convChannels[1]};
    for (int block = 0; block < 3; ++block) {
        normWeight_[block] = weight(weights, Names::normWeight(block), {channels[block]});
        normBias_[block] = weight(weights, Names::normBias(block), {channels[block]});
        if (block > 0) {
            convWeight_[block - 1] =
                weight(weights, Names::convWeight(block), {channels[block], channels[block - 1], convKernel});
            convBias_[block - 1] = weight(weights, Names::convBias(block), {channels[block]});
        }
    }
    const std::int64_t gates = 4 * c.lstmHidden;
    for (int layer = 0; layer < c.lstmLayers; ++layer) {
        const std::int64_t inputs = layer == 0 ? channels[2] : 2 * c.lstmHidden;
        std::array<Layer, 2>& both = lstm_.emplace_back();
        for (bool reverse : {false, true}) {
            Layer& l = both[reverse ? 1 : 0];
            l.weightIh = weight(weights, Names::lstmWeightIh(layer, reverse), {gates, inputs});
            l.weightHh = weight(weights, Names::lstmWeightHh(layer, reverse), {gates, c.lstmHidden});
            l.biasIh = weight(weights, Names::lstmBiasIh(layer, reverse), {gates});
            l.biasHh = weight(weights, Names::lstmBiasHh(layer, reverse), {gates});
        }
    }
    std::int64_t width = 2 * c.lstmHidden;
    for (std::size_t layer = 0; layer < c.linear.size(); ++layer) {
        linearWeight_.push_back(weight(weights, Names::linearWeight(int(layer)), {c.linear[layer], width}));
        linearBias_.push_back(weight(weights, Names::linearBias(int(layer)), {c.linear[layer]}));
        width = c.linear[layer];
    }
    classifierWeight_ = weight(weights, Names::classifierWeight, {classes, width});
    classifierBias_ = weight(weights, Names::classifierBias, {classes});
}

Tensor SegmentationNetwork::logProbabilities(std::span<const float> samples) const {
    const std::int64_t frames = frameCount(std::int64_t(samples.size()));
    if (frames == 0)
        return Tensor({0, classes});
    ThreadPool& pool = *pool_;

    // The waveform's own instance norm.
    double sum = 0, squares = 0;
    for (float v : samples)
        sum += v;
    const double mean = sum / double(samples.size());
    for (float v : samples)
        squares += (v - mean) * (v - mean);
    const double inverse = 1.0 / std::sqrt(squares / double(samples.size()) + normEpsilon);
    Tensor x({1, std::int64_t(samples.size())});
    for (std::size_t i = 0; i < samples.size(); ++i)
        x[i] = float((samples[i] - mean) * inverse) * waveformNorm_[0][0] + waveformNorm_[1][0];

    Convolution::Options sinc;
    sinc.strideW = sincStride;
    Tensor y = Convolution::conv1d(pool, x, kernel_, nullptr, sinc);
    for (float& v : y.values())
        v = std::abs(v);
    y = poolNormRectify(y, normWeight_[0], normBias_[0]);
    for (int block = 0; block < 2; ++block)
        y = poolNormRectify(Convolution::conv1d(pool, y, convWeight_[block], &convBias_[block], {}),
                            normWeight_[block + 1], normBias_[block + 1]);

    // [channels, frames] → [frames, channels] for the LSTM.
    const std::int64_t channels = y.dim(0);
    Tensor sequence({frames, channels});
    for (std::int64_t c = 0; c < channels; ++c)
        for (std::int64_t t = 0; t < frames; ++t)
            sequence[std::size_t(t * channels + c)] = y[std::size_t(c * frames + t)];
    const std::int64_t hidden = config_.lstmHidden;
    for (const std::array<Layer, 2>& layer : lstm_) {
        Tensor both({frames, 2 * hidden});
        for (int direction = 0; direction < 2; ++direction) {
            const Layer& l = layer[std::size_t(direction)];
            Lstm::State state = Lstm::zeroState(hidden);
            const Tensor out =
                Lstm::forward(pool, sequence, l.weightIh, l.weightHh, &l.biasIh, &l.biasHh, state, direction == 1);
            for (std::int64_t t = 0; t < frames; ++t)
                std::copy_n(out.data() + t * hidden, hidden, both.data() + t * 2 * hidden + direction * hidden);
        }
        sequence = std::move(both);
    }
    for (std::size_t layer = 0; layer < linearWeight_.size(); ++layer) {
        sequence = Linear::linear(pool, sequence, linearWeight_[layer], &linearBias_[layer]);
        leakyRelu(sequence);
    }
    Tensor logits = Linear::linear(pool, sequence, classifierWeight_, &classifierBias_);
    for (std::int64_t t = 0; t < frames; ++t) {
        float* row = logits.data() + t * classes;
        const float largest = *std::max_element(row, row + classes);
        double total = 0;
        for (std::int64_t k = 0; k < classes; ++k)
            total += std::exp(double(row[k] - largest));
        const float shift = largest + float(std::log(total));
        for (std::int64_t k = 0; k < classes; ++k)
            row[k] -= shift;
    }
    return logits;
}

std::vector<std::vector<float>> SegmentationNetwork::activities(std::span<const float> samples) const {
    const Tensor logs = logProbabilities(samples);
    const std::int64_t frames = logs.dim(0);
    std::vector<std::vector<float>> result(std::size_t(frames), std::vector<float>(localSpeakers, 0.0f));
    for (std::int64_t t = 0; t < frames; ++t)
        for (std::int64_t k = 0; k < classes; ++k) {
            const float p = std::exp(logs[std::size_t(t * classes + k)]);
            for (std::int64_t s = 0; s < localSpeakers; ++s)
                result[std::size_t(t)][std::size_t(s)] += p * powerset[std::size_t(k)][std::size_t(s)];
        }
    return result;
}

} // namespace corvanel
