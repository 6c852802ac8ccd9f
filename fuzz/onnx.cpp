// An ONNX model's weights as the model loaders read them: opened, then every tensor read as floats and as
// integers where its type has them. Every refusal is the reader's own error.

#include "CorvanelKit/Inference/ByteSource.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/OnnxWeights.h"
#include "fuzz/FuzzSupport.h"

using namespace corvanel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        OnnxWeights weights(ByteSource::memory(std::vector<std::uint8_t>(data, data + size), "fuzz.onnx"));
        for (const std::string& name : weights.names()) {
            weights.shape(name);
            weights.tensor(name);
            try {
                weights.integers(name);
            } catch (const InferenceError&) {
            }
        }
    } catch (const InferenceError&) {
    }
    return 0;
}
