#pragma once

#include "CorvanelKit/Inference/ByteSource.h"
#include "CorvanelKit/Inference/Tensor.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace corvanel {

// One safetensors file: an 8-byte little-endian header length, a JSON header naming every tensor's type,
// shape and byte range, then the data. The whole header is checked when the file is opened, so every
// tensor's range lies inside the file and matches its type and shape; tensors themselves are read on demand
// from the mapped bytes.
class SafetensorsFile {
public:
    enum class DType { f32, f16, bf16, f64, u8, i8, i16, u16, i32, u32, i64, u64, boolean };

    struct TensorInfo {
        std::string name;
        DType dtype;
        Tensor::Shape shape;
        std::span<const std::uint8_t> bytes; // exactly element count × element size
    };

    // Throws InferenceError: missingFile, unreadableFile, or damagedFile / wrongTensor naming the tensor.
    static SafetensorsFile open(const std::filesystem::path& path);
    explicit SafetensorsFile(std::shared_ptr<const ByteSource> source);

    const std::string& name() const { return source_->name(); }
    const std::shared_ptr<const ByteSource>& source() const { return source_; }
    std::vector<std::string> names() const;
    bool contains(const std::string& tensor) const { return tensors_.count(tensor) != 0; }
    // Throws InferenceError (missingTensor).
    const TensorInfo& info(const std::string& tensor) const;
    // The tensor's values as float32, whatever its stored type.
    Tensor tensor(const std::string& tensor) const;
    // The values of an integer or boolean tensor; throws InferenceError (wrongTensor) for a float tensor.
    std::vector<std::int64_t> integers(const std::string& tensor) const;
    // The "__metadata__" map; values that are not strings are kept as their JSON text.
    const std::map<std::string, std::string>& metadata() const { return metadata_; }

    static std::size_t elementSize(DType dtype);
    static const char* dtypeName(DType dtype);
    // Reads any stored type as float32 into `out` (info.shape's element count values).
    static void convert(const TensorInfo& info, float* out);

private:
    std::shared_ptr<const ByteSource> source_;
    std::map<std::string, TensorInfo> tensors_;
    std::map<std::string, std::string> metadata_;
};

} // namespace corvanel
