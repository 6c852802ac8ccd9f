/*
 * Tests the reading of safetensors data at three levels: single files, folders of shards with an
 * index, and quantized matrices put together from several tensors. Good input is compared with
 * numpy's results, bit for bit where floats are concerned. Bad input comes from cut copies of a
 * good file, headers written by hand and broken folders, and must give both the right error code
 * and a message that helps find the culprit. A last test covers how the quantization format is
 * taken from a model's config.
 */
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "CorvanelKit/Inference/SafetensorsRepository.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <fstream>

namespace corvanel {
namespace {

using Code = InferenceError::Code;

// All cases share this one copy of the script's output, so they read from it and damage only
// copies in memory.
std::filesystem::path fixtures() { return test::numpyOutput("weights"); }

// A fatal assertion leaves only this helper, not the calling test, but that is enough to keep the
// byte comparison from running on tensors of different sizes. Bits are compared, so rounding
// differences are not tolerated.
void expectSameBits(const Tensor& ours, const Tensor& numpy) {
    ASSERT_EQ(ours.shape(), numpy.shape());
    EXPECT_EQ(std::memcmp(ours.data(), numpy.data(), ours.size() * sizeof(float)), 0);
}

// A file from a header written by hand and `dataBytes` zero bytes of data.
std::shared_ptr<const ByteSource> handMade(const std::string& header, std::size_t dataBytes, std::string name = "hand.safetensors") {
    // The layout is an eight-byte header length, the JSON header, then the data. A header of "{}"
    // with no data makes ten bytes: the length 2 and two characters. Offsets in the header count
    // from the start of the data, not of the file.
    std::vector<std::uint8_t> bytes(8 + header.size() + dataBytes, 0);
    const std::uint64_t size = header.size();
    std::memcpy(bytes.data(), &size, 8);
    std::memcpy(bytes.data() + 8, header.data(), header.size());
    return ByteSource::memory(std::move(bytes), std::move(name));
}

TEST(Safetensors, readsEveryStoredTypeAsNumpyDoes) {
    const auto file = SafetensorsFile::open(fixtures() / "dtypes.safetensors");
    const auto expected = SafetensorsFile::open(fixtures() / "dtypes-expected.safetensors");
    // Half-precision types are read through the same call as f32 and come out as floats, so one
    // comparison serves all three.
    for (const char* name : {"f32", "f16", "bf16"}) {
        SCOPED_TRACE(name);
        expectSameBits(file.tensor(name), expected.tensor(name));
    }
    for (const char* name : {"u32", "i32", "u8", "i64"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(file.integers(name), expected.integers(name));
        EXPECT_EQ(file.info(name).shape, expected.info(name).shape);
    }
    // A dimension of zero is valid: the tensor has no elements but keeps its full shape.
    EXPECT_EQ(file.tensor("empty").shape(), (Tensor::Shape{0, 4}));
    EXPECT_EQ(file.metadata().at("format"), "mlx");
    // Floating-point data is not turned into integers on request.
    EXPECT_THROW(file.integers("f16"), InferenceError);
}

TEST(Safetensors, dequantizesAffineWeightsToNumpysExactValues) {
    const auto file = SafetensorsFile::open(fixtures() / "quantized.safetensors");
    const auto expected = SafetensorsFile::open(fixtures() / "quantized-expected.safetensors");
    // A repository can be built straight from opened files, without a folder or an index.
    const SafetensorsRepository repository({file});
    // A format is the bits per code, then the group size: {8, 32} means 8-bit codes with 32 of
    // them to a group.
    for (const auto& [name, format] : std::vector<std::pair<std::string, QuantizedMatrix::Format>>{
             {"q8", {8, 64}}, {"q4", {4, 64}}, {"q8g32", {8, 32}}}) {
        SCOPED_TRACE(name);
        const QuantizedMatrix matrix = repository.quantized(name, format);
        expectSameBits(matrix.dequantized(), expected.tensor(name));
    }
}

TEST(Safetensors, shardedFolderServesEveryTensorOfItsIndex) {
    const auto folder = fixtures() / "sharded";
    const auto repository = SafetensorsRepository::open(folder);
    // A quantized matrix is stored as three tensors with the suffixes weight, scales and biases.
    // The repository lists them separately, and quantized("q8", ...) finds them from the shared
    // stem.
    EXPECT_EQ(repository.names(), (std::vector<std::string>{"bf16", "f32", "q8.biases", "q8.scales", "q8.weight"}));
    std::ifstream configFile(folder / "config.json");
    // The format comes from the folder's config and is handed to quantized by the caller; opening
    // the repository does not return it.
    const auto format = QuantizedMatrix::Format::fromConfig(nlohmann::json::parse(configFile));
    EXPECT_EQ(format, (QuantizedMatrix::Format{8, 64}));
    const auto expected = SafetensorsFile::open(fixtures() / "quantized-expected.safetensors");
    expectSameBits(repository.quantized("q8", format).dequantized(), expected.tensor("q8"));
    expectSameBits(repository.tensor("f32"),
                   SafetensorsFile::open(fixtures() / "dtypes-expected.safetensors").tensor("f32"));
}

TEST(Safetensors, damagedFilesFailWithTheTensorNamed) {
    const auto dtypes = fixtures() / "dtypes.safetensors";
    std::ifstream in(dtypes, std::ios::binary);
    const std::vector<std::uint8_t> whole((std::istreambuf_iterator<char>(in)), {});
    // Keeps the first bytes of a good file, so the header stays genuine and only the length is
    // wrong. The count must not exceed the file's size.
    const auto truncated = [&](std::size_t keep) {
        return ByteSource::memory(std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(keep)), "cut.safetensors");
    };

    struct Row {
        const char* label;
        std::shared_ptr<const ByteSource> source;
        Code code;
        const char* named; // a text the message must hold
    };
    // The two codes draw a line: damagedFile is for a file that contradicts itself, and
    // wrongTensor for a size or type that does not fit the tensor. Three F16 elements need 6
    // bytes, so offsets spanning 8 give wrongTensor. Offsets up to 8 over 4 bytes of data give
    // damagedFile. In the huge shape, 2^32 times 2^32 is 2^64, which wraps to 0 in 64 bits, so the
    // product alone cannot be relied on to reveal it.
    const Row rows[] = {
        {"empty file", truncated(0), Code::damagedFile, "too short"},
        {"header cut", truncated(40), Code::damagedFile, "runs past the end"},
        {"data cut", truncated(whole.size() - 3), Code::damagedFile, "tensor \""},
        {"offsets out of range", handMade(R"({"w":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})", 4),
         Code::damagedFile, "tensor \"w\""},
        {"offsets reversed", handMade(R"({"w":{"dtype":"F32","shape":[0],"data_offsets":[4,0]}})", 4),
         Code::damagedFile, "tensor \"w\""},
        {"wrong size", handMade(R"({"w":{"dtype":"F16","shape":[3],"data_offsets":[0,8]}})", 8),
         Code::wrongTensor, "tensor \"w\" holds 8 bytes, expected 6"},
        {"huge shape", handMade(R"({"w":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,8]}})", 8),
         Code::damagedFile, "tensor \"w\""},
        // 2^61 + 1 elements of 8 bytes: the byte size wraps to 8, and the tensor would only fail as it is read.
        {"byte size that wraps", handMade(R"({"w":{"dtype":"F64","shape":[2305843009213693953],"data_offsets":[0,8]}})", 8),
         Code::damagedFile, "tensor \"w\" has the impossible shape"},
        {"negative size", handMade(R"({"w":{"dtype":"F32","shape":[-1],"data_offsets":[0,4]}})", 4),
         Code::damagedFile, "tensor \"w\""},
        {"unknown dtype", handMade(R"({"w":{"dtype":"F8","shape":[1],"data_offsets":[0,1]}})", 1),
         Code::wrongTensor, "tensor \"w\""},
        {"no offsets", handMade(R"({"w":{"dtype":"F32","shape":[1]}})", 4), Code::damagedFile, "tensor \"w\""},
        {"not JSON", handMade("{\"w\":", 0), Code::damagedFile, "not valid JSON"},
        {"header length beyond file", handMade("{}", 0), Code::damagedFile, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto source = row.source;
        // The helper for handmade files writes the header's true length, so it cannot express this
        // case. The row's source is replaced with 16 raw bytes, in which byte 7 is the highest
        // byte of the little-endian length.
        if (std::string(row.label) == "header length beyond file") {
            std::vector<std::uint8_t> bytes(16, 0);
            bytes[7] = 0x80; // a length near 2^63, which an unchecked sum would wrap around
            source = ByteSource::memory(std::move(bytes), "wrap.safetensors");
        }
        try {
            // Opening must reject the file by itself, before any tensor is asked for.
            SafetensorsFile file(source);
            ADD_FAILURE() << "opened";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error.code(), row.code) << error.what();
            EXPECT_NE(std::string(error.what()).find(row.named), std::string::npos) << error.what();
        }
    }
}

TEST(Safetensors, brokenFoldersAndQuantizedTensorsFailWithTheTensorNamed) {
    struct Row {
        const char* label;
        // Holding the action as a function delays it until the loop's try block, so opening a
        // folder and reading a tensor can share one table.
        std::function<void()> open;
        Code code;
        const char* named;
    };
    const auto folder = fixtures();
    // The lambdas below capture this repository and the folder by reference, so both must stay
    // alive until the loop has run.
    const auto quantized = SafetensorsRepository({SafetensorsFile::open(folder / "quantized.safetensors")});
    // The wrong formats show up in the scales. A row of 16 words holds 64 codes of 8 bits but 128
    // codes of 4 bits, so reading q8 at 4 bits doubles the groups of 64 and the stored scales no
    // longer match. Reading q4 in groups of 32 instead of 64 doubles the groups in the same way.
    const Row rows[] = {
        {"missing shard", [&] { SafetensorsRepository::open(folder / "missing-shard"); }, Code::missingShard, "\"lost\""},
        {"misplaced tensor", [&] { SafetensorsRepository::open(folder / "misplaced-tensor"); }, Code::missingTensor, "\"bf16\""},
        {"shard outside the folder", [&] { SafetensorsRepository::open(folder / "escaping-shard"); }, Code::damagedFile, "\"f32\""},
        {"no model", [&] { SafetensorsRepository::open(folder / "nowhere"); }, Code::missingFile, "model.safetensors"},
        {"absent tensor", [&] { quantized.tensor("nothing"); }, Code::missingTensor, "\"nothing\""},
        {"wrong bits", [&] { quantized.quantized("q8", {4, 64}); }, Code::wrongTensor, "\"q8.scales\""},
        {"wrong group", [&] { quantized.quantized("q4", {4, 32}); }, Code::wrongTensor, "\"q4.scales\""},
        {"codes not U32", [&] { quantized.quantized("q8.scales", {8, 64}); }, Code::missingTensor, "q8.scales.weight"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        try {
            row.open();
            ADD_FAILURE() << "no error";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error.code(), row.code) << error.what();
            EXPECT_NE(std::string(error.what()).find(row.named), std::string::npos) << error.what();
        }
    }
}

// Either section name is accepted, the order of keys does not matter, and extra keys such as
// quant_method do no harm.
TEST(Safetensors, quantizationFormatComesFromEitherConfigSection) {
    using nlohmann::json;
    EXPECT_EQ(QuantizedMatrix::Format::fromConfig(json::parse(R"({"quantization":{"group_size":64,"bits":4}})")),
              (QuantizedMatrix::Format{4, 64}));
    EXPECT_EQ(QuantizedMatrix::Format::fromConfig(
                  json::parse(R"({"quantization_config":{"bits":8,"group_size":64,"quant_method":"minmax"}})")),
              (QuantizedMatrix::Format{8, 64}));
    EXPECT_EQ(QuantizedMatrix::Format::fromConfig(
                  json::parse(R"({"quantization":{"group_size":64,"bits":8,"mode":"affine"}})")),
              (QuantizedMatrix::Format{8, 64}));
    // Every text here is valid JSON, so the refusal has to come from fromConfig: no section at
    // all, an unsupported bit count, a mode other than affine even with plausible numbers, a group
    // size of zero, and bits given as text. The error must be InferenceError; an exception of the
    // JSON library's own escaping from a wrong type would fail the test.
    for (const char* bad :
         {R"({})", R"({"quantization":{"bits":3,"group_size":64}})",
          R"({"quantization":{"group_size":32,"bits":4,"mode":"mxfp4"}})",
          R"({"quantization":{"bits":8,"group_size":0}})", R"({"quantization":{"bits":"8"}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(QuantizedMatrix::Format::fromConfig(json::parse(bad)), InferenceError);
    }
}

} // namespace
} // namespace corvanel
