#pragma once

#include <string>

namespace corvanel {

// The names under which the speaker-segmentation file keeps its weights, by role: the module paths of the
// trained network (SincNet front end, bidirectional LSTM, linear layers, classifier). Kept apart from the
// loader so that a file laid out otherwise changes this table only.
struct SegmentationTensorNames {
    static constexpr const char* waveformNormWeight = "sincnet.wav_norm1d.weight";
    static constexpr const char* waveformNormBias = "sincnet.wav_norm1d.bias";
    static constexpr const char* lowFrequencies = "sincnet.conv1d.0.filterbank.low_hz_";
    static constexpr const char* bandWidths = "sincnet.conv1d.0.filterbank.band_hz_";
    static constexpr const char* filterWindow = "sincnet.conv1d.0.filterbank.window_";
    static constexpr const char* filterTimes = "sincnet.conv1d.0.filterbank.n_";
    static constexpr const char* classifierWeight = "classifier.weight";
    static constexpr const char* classifierBias = "classifier.bias";

    // Block 0 is the sinc filterbank's norm; blocks 1 and 2 are learned convolutions.
    static std::string normWeight(int block) { return "sincnet.norm1d." + std::to_string(block) + ".weight"; }
    static std::string normBias(int block) { return "sincnet.norm1d." + std::to_string(block) + ".bias"; }
    static std::string convWeight(int block) { return "sincnet.conv1d." + std::to_string(block) + ".weight"; }
    static std::string convBias(int block) { return "sincnet.conv1d." + std::to_string(block) + ".bias"; }

    static std::string lstmWeightIh(int layer, bool reverse) { return lstm("weight_ih", layer, reverse); }
    static std::string lstmWeightHh(int layer, bool reverse) { return lstm("weight_hh", layer, reverse); }
    static std::string lstmBiasIh(int layer, bool reverse) { return lstm("bias_ih", layer, reverse); }
    static std::string lstmBiasHh(int layer, bool reverse) { return lstm("bias_hh", layer, reverse); }

    static std::string linearWeight(int layer) { return "linear." + std::to_string(layer) + ".weight"; }
    static std::string linearBias(int layer) { return "linear." + std::to_string(layer) + ".bias"; }

private:
    static std::string lstm(const char* role, int layer, bool reverse) {
        return std::string("lstm.") + role + "_l" + std::to_string(layer) + (reverse ? "_reverse" : "");
    }
};

} // namespace corvanel
