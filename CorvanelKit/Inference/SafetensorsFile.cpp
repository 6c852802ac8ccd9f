/*
 * Turns the mapped bytes of a weight file into a checked table of tensors, then decodes single
 * tensors from it when asked. The checks sit in the constructor, which throws at the first fault,
 * so an object that exists holds only ranges that fit the data and sizes that match type and
 * shape. Later lookups and conversions lean on that and check no bounds again. Table entries are
 * views into the bytes that source_ keeps alive, so they cost no copy but are good only while that
 * source lives.
 */
#include "CorvanelKit/Inference/SafetensorsFile.h"

#include "CorvanelKit/Inference/ModelJson.h"
#include "CorvanelKit/Inference/BFloat16.h"
#include "CorvanelKit/Inference/Float16.h"
#include "CorvanelKit/Inference/InferenceError.h"

#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace corvanel {

namespace {

// A header is JSON text of a few kilobytes per hundred tensors; anything near the bound of the model files'
// JSON is not a weight file.
constexpr std::uint64_t maximumHeaderBytes = ModelJson::maxBytes;

// Matches the header's type text exactly, case included. An unknown name gives nullopt, so that
// the caller can raise an error that names the file and the tensor.
std::optional<SafetensorsFile::DType> dtypeNamed(const std::string& name) {
    using D = SafetensorsFile::DType;
    static const std::pair<const char*, D> table[] = {
        {"F32", D::f32}, {"F16", D::f16}, {"BF16", D::bf16}, {"F64", D::f64}, {"U8", D::u8},
        {"I8", D::i8},   {"I16", D::i16}, {"U16", D::u16},   {"I32", D::i32}, {"U32", D::u32},
        {"I64", D::i64}, {"U64", D::u64}, {"BOOL", D::boolean},
    };
    for (const auto& [text, dtype] : table)
        if (name == text)
            return dtype;
    return std::nullopt;
}

// Copies the bytes out because a tensor may begin at an address not aligned for T, where reading
// through a cast pointer would be undefined behaviour. The bytes are taken in the machine's own
// order, so the file's little-endian values come out as such on a little-endian machine.
template <typename T> T loadUnaligned(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// That this never returns matters to the constructor: the code after a failed check relies on the
// check having held, and `count` is sure to be set once its catch block is passed.
[[noreturn]] void damaged(const std::string& file, const std::string& what) {
    throw InferenceError(InferenceError::Code::damagedFile, file + ": " + what);
}

} // namespace

// Listing the types without a default lets a compiler warn when a new enumerator is left out. The
// last return is reached only by a value outside the enum, and keeps the result nonzero, since
// convert() and integers() divide by it.
std::size_t SafetensorsFile::elementSize(DType dtype) {
    switch (dtype) {
    case DType::f64: case DType::i64: case DType::u64: return 8;
    case DType::f32: case DType::i32: case DType::u32: return 4;
    case DType::f16: case DType::bf16: case DType::i16: case DType::u16: return 2;
    case DType::u8: case DType::i8: case DType::boolean: return 1;
    }
    return 1;
}

// The spellings must stay in step with the table in dtypeNamed(), so that error messages show a
// type as the header writes it.
const char* SafetensorsFile::dtypeName(DType dtype) {
    switch (dtype) {
    case DType::f32: return "F32";
    case DType::f16: return "F16";
    case DType::bf16: return "BF16";
    case DType::f64: return "F64";
    case DType::u8: return "U8";
    case DType::i8: return "I8";
    case DType::i16: return "I16";
    case DType::u16: return "U16";
    case DType::i32: return "I32";
    case DType::u32: return "U32";
    case DType::i64: return "I64";
    case DType::u64: return "U64";
    case DType::boolean: return "BOOL";
    }
    return "?";
}

SafetensorsFile SafetensorsFile::open(const std::filesystem::path& path) { return SafetensorsFile(ByteSource::map(path)); }

SafetensorsFile::SafetensorsFile(std::shared_ptr<const ByteSource> source) : source_(std::move(source)) {
    const auto bytes = source_->bytes();
    const std::string& file = source_->name();
    // This has to come first: the length below is read from eight bytes, and the test after it
    // subtracts 8 from an unsigned size, which would wrap to a huge number for a shorter file.
    if (bytes.size() < 8)
        damaged(file, "is " + std::to_string(bytes.size()) + " bytes, too short for a safetensors header");
    const auto headerSize = loadUnaligned<std::uint64_t>(bytes.data());
    if (headerSize > bytes.size() - 8 || headerSize > maximumHeaderBytes)
        damaged(file, "header of " + std::to_string(headerSize) + " bytes runs past the end of the file (" +
                          std::to_string(bytes.size()) + " bytes)");
    const auto* headerStart = reinterpret_cast<const char*>(bytes.data() + 8);
    // Offsets in the header count from here, not from the start of the file: with a 100-byte
    // header the data begins at byte 108, so offsets [0, 16] mean file bytes 108 to 123. The sum
    // cannot overflow, as headerSize was bounded above.
    const std::span<const std::uint8_t> data = bytes.subspan(8 + headerSize);

    const nlohmann::json header = ModelJson::parse(std::string_view(headerStart, std::size_t(headerSize)));
    // A failed parse arrives as a discarded value, not as an exception, so it is tested before the
    // value is used.
    if (header.is_discarded())
        damaged(file, "header is not valid JSON, or nests deeper than " + std::to_string(ModelJson::maxDepth) +
                          " levels");
    if (!header.is_object())
        damaged(file, "header is not a JSON object");

    for (const auto& [key, entry] : header.items()) {
        if (key == "__metadata__") {
            if (!entry.is_object())
                damaged(file, "\"__metadata__\" is not an object");
            for (const auto& [name, value] : entry.items())
                metadata_[name] = value.is_string() ? value.get<std::string>() : value.dump();
            continue;
        }
        const std::string where = "tensor \"" + key + "\"";
        if (!entry.is_object())
            damaged(file, where + " has no description");
        const auto dtypeEntry = entry.find("dtype");
        const auto shapeEntry = entry.find("shape");
        const auto offsetsEntry = entry.find("data_offsets");
        if (dtypeEntry == entry.end() || !dtypeEntry->is_string() || shapeEntry == entry.end() ||
            !shapeEntry->is_array() || offsetsEntry == entry.end() || !offsetsEntry->is_array() ||
            offsetsEntry->size() != 2)
            damaged(file, where + " lacks a dtype, a shape or two data offsets");
        const auto dtype = dtypeNamed(dtypeEntry->get<std::string>());
        // Reported as wrongTensor, unlike the faults around it: the entry is well formed, but its
        // values cannot be interpreted.
        if (!dtype)
            throw InferenceError(InferenceError::Code::wrongTensor,
                                 file + ": " + where + " has the unknown dtype \"" + dtypeEntry->get<std::string>() + "\"");
        Tensor::Shape shape;
        // The JSON parser stores a non-negative integer as unsigned, so this one test turns away
        // negatives, fractions and text. The upper bound keeps the conversion to a signed 64-bit
        // dimension exact.
        for (const auto& d : *shapeEntry) {
            if (!d.is_number_unsigned() || d.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
                damaged(file, where + " has a shape that is not a list of sizes");
            shape.push_back(d.get<std::int64_t>());
        }
        std::uint64_t offsets[2];
        for (int i = 0; i < 2; ++i) {
            if (!(*offsetsEntry)[std::size_t(i)].is_number_unsigned())
                damaged(file, where + " has data offsets that are not byte positions");
            offsets[i] = (*offsetsEntry)[std::size_t(i)].get<std::uint64_t>();
        }
        // Testing the order of the two offsets keeps the subtraction below from wrapping. Equal
        // offsets are allowed and give an empty range, which suits a shape with a zero dimension.
        if (offsets[0] > offsets[1] || offsets[1] > data.size())
            damaged(file, where + " has data offsets [" + std::to_string(offsets[0]) + ", " +
                              std::to_string(offsets[1]) + "] outside the " + std::to_string(data.size()) +
                              " data bytes");
        // The count is checked for room as float32 values, the byte size for the stored type: an 8-byte
        // type's product can wrap where the float32 one does not.
        std::size_t count;
        // The error is caught only to be raised again as damagedFile with the file and tensor
        // named.
        try {
            count = Tensor::elementCount(shape);
        } catch (const InferenceError&) {
            damaged(file, where + " has the impossible shape " + Tensor::describe(shape));
        }
        // 2^61 elements of F64 would need 2^64 bytes, which wraps to 0 and would then match an
        // empty range. Dividing the limit keeps the test itself from overflowing.
        if (count > std::numeric_limits<std::uint64_t>::max() / elementSize(*dtype))
            damaged(file, where + " has the impossible shape " + Tensor::describe(shape));
        const std::uint64_t expected = std::uint64_t(count) * elementSize(*dtype);
        const std::uint64_t got = offsets[1] - offsets[0];
        // F16 [2, 3] must hold exactly 6 × 2 = 12 bytes. A longer range is refused as well as a
        // shorter one, because tensor() sizes its result from the shape while convert() takes its
        // count from the bytes.
        if (got != expected)
            throw InferenceError(InferenceError::Code::wrongTensor,
                                 file + ": " + where + " holds " + std::to_string(got) + " bytes, expected " +
                                     std::to_string(expected) + " for " + dtypeName(*dtype) + " " +
                                     Tensor::describe(shape));
        tensors_[key] = TensorInfo{key, *dtype, std::move(shape), data.subspan(offsets[0], got)};
    }
}

// The names come out sorted, as the map keeps them, not in header order.
std::vector<std::string> SafetensorsFile::names() const {
    std::vector<std::string> result;
    result.reserve(tensors_.size());
    for (const auto& [name, info] : tensors_)
        result.push_back(name);
    return result;
}

// The reference points into this object's map, so it must not outlive the object.
const SafetensorsFile::TensorInfo& SafetensorsFile::info(const std::string& tensor) const {
    const auto found = tensors_.find(tensor);
    if (found == tensors_.end())
        throw InferenceError(InferenceError::Code::missingTensor, name() + ": no tensor \"" + tensor + "\"");
    return found->second;
}

// The count comes from the byte length, not the shape; the constructor has made the two agree, so
// `out` needs room for the shape's element count.
void SafetensorsFile::convert(const TensorInfo& info, float* out) {
    const std::uint8_t* p = info.bytes.data();
    const std::size_t count = info.bytes.size() / elementSize(info.dtype);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (count == 0)
        return;
    // Values that float32 cannot hold exactly are rounded: the integer 16777217 (2^24 + 1) becomes
    // 16777216. Boolean bytes are taken as stored, so a byte of 2 would give 2.0, not 1.0.
    switch (info.dtype) {
    case DType::f32: std::memcpy(out, p, count * 4); break;
    case DType::f16: for (std::size_t i = 0; i < count; ++i) out[i] = Float16::toFloat(loadUnaligned<std::uint16_t>(p + 2 * i)); break;
    case DType::bf16: for (std::size_t i = 0; i < count; ++i) out[i] = BFloat16::toFloat(loadUnaligned<std::uint16_t>(p + 2 * i)); break;
    case DType::f64: for (std::size_t i = 0; i < count; ++i) out[i] = float(loadUnaligned<double>(p + 8 * i)); break;
    case DType::u8: case DType::boolean: for (std::size_t i = 0; i < count; ++i) out[i] = float(p[i]); break;
    case DType::i8: for (std::size_t i = 0; i < count; ++i) out[i] = float(loadUnaligned<std::int8_t>(p + i)); break;
    case DType::i16: for (std::size_t i = 0; i < count; ++i) out[i] = float(loadUnaligned<std::int16_t>(p + 2 * i)); break;
    case DType::u16: for (std::size_t i = 0; i < count; ++i) out[i] = float(loadUnaligned<std::uint16_t>(p + 2 * i)); break;
    case DType::i32: for (std::size_t i = 0; i < count; ++i) out[i] = float(loadUnaligned<std::int32_t>(p + 4 * i)); break;
    case DType::u32: for (std::size_t i = 0; i < count; ++i) out[i] = float(loadUnaligned<std::uint32_t>(p + 4 * i)); break;
    case DType::i64: for (std::size_t i = 0; i < count; ++i) out[i] = float(loadUnaligned<std::int64_t>(p + 8 * i)); break;
    case DType::u64: for (std::size_t i = 0; i < count; ++i) out[i] = float(loadUnaligned<std::uint64_t>(p + 8 * i)); break;
    }
}

Tensor SafetensorsFile::tensor(const std::string& tensor) const {
    const TensorInfo& i = info(tensor);
    Tensor result(i.shape);
    convert(i, result.data());
    return result;
}

std::vector<std::int64_t> SafetensorsFile::integers(const std::string& tensor) const {
    const TensorInfo& i = info(tensor);
    const std::uint8_t* p = i.bytes.data();
    const std::size_t count = i.bytes.size() / elementSize(i.dtype);
    // Float types are refused instead of being cut down to integers, which would lose their
    // fractions unnoticed.
    if (i.dtype == DType::f32 || i.dtype == DType::f16 || i.dtype == DType::bf16 || i.dtype == DType::f64)
        throw InferenceError(InferenceError::Code::wrongTensor, name() + ": tensor \"" + tensor + "\" is " +
                                                                    dtypeName(i.dtype) + ", expected an integer type");
    std::vector<std::int64_t> result(count);
    for (std::size_t k = 0; k < count; ++k) {
        switch (i.dtype) {
        case DType::u8: case DType::boolean: result[k] = p[k]; break;
        case DType::i8: result[k] = loadUnaligned<std::int8_t>(p + k); break;
        case DType::i16: result[k] = loadUnaligned<std::int16_t>(p + 2 * k); break;
        case DType::u16: result[k] = loadUnaligned<std::uint16_t>(p + 2 * k); break;
        case DType::i32: result[k] = loadUnaligned<std::int32_t>(p + 4 * k); break;
        case DType::u32: result[k] = loadUnaligned<std::uint32_t>(p + 4 * k); break;
        case DType::i64: result[k] = loadUnaligned<std::int64_t>(p + 8 * k); break;
        case DType::u64: result[k] = std::int64_t(loadUnaligned<std::uint64_t>(p + 8 * k)); break;
        // Only the float types would land here, and they were refused above.
        default: break;
        }
    }
    return result;
}

} // namespace corvanel
