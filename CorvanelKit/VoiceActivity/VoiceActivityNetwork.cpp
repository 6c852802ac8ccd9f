/*
 * Loads the voice-activity weights and runs the network on the processor, from raw samples to a
 * probability. Loading checks each tensor once, so the forward pass can rely on fixed sizes.
 * `chunkProbability` does the real work: padding, STFT magnitudes, four convolutions, LSTM and a
 * sigmoid. `blockProbability` and `trackProbabilities` both cut their input into chunks and pass
 * one `State` through them. Chunks of a track must therefore be scored in order and with that
 * track's own state.
 */
#include "CorvanelKit/VoiceActivity/VoiceActivityNetwork.h"

#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Linear.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

// Presence, type and shape are checked before the data is read, each failure naming the full
// tensor name, so a model that does not fit stops at load and not in the middle of scoring.
Tensor weight(const OnnxWeights& weights, const char* role, const Tensor::Shape& expected) {
    const std::string name = std::string(VoiceActivityNetwork::TensorNames::prefix) + role;
    if (!weights.contains(name))
        throw InferenceError(InferenceError::Code::missingTensor, "voice-activity model: tensor \"" + name +
                                                                      "\" is missing");
    if (weights.dataType(name) != OnnxWeights::DataType::floatType)
        throw InferenceError(InferenceError::Code::wrongTensor, "voice-activity model: tensor \"" + name +
                                                                    "\": got type " +
                                                                    std::to_string(int(weights.dataType(name))) +
                                                                    ", expected float32");
    if (weights.shape(name) != expected)
        throw InferenceError(InferenceError::Code::wrongTensor, "voice-activity model: tensor \"" + name + "\": got " +
                                                                    Tensor::describe(weights.shape(name)) +
                                                                    ", expected " + Tensor::describe(expected));
    return weights.tensor(name);
}

// out [cout, lout] = conv(x [cin, lin]) with kernel 3, padding 1 on both sides, then ReLU.
void convolveRelu(ThreadPool& pool, const Tensor& w, const Tensor& bias, const std::vector<float>& x, std::int64_t cin,
                  std::int64_t lin, std::int64_t stride, std::vector<float>& out, std::int64_t& lout) {
    // Four frames stay four at stride 1, (4 + 2 - 3) / 1 + 1; at stride 2 four become two, and two
    // become one.
    lout = (lin + 2 - 3) / stride + 1;
    const std::int64_t cout = w.dim(0), patch = cin * 3;
    // Each row holds the whole input patch of one output frame, which turns the convolution into a
    // single matrix product. The order, channel first and then kernel position, must match the
    // flattened weights [out, in · 3].
    std::vector<float> columns(std::size_t(lout * patch)); // [lout, cin · 3]
    for (std::int64_t t = 0; t < lout; ++t)
        for (std::int64_t c = 0; c < cin; ++c)
            for (std::int64_t k = 0; k < 3; ++k) {
                // Runs from -1 for the first frame up to `lin` at the right edge; both lie outside
                // the input and read as the zero padding.
                const std::int64_t i = t * stride - 1 + k;
                columns[std::size_t(t * patch + c * 3 + k)] = i >= 0 && i < lin ? x[std::size_t(c * lin + i)] : 0.0f;
            }
    out.assign(std::size_t(cout * lout), 0.0f);
    // The frames are rows of `columns`, so that matrix enters transposed and the result comes out
    // as [cout, lout], the layout the next layer reads.
    Linear::gemm(pool, cout, lout, patch, w.data(), patch, columns.data(), patch, true, out.data(), lout);
    for (std::int64_t c = 0; c < cout; ++c)
        for (std::int64_t t = 0; t < lout; ++t) {
            float& v = out[std::size_t(c * lout + t)];
            v = std::max(v + bias[std::size_t(c)], 0.0f);
        }
}

} // namespace

VoiceActivityNetwork VoiceActivityNetwork::open(const std::filesystem::path& path) {
    return VoiceActivityNetwork(OnnxWeights::open(path));
}

VoiceActivityNetwork::VoiceActivityNetwork(const OnnxWeights& weights) : pool_(std::make_shared<ThreadPool>(1)) {
    using N = TensorNames;
    // The file stores the basis as a convolution kernel with one input channel; dropping that
    // dimension gives a plain matrix to multiply frames with.
    stftBasis_ = weight(weights, N::stftBasis, {2 * stftBins, 1, stftWindow}).reshaped({2 * stftBins, stftWindow});
    // Each layer's output count is the next one's input count, and the last must equal
    // `hiddenSize`, because the LSTM takes those channels as its input.
    const std::int64_t channels[5] = {stftBins, 128, 64, 64, 128};
    for (int layer = 0; layer < 4; ++layer) {
        const std::int64_t in = channels[layer], out = channels[layer + 1];
        encoderWeight_[layer] = weight(weights, N::encoderWeight[layer], {out, in, 3}).reshaped({out, in * 3});
        encoderBias_[layer] = weight(weights, N::encoderBias[layer], {out});
    }
    // The factor 4 stands for the LSTM's four gates, whose weights are stacked in one matrix.
    lstmWeightIh_ = weight(weights, N::lstmWeightIh, {4 * hiddenSize, hiddenSize});
    lstmWeightHh_ = weight(weights, N::lstmWeightHh, {4 * hiddenSize, hiddenSize});
    lstmBiasIh_ = weight(weights, N::lstmBiasIh, {4 * hiddenSize});
    lstmBiasHh_ = weight(weights, N::lstmBiasHh, {4 * hiddenSize});
    outputWeight_ = weight(weights, N::outputWeight, {1, hiddenSize, 1}).reshaped({hiddenSize});
    outputBias_ = weight(weights, N::outputBias, {1})[0];
}

// A chunk of the wrong length throws before `state` is touched.
float VoiceActivityNetwork::chunkProbability(std::span<const float> chunk, State& state) const {
    if (std::int64_t(chunk.size()) != chunkSamples)
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "voice-activity model: a chunk of " + std::to_string(chunk.size()) +
                                 " samples, expected " + std::to_string(chunkSamples));
    // A state whose vectors do not have the expected length, empty ones for instance, starts again
    // from zeros; the sample context is left as it is.
    if (state.lstm.hidden.size() != std::size_t(hiddenSize) || state.lstm.cell.size() != std::size_t(hiddenSize))
        state.lstm = Lstm::zeroState(hiddenSize);
    ThreadPool& pool = *pool_;

    // The context, the new samples, and a mirror of the last 64 (the edge sample not repeated) on the right.
    constexpr std::int64_t length = contextSamples + chunkSamples;
    std::array<float, length + contextSamples> padded;
    std::copy(state.context.begin(), state.context.end(), padded.begin());
    std::copy(chunk.begin(), chunk.end(), padded.begin() + contextSamples);
    // Index 576 takes sample 574 and index 639 takes sample 511, which fills the buffer to 640.
    for (std::int64_t i = 0; i < contextSamples; ++i)
        padded[std::size_t(length + i)] = padded[std::size_t(length - 2 - i)];
    // Saved only after `padded` has taken the old context; done earlier, the chunk would be
    // preceded by its own tail.
    std::copy(chunk.end() - contextSamples, chunk.end(), state.context.begin());

    // The STFT as a product with the frames: frame t is the 256 samples from 128·t.
    std::array<float, stftFrames * stftWindow> windows;
    // Frames start at 0, 128, 256 and 384, and the last ends at 640, exactly where the mirrored
    // samples end.
    for (std::int64_t t = 0; t < stftFrames; ++t)
        std::copy_n(padded.begin() + t * stftHop, stftWindow, windows.begin() + t * stftWindow);
    std::vector<float> spectrum(std::size_t(2 * stftBins * stftFrames));
    Linear::gemm(pool, 2 * stftBins, stftFrames, stftWindow, stftBasis_.data(), stftWindow, windows.data(), stftWindow,
                 true, spectrum.data(), stftFrames);
    std::vector<float> x(std::size_t(stftBins * stftFrames));
    // The first 129 rows of the product are real parts and the next 129 imaginary parts, so the
    // partner of value `i` lies 516 places further on.
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float re = spectrum[i], im = spectrum[i + x.size()];
        x[i] = std::sqrt(re * re + im * im);
    }

    std::int64_t channels = stftBins, frames = stftFrames;
    std::vector<float> y;
    for (int layer = 0; layer < 4; ++layer) {
        std::int64_t out = 0;
        convolveRelu(pool, encoderWeight_[layer], encoderBias_[layer], x, channels, frames, encoderStride[layer], y, out);
        channels = encoderWeight_[layer].dim(0);
        frames = out;
        // The output becomes the next layer's input, and the old input's storage is reused as its
        // output buffer.
        x.swap(y);
    }

    // The strides have brought four frames down to one, so the 128 channels form a single LSTM
    // time step. Other strides or frame counts would break this shape.
    const Tensor features({1, hiddenSize}, std::move(x));
    const Tensor hidden = Lstm::forward(pool, features, lstmWeightIh_, lstmWeightHh_, &lstmBiasIh_, &lstmBiasHh_,
                                        state.lstm, false);
    float logit = outputBias_;
    for (std::int64_t i = 0; i < hiddenSize; ++i)
        logit += outputWeight_[std::size_t(i)] * std::max(hidden[std::size_t(i)], 0.0f);
    return 1.0f / (1.0f + std::exp(-logit));
}

float VoiceActivityNetwork::blockProbability(std::span<const float> block, State& state) const {
    if (std::int64_t(block.size()) != blockSamples)
        throw InferenceError(InferenceError::Code::invalidArgument,
                             "voice-activity model: a block of " + std::to_string(block.size()) +
                                 " samples, expected " + std::to_string(blockSamples));
    // `std::max` keeps its first argument when the second is not a number, so such a chunk leaves
    // the best score unchanged.
    float best = 0;
    // The maximum lets a short utterance count: seven chunks at 0.1 and one at 0.9 score 0.9.
    for (std::int64_t offset = 0; offset < blockSamples; offset += chunkSamples)
        best = std::max(best, chunkProbability(block.subspan(std::size_t(offset), std::size_t(chunkSamples)), state));
    return best;
}

std::vector<float> VoiceActivityNetwork::trackProbabilities(std::span<const float> samples,
                                                             const std::function<void()>& between) const {
    const std::size_t chunk = std::size_t(chunkSamples);
    // Rounds up: 1,300 samples make three chunks, the last holding 276; an empty track gives no
    // scores.
    const std::size_t count = (samples.size() + chunk - 1) / chunk;
    std::vector<float> scores;
    scores.reserve(count);
    State state;
    bool fresh = true;
    std::array<float, chunkSamples> padded{};
    for (std::size_t k = 0; k < count; ++k) {
        // Called before chunks 1,024, 2,048 and so on, not before the first; an exception from it
        // ends the scoring and drops the scores so far.
        if (between && k > 0 && k % chunksBetween == 0)
            between();
        std::span<const float> piece = samples.subspan(k * chunk, std::min(chunk, samples.size() - k * chunk));
        if (std::all_of(piece.begin(), piece.end(), [](float v) { return v == 0.0f; })) {
            scores.push_back(0.0f);
            // `fresh` spares rebuilding the state for each further chunk in a run of zeros.
            if (!fresh) {
                state = State{};
                fresh = true;
            }
            continue;
        }
        // Only the last piece can be short; `padded` lives outside the loop because `piece` then
        // points into it.
        if (piece.size() < chunk) {
            padded.fill(0.0f);
            std::copy(piece.begin(), piece.end(), padded.begin());
            piece = padded;
        }
        scores.push_back(chunkProbability(piece, state));
        fresh = false;
    }
    return scores;
}

} // namespace corvanel
