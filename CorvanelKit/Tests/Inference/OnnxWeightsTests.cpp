/*
 * Tests OnnxWeights from two sides: a model written by a script is compared with the values numpy
 * holds for it, and damaged models must fail with a telling message. Most damaged models are built
 * in memory, where small helpers encode protobuf fields from the innermost tensor outwards; the
 * others come from the script's folder. Opening must do the refusing, since the failure cases
 * never ask for a tensor.
 */
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/OnnxWeights.h"
#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace corvanel {
namespace {

using Code = InferenceError::Code;

// Protobuf by hand: a varint, and a length-delimited field.
std::vector<std::uint8_t> varint(std::uint64_t value) {
    // Seven bits go out at a time, lowest first, with the top bit set on each byte but the last.
    // For 300 the loop writes 0xAC and leaves 2, which follows as 0x02. Zero skips the loop and
    // still gives one byte.
    std::vector<std::uint8_t> out;
    for (; value >= 0x80; value >>= 7)
        out.push_back(std::uint8_t(value | 0x80));
    out.push_back(std::uint8_t(value));
    return out;
}

std::vector<std::uint8_t> delimited(std::uint8_t key, const std::vector<std::uint8_t>& contents) {
    // The key is the field number shifted left by three, plus wire type 2 for length-delimited.
    // Field 7 gives 0x3A and field 5 gives 0x2A. One byte is enough for field numbers up to 15.
    std::vector<std::uint8_t> out{key};
    const auto length = varint(contents.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// A model whose one initializer "w" has the given dimensions, type and raw bytes.
std::vector<std::uint8_t> modelWithInitializer(const std::vector<std::uint64_t>& dims, int type, std::size_t rawBytes) {
    std::vector<std::uint8_t> tensor;
    for (std::uint64_t d : dims) {
        // Each dimension is a varint field with its own key (field 1, wire type 0), so the list is
        // unpacked and may repeat as often as a test needs.
        tensor.push_back(0x08); // dims
        const auto v = varint(d);
        tensor.insert(tensor.end(), v.begin(), v.end());
    }
    tensor.push_back(0x10); // data_type
    // The type is written as a single byte, which is a whole varint only for values below 128.
    tensor.push_back(std::uint8_t(type));
    const auto name = delimited(0x42, {'w'});
    tensor.insert(tensor.end(), name.begin(), name.end());
    const auto raw = delimited(0x4A, std::vector<std::uint8_t>(rawBytes, 0));
    tensor.insert(tensor.end(), raw.begin(), raw.end());
    // Nesting runs from the inside out, because each length prefix needs the finished size of what
    // it holds.
    return delimited(0x3A, delimited(0x2A, tensor)); // model.graph.initializer
}

// `count` copies of `piece` one after another.
std::vector<std::uint8_t> repeated(const std::vector<std::uint8_t>& piece, std::size_t count) {
    std::vector<std::uint8_t> out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// The first call runs or copies the script's output, and later calls return the same folder. The
// cases share it, so none may change its files.
std::filesystem::path onnxFixtures() { return test::numpyOutput("onnx_models"); }

TEST(OnnxWeights, readsInitializersAndConstantsInEveryFormAsNumpyHasThem) {
    const auto weights = OnnxWeights::open(onnxFixtures() / "model.onnx");
    const auto expected = SafetensorsFile::open(onnxFixtures() / "expected.safetensors");
    // Comparing the full name lists catches tensors that are left out as well as extra ones, which
    // the loop over the expected names would not notice.
    EXPECT_EQ(weights.names(), expected.names());
    for (const auto& name : expected.names()) {
        SCOPED_TRACE(name);
        const auto& info = expected.info(name);
        EXPECT_EQ(weights.shape(name), info.shape);
        if (info.dtype == SafetensorsFile::DType::i64) {
            EXPECT_EQ(weights.integers(name), expected.integers(name));
        } else {
            const Tensor ours = weights.tensor(name), numpy = expected.tensor(name);
            // Equal shapes are required before the bytes are compared: the comparison takes its
            // length from our tensor and would otherwise read past the end of a smaller numpy one.
            // Comparing bits also tells -0 from 0 and lets a NaN equal itself.
            ASSERT_EQ(ours.shape(), numpy.shape());
            EXPECT_EQ(std::memcmp(ours.data(), numpy.data(), ours.size() * sizeof(float)), 0);
        }
    }
    EXPECT_EQ(weights.dataType("half"), OnnxWeights::DataType::float16);
    // Integers are not made from this tensor by conversion; asking for them is an error.
    EXPECT_THROW(weights.integers("encoder.0.weight"), InferenceError);
    try {
        weights.tensor("stft.forward_basis_buffer");
        ADD_FAILURE() << "found";
    } catch (const InferenceError& error) {
        EXPECT_EQ(error.code(), Code::missingTensor);
    }
}

TEST(OnnxWeights, damagedFilesFailWithAMessage) {
    std::ifstream in(onnxFixtures() / "model.onnx", std::ios::binary);
    const std::vector<std::uint8_t> whole((std::istreambuf_iterator<char>(in)), {});
    struct Row {
        const char* label;
        std::shared_ptr<const ByteSource> source;
        Code code;
        const char* named;
    };
    const auto bytes = [](std::vector<std::uint8_t> b, const char* name) { return ByteSource::memory(std::move(b), name); };
    std::vector<std::uint8_t> longer = whole;
    longer.push_back(0x3A); // field 7, length-delimited, with no length after it
    // Each row is meant to break one rule. Twelve bytes of 0xFF all announce another byte, while a
    // 64-bit varint ends within ten. The huge length decodes to 2^32 - 1 with nothing behind it.
    // The bound rows hold one item too many, such as 65,537 empty nodes of two bytes each. The 33
    // dimensions are all 1 and the four raw bytes fit one float, so only the rank is wrong. In the
    // last row, each zero byte is one packed number.
    const Row rows[] = {
        {"cut in the middle",
         bytes({whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)}, "cut.onnx"),
         Code::damagedFile, "cut.onnx: "},
        {"cut after a key", bytes(longer, "key.onnx"), Code::damagedFile, "runs past the end"},
        {"not a model", bytes({'h', 'e', 'l', 'l', 'o'}, "text.onnx"), Code::damagedFile, "text.onnx"},
        {"endless number", bytes(std::vector<std::uint8_t>(12, 0xFF), "varint.onnx"), Code::damagedFile,
         "64 bits"},
        {"huge length", bytes({0x3A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "length.onnx"), Code::damagedFile,
         "runs past"},
        {"empty", bytes({}, "empty.onnx"), Code::damagedFile, "no graph"},
        // 2^61 + 1 doubles: the byte size wraps to 8, and the tensor would only fail as it is read.
        {"byte size that wraps",
         bytes(modelWithInitializer({(std::uint64_t{1} << 61) + 1}, 11, 8), "wrap.onnx"), Code::damagedFile,
         "tensor \"w\" has the impossible shape"},
        // Each a few bytes of the file for every item past the bound, which would build far more than the
        // file.
        {"dimensions past the bound",
         bytes(modelWithInitializer(std::vector<std::uint64_t>(33, 1), 1, 4), "rank.onnx"), Code::damagedFile,
         "more than 32 dimensions"},
        {"nodes past the bound", bytes(delimited(0x3A, repeated({0x0A, 0x00}, 65'537)), "nodes.onnx"),
         Code::damagedFile, "more than 65536 nodes"},
        {"a node's inputs past the bound",
         bytes(delimited(0x3A, delimited(0x0A, repeated({0x0A, 0x00}, 262'145))), "inputs.onnx"),
         Code::damagedFile, "more than 262144 inputs"},
        {"tensors past the bound", bytes(delimited(0x3A, repeated({0x2A, 0x00}, 65'537)), "tensors.onnx"),
         Code::damagedFile, "more than 65536 tensors"},
        {"numbers listed past the bound",
         bytes(delimited(0x3A, delimited(0x2A, delimited(0x3A, std::vector<std::uint8_t>(2'097'153, 0)))),
               "listed.onnx"),
         Code::damagedFile, "more than 2097152 numbers"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        try {
            // The constructor itself has to throw; a model that opens and fails only when a tensor
            // is read counts as a failure here.
            OnnxWeights weights(row.source);
            ADD_FAILURE() << "opened";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error.code(), row.code) << error.what();
            EXPECT_NE(std::string(error.what()).find(row.named), std::string::npos) << error.what();
        }
    }
    // These files come from the fixture script, and only their messages are checked, not the error
    // codes.
    const std::pair<const char*, const char*> files[] = {
        {"wrong-size.onnx", "tensor \"short\" holds 12 bytes, expected 16"},
        {"external.onnx", "tensor \"outside\" keeps its data in an external file"},
        {"deep.onnx", "nest deeper"},
    };
    for (const auto& [file, message] : files) {
        SCOPED_TRACE(file);
        try {
            OnnxWeights::open(onnxFixtures() / file);
            ADD_FAILURE() << "opened";
        } catch (const InferenceError& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
    // An absent model also surfaces as InferenceError, so callers of open need not catch a
    // separate file error for it.
    EXPECT_THROW(OnnxWeights::open(onnxFixtures() / "absent.onnx"), InferenceError);
}

} // namespace
} // namespace corvanel
