// A safetensors file as the model loaders read it: opened, then every tensor read as floats and, for the
// integer types, as integers. Every refusal is the reader's own error.

#include "CorvanelKit/Inference/ByteSource.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "fuzz/FuzzSupport.h"

using namespace corvanel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        SafetensorsFile file(ByteSource::memory(std::vector<std::uint8_t>(data, data + size), "fuzz.safetensors"));
        for (const std::string& name : file.names()) {
            const auto& info = file.info(name);
            fuzz::require(info.bytes.size() == Tensor::elementCount(info.shape) * SafetensorsFile::elementSize(info.dtype),
                          "a tensor's bytes do not match its shape");
            file.tensor(name);
            try {
                file.integers(name);
            } catch (const InferenceError&) {
            }
        }
    } catch (const InferenceError&) {
    }
    return 0;
}
