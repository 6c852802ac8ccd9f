#pragma once

#include "CorvanelKit/Inference/OnnxWeights.h"
#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace corvanel {

// The speaker-segmentation network on 16 kHz samples: a SincNet front end (instance norm of the waveform, a
// bank of band-pass sinc filters, two convolutions, each stage max-pooled, normalised and leaky-rectified), a
// bidirectional LSTM, linear layers and a classifier over the 7 classes of the powerset of 3 local speakers
// with at most 2 at once. One frame per 270 samples; 589 frames for a 10 s window.
//
// The sizes (filters, channels, LSTM width and depth, linear widths) are read from the shapes of the weights,
// so a small generated file runs the same code as the published size. The filter kernel is made once at load
// from the learned band edges. The loaded weights never change: one network serves any number of runs, one
// at a time.
class SegmentationNetwork {
public:
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t windowSamples = 160000;
    static constexpr std::int64_t frameStep = 270;   // samples between the starts of two frames
    static constexpr std::int64_t frameSize = 991;   // samples one frame sees
    static constexpr std::int64_t kernelSize = 251;  // of the sinc filters
    static constexpr std::int64_t sincStride = 10;
    static constexpr std::int64_t convKernel = 5;
    static constexpr std::int64_t pool = 3;
    static constexpr std::int64_t classes = 7;
    static constexpr std::int64_t localSpeakers = 3;
    static constexpr float leakySlope = 0.01f;
    static constexpr float normEpsilon = 1e-5f;

    // Class c holds the local speakers whose entries in row c are 1: none; 1; 2; 3; 1 and 2; 1 and 3; 2 and 3.
    static const std::array<std::array<float, localSpeakers>, classes> powerset;

    // The sizes read from the weights.
    struct Config {
        std::int64_t filters = 40;            // of each kind (cosine, sine); the bank gives twice as many channels
        std::int64_t convChannels[2] = {60, 60};
        std::int64_t lstmHidden = 128;
        int lstmLayers = 4;
        std::vector<std::int64_t> linear = {128, 128};
        bool operator==(const Config&) const = default;
    };

    // The frames a run over `samples` samples gives: each stage keeps 1 + ⌊(n − k) / s⌋, and none once a
    // stage's input is shorter than its kernel.
    static std::int64_t frameCount(std::int64_t samples);

    // Reads and checks every weight: one that is missing, of another type, or of another shape than the sizes
    // read from the others ("… got [3, 8], expected [8, 3]") throws InferenceError naming it, as does a weight
    // the network has no place for.
    explicit SegmentationNetwork(const OnnxWeights& weights, std::shared_ptr<ThreadPool> pool = {});

    const Config& config() const noexcept { return config_; }

    // samples → [frameCount, 7] log-probabilities of the classes.
    Tensor logProbabilities(std::span<const float> samples) const;
    // Each local speaker's probability per frame: the classes' probabilities summed over the classes that
    // hold the speaker, [frameCount][3].
    std::vector<std::vector<float>> activities(std::span<const float> samples) const;

private:
    struct Layer {
        Tensor weightIh, weightHh, biasIh, biasHh;
    };

    Config config_;
    Tensor waveformNorm_[2];
    Tensor kernel_; // [2·filters, 1, 251]
    Tensor normWeight_[3], normBias_[3];
    Tensor convWeight_[2], convBias_[2];
    std::vector<std::array<Layer, 2>> lstm_; // forward, backward
    std::vector<Tensor> linearWeight_, linearBias_;
    Tensor classifierWeight_, classifierBias_;
    std::shared_ptr<ThreadPool> pool_;
};

} // namespace corvanel
