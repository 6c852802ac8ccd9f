/*
 * Holds the inference kernels to references computed another way: numpy results read from a
 * safetensors file, plain double-precision loops, the C library's functions, or the same kernel
 * run alone, on another path or with another thread count. For the numpy cases the file's metadata
 * maps a case name to JSON parameters, and KernelCase turns these and the tensors stored under
 * that name into one kernel call. The quantized tests set a matrix's path first, then prepare the
 * input, then multiply, so that the prepared bytes come from the path that reads them. Random data
 * comes from fixed seeds, so a failure repeats.
 */
#include "CorvanelKit/Inference/Activations.h"
#include "CorvanelKit/Inference/BFloat16.h"
#include "CorvanelKit/Inference/Float16.h"
#include "CorvanelKit/Inference/Attention.h"
#include "CorvanelKit/Inference/Convolution.h"
#include "CorvanelKit/Inference/EightBitProducts.h"
#include "CorvanelKit/Tests/Inference/FloatProducts.h"
#include "CorvanelKit/Inference/Lstm.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Linear.h"
#include "CorvanelKit/Inference/Norms.h"
#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "CorvanelKit/Inference/StoredMatrix.h"
#include "CorvanelKit/Inference/VectorMath.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace corvanel {
namespace {

// Normalised mean squared error of `ours` against numpy's float64 result.
double nmse(const Tensor& ours, const Tensor& reference) {
    // The loop runs over the reference's size, so callers compare shapes first: a shorter `ours`
    // would be read past its end and a longer one would have its tail ignored. The result is a
    // ratio of squares, so a bound of 1e-10 means a relative error of about 1e-5 in root mean
    // square.
    double error = 0, power = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const double diff = double(ours[i]) - double(reference[i]);
        error += diff * diff;
        power += double(reference[i]) * reference[i];
    }
    // The floor keeps a reference of zeros from dividing by zero. A squared error of 1e-12 then
    // gives 1e18, so such a case still fails unless the error is practically nothing.
    return error / std::max(power, 1e-30);
}

// One stored case, able to run its kernel on whatever pool it is given. Inputs are fetched by name
// at each run, so a kernel that works in place on one run's tensor is followed by a fresh read on
// the next. The file is held by reference and must outlive the case; the name and the parameters
// are its own.
class KernelCase {
public:
    KernelCase(const SafetensorsFile& file, std::string name, const nlohmann::json& params)
        : file_(file), name_(std::move(name)), params_(params) {}

    Tensor input(const std::string& role) const { return file_.tensor(name_ + "/" + role); }
    bool has(const std::string& role) const { return file_.contains(name_ + "/" + role); }

    // The codes, scales and biases are passed as the file's records together with its source, not
    // as float tensors, so these cases also go through the matrix's own reading of a file. Bits
    // and group size come from the case's parameters.
    QuantizedMatrix quantized() const {
        const QuantizedMatrix::Format format{params_["bits"].get<int>(), params_["group"].get<int>()};
        return QuantizedMatrix::from(name_, file_.info(name_ + "/weight"), file_.info(name_ + "/scales"),
                                     file_.info(name_ + "/biases"), format, file_.source());
    }

    // Ops that build a new tensor return from their own branch. What is left shares the tail,
    // where the kernel changes x in place and x is returned. An op with no branch is reported as a
    // failure and gives x back unchanged, so the run goes on to the next case.
    Tensor run(ThreadPool& pool) const {
        // run is const, so params_ is read through the const operator[] of nlohmann::json, which
        // requires the key to exist. A case must therefore carry every parameter its op reads,
        // even one that has no effect, such as the block size of an attention case without a mask.
        const std::string op = params_["op"];
        if (op == "matmul")
            return Linear::matmul(pool, input("a"), input("b"));
        if (op == "linear") {
            // An absent bias has to reach the kernel as a null pointer. The empty tensor stands in
            // just so that there is something to name in both cases; its address is not passed on.
            const Tensor bias = has("bias") ? input("bias") : Tensor();
            return Linear::linear(pool, input("x"), input("weight"), has("bias") ? &bias : nullptr);
        }
        if (op == "quantizedLinear") {
            const Tensor bias = input("bias");
            return Linear::quantizedLinear(pool, input("x"), quantized(), &bias);
        }
        if (op == "embedding") {
            const auto ids = file_.integers(name_ + "/ids");
            return Linear::embeddingRows(quantized(), ids);
        }
        if (op == "layerNorm") {
            const Tensor weight = has("weight") ? input("weight") : Tensor();
            const Tensor bias = has("bias") ? input("bias") : Tensor();
            // Here the affine flag decides whether pointers are passed, not the presence of the
            // tensors. A case with the flag set must store both weight and bias, or the kernel is
            // handed an empty tensor.
            const bool affine = params_["affine"];
            return Norms::layerNorm(input("x"), affine ? &weight : nullptr, affine ? &bias : nullptr,
                                    params_["eps"].get<float>());
        }
        if (op == "rmsNorm")
            return Norms::rmsNorm(input("x"), input("weight"), params_["eps"].get<float>());
        if (op == "attention") {
            Attention::Mask mask;
            const std::string kind = params_["mask"];
            // A kind other than "causal" or "block" runs without a mask, so a new kind in the
            // fixtures needs a branch here before its cases can agree.
            mask.kind = kind == "causal" ? Attention::Mask::Kind::causal
                      : kind == "block"  ? Attention::Mask::Kind::block
                                         : Attention::Mask::Kind::none;
            mask.blockSize = params_["block"].get<std::int64_t>();
            return Attention::attention(pool, input("q"), input("k"), input("v"), params_["scale"].get<float>(), mask);
        }
        if (op == "conv1d" || op == "conv2d") {
            // The one-dimensional case sets the width fields and leaves the height ones at their
            // defaults. The two-dimensional case leaves dilation at its default, so the numpy
            // cases do not cover a dilated conv2d.
            Convolution::Options options;
            options.groups = params_["groups"];
            const Tensor bias = input("bias");
            if (op == "conv1d") {
                options.strideW = params_["stride"];
                options.padW = params_["pad"];
                options.dilationW = params_["dilation"];
                return Convolution::conv1d(pool, input("x"), input("weight"), &bias, options);
            }
            options.strideH = params_["strideH"];
            options.strideW = params_["strideW"];
            options.padH = params_["padH"];
            options.padW = params_["padW"];
            return Convolution::conv2d(pool, input("x"), input("weight"), &bias, options);
        }
        if (op == "lstm") {
            // The state goes in as the starting hidden and cell values and comes back as the final
            // ones, so it must be read after the call.
            Lstm::State state{input("h"), input("c")};
            const Tensor biasIh = input("biasIh"), biasHh = input("biasHh");
            const Tensor out = Lstm::forward(pool, input("x"), input("weightIh"), input("weightHh"), &biasIh, &biasHh,
                                             state, params_["reverse"]);
            // Output, final hidden state and final cell state are joined end to end in this order,
            // so one comparison covers the three. The stored result must be a flat tensor laid out
            // the same way.
            std::vector<float> all(out.values().begin(), out.values().end());
            all.insert(all.end(), state.hidden.values().begin(), state.hidden.values().end());
            all.insert(all.end(), state.cell.values().begin(), state.cell.values().end());
            // Taken before the vector is moved: the order in which a call's arguments are
            // initialised is not fixed, so all.size() written inside the call could already see an
            // emptied vector.
            const auto count = std::int64_t(all.size());
            return Tensor({count}, std::move(all));
        }
        if (op == "groupNorm") {
            const Tensor weight = input("weight"), bias = input("bias");
            return Norms::groupNorm(input("x"), params_["groups"], &weight, &bias, params_["eps"].get<float>());
        }
        if (op == "batchNorm") {
            const Tensor weight = input("weight"), bias = input("bias");
            return Norms::batchNorm(input("x"), input("mean"), input("variance"), &weight, &bias,
                                    params_["eps"].get<float>());
        }
        Tensor x = input("x");
        if (op == "rope")
            Attention::rope(x, params_["offset"].get<std::int64_t>(), params_["theta"].get<double>());
        else if (op == "softmax")
            Activations::softmax(x);
        else if (op == "gelu")
            Activations::gelu(x);
        else if (op == "silu")
            Activations::silu(x);
        else if (op == "relu")
            Activations::relu(x);
        else if (op == "sigmoid")
            Activations::sigmoid(x);
        else if (op == "tanh")
            Activations::tanh(x);
        else
            ADD_FAILURE() << "no kernel for " << op;
        return x;
    }

private:
    const SafetensorsFile& file_;
    std::string name_;
    nlohmann::json params_;
};

// Both the size and the content are asked of the matrix as it is set now, so the tests call this
// after setPath. It prepares a single input row, and x must hold as many values as the matrix has
// columns.
std::vector<std::byte> preparedInput(const QuantizedMatrix& weight, const float* x) {
    std::vector<std::byte> prepared(weight.preparedBytes());
    weight.prepare(x, prepared.data());
    return prepared;
}

TEST(Kernels, agreeWithNumpyOnEveryCaseAndAnyThreadCount) {
    const test::FloatProducts floatProducts;
    const SafetensorsFile file = SafetensorsFile::open(test::numpyOutput("kernels"));
    ThreadPool one(1), eight(8);
    // An empty or cut-down fixture file would otherwise let the loop below pass with little or
    // nothing compared.
    ASSERT_GT(file.metadata().size(), 40u);
    for (const auto& [name, text] : file.metadata()) {
        SCOPED_TRACE(name);
        const KernelCase kernelCase(file, name, nlohmann::json::parse(text));
        const Tensor expected = file.tensor(name + "/out");
        const Tensor single = kernelCase.run(one);
        // This has to stop the test rather than just record a failure, because nmse and the loop
        // below index by position and rely on equal sizes.
        ASSERT_EQ(single.shape(), expected.shape());
        EXPECT_LT(nmse(single, expected), 1e-10);
        const Tensor parallel = kernelCase.run(eight);
        float largest = 0;
        // Eight threads are held to the one-thread result value by value, not bit for bit: cutting
        // a product elsewhere may change the order of its additions and so the last digits. The
        // bound is absolute, 1e-6 on the largest difference.
        for (std::size_t i = 0; i < single.size(); ++i)
            largest = std::max(largest, std::fabs(single[i] - parallel[i]));
        EXPECT_LE(largest, 1e-6f);
    }
}

// The quantized products go through the kernels the processor's features chose; every other path this
// processor has must agree with numpy as closely, for few input rows and many, and in a few-row product each
// row's result must not depend on the rows it was taken with (threads split the rows at chunk bounds).
TEST(Kernels, quantizedProductAgreesWithNumpyOnEveryPath) {
    const test::FloatProducts floatProducts;
    const SafetensorsFile file = SafetensorsFile::open(test::numpyOutput("kernels"));
    ThreadPool pool(3);
    int checked = 0;
    for (const auto& [name, text] : file.metadata()) {
        const auto params = nlohmann::json::parse(text);
        if (params["op"] != "quantizedLinear")
            continue;
        const KernelCase kernelCase(file, name, params);
        const Tensor x = kernelCase.input("x"), bias = kernelCase.input("bias");
        // Dividing by the last dimension counts the input rows whatever the leading dimensions
        // are: a tensor of 2 × 3 × 64 holds 384 / 64 = 6 rows and counts as few.
        const bool fewRows = x.size() / std::size_t(x.dim(-1)) < 8;
        const Tensor expected = file.tensor(name + "/out");
        QuantizedMatrix weight = kernelCase.quantized();
        // A new matrix must start on the last path listed, so the order of supportedPaths matters:
        // the path to be used by default stands at the end.
        EXPECT_EQ(weight.path(), QuantizedMatrix::supportedPaths().back());
        for (const QuantizedMatrix::Path path : QuantizedMatrix::supportedPaths()) {
            SCOPED_TRACE(name + " path " + std::to_string(int(path)));
            weight.setPath(path);
            EXPECT_LT(nmse(Linear::quantizedLinear(pool, x, weight, &bias), expected), 1e-10);
            ++checked;
            if (!fewRows)
                continue;

            // multiplyRows takes one input row, so x.data() here means the first row of x. The
            // weight's rows are computed in one call and then one by one, and the two must be
            // equal exactly, since where threads cut the rows must not show in the result.
            const std::vector<std::byte> prepared = preparedInput(weight, x.data());
            std::vector<float> together(std::size_t(weight.rows())), alone(together.size());
            weight.multiplyRows(0, weight.rows(), x.data(), prepared.data(), together.data());
            for (std::int64_t r = 0; r < weight.rows(); ++r)
                weight.multiplyRows(r, r + 1, x.data(), prepared.data(), &alone[std::size_t(r)]);
            EXPECT_EQ(together, alone);
        }
    }
    // Counts pairs of case and path. Without it, fixtures that lost their quantized cases would
    // leave the test green with nothing checked.
    EXPECT_GE(checked, 12);
}

// A decoder step of several runs multiplies their rows through one read of the codes: each input's result
// must be bit for bit the one it gets alone, on every path, for every count a few-row product takes and one
// past a pass of the kernel, with groups that end in a half block of eight codes, over row ranges that end
// in a partial tile of rows.
TEST(Kernels, manyInputsGiveEachInputItsOwnProductBitForBit) {
    // A vector of bytes promises no more than the default alignment. A vector of these gives
    // storage that starts on a 64-byte boundary, in which the prepared inputs are laid one after
    // another.
    struct alignas(64) Line {
        std::byte bytes[64];
    };
    // Groups of 24 are one block of 16 codes and a half block of 8; the other sizes are whole
    // blocks. Both code widths appear, and the column count is a multiple of the group size in
    // each row.
    const struct {
        int bits, group;
        std::int64_t cols;
    } rows[] = {{8, 64, 192}, {4, 64, 128}, {8, 24, 72}, {4, 32, 96}};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (const auto& row : rows) {
        const std::int64_t n = 37, groups = row.cols / row.group, inputs = 9;
        // Codes of less than a byte are packed together: 37 rows of 128 columns at 4 bits take 37
        // × 128 × 4 / 8 = 2368 bytes.
        std::vector<std::uint8_t> packed(std::size_t(n * row.cols * row.bits / 8));
        for (auto& byte : packed)
            byte = std::uint8_t(random());
        std::vector<float> scales(std::size_t(n * groups)), biases(scales.size());
        for (std::size_t i = 0; i < scales.size(); ++i) {
            scales[i] = 0.01f * uniform(random);
            biases[i] = 0.1f * uniform(random);
        }
        QuantizedMatrix weight({row.bits, row.group}, n, row.cols, packed, scales, biases);
        std::vector<float> x(std::size_t(inputs * row.cols));
        for (float& value : x)
            value = uniform(random);
        for (const QuantizedMatrix::Path path : QuantizedMatrix::supportedPaths()) {
            SCOPED_TRACE(std::to_string(row.bits) + "-bit, groups of " + std::to_string(row.group) + ", path " +
                         std::to_string(int(path)));
            weight.setPath(path);
            const std::size_t stride = weight.preparedBytes();
            // Rounded up to whole lines so that the last input fits. A stride of 100 bytes would
            // need 900 for nine inputs: (900 + 63) / 64 = 15 lines, or 960 bytes.
            std::vector<Line> prepared((std::size_t(inputs) * stride + sizeof(Line) - 1) / sizeof(Line));
            auto* const bytes = reinterpret_cast<std::byte*>(prepared.data());
            for (std::int64_t i = 0; i < inputs; ++i)
                weight.prepare(x.data() + i * row.cols, bytes + std::size_t(i) * stride);
            // Starting at row 2 or 3 leaves 35 or 34 of the 37 rows, so ranges of odd and even
            // length, from odd and even starts, are all covered.
            for (const std::int64_t first : {2, 3})
                for (std::int64_t count = 1; count <= inputs; ++count) {
                    SCOPED_TRACE(std::to_string(count) + " inputs from row " + std::to_string(first));
                    // NaN is unequal even to itself, so a value the kernel fails to write makes
                    // the comparison below fail instead of passing by chance.
                    std::vector<float> together(std::size_t(count * n), NAN);
                    weight.multiplyRowsOfInputs(first, n, count, x.data(), std::size_t(row.cols), bytes, stride,
                                                together.data(), std::size_t(n));
                    for (std::int64_t i = 0; i < count; ++i) {
                        std::vector<float> alone(std::size_t(n - first));
                        weight.multiplyRows(first, n, x.data() + i * row.cols, bytes + std::size_t(i) * stride,
                                            alone.data());
                        // An input's results start at i × n with row `first` in the first place,
                        // not at its own row number. For first = 2 and input 1, places 37 to 71
                        // hold rows 2 to 36, and the two places after them stay unused.
                        EXPECT_EQ(std::vector<float>(together.begin() + i * n, together.begin() + i * n + (n - first)),
                                  alone)
                            << "input " << i;
                    }
                }
        }
    }
}

// The integer paths hold x to 2^-21 of each group's largest |x|, taking one input row or many: at the edges
// of what their 32-bit sums hold (every code 255 against x at the largest, groups of two blocks), with one
// large value among small ones, a group of zeros, groups that end inside a block, and non-finite x, which
// must give NaN rather than a number.
TEST(Kernels, integerPathsHoldXToItsBoundAtTheEdges) {
    // One weight and input pattern. x is given by column, so a case can place its values by their
    // position within a group; fullCodes sets the codes to 255 in place of random ones.
    struct Row {
        const char* label;
        int group;
        std::int64_t cols;
        bool fullCodes;
        std::function<float(std::int64_t column)> x;
    };
    // In the case with one large value, a group's largest is 1000, so x is held in steps of 1000 /
    // 2^21, about 0.0005. The small values run from -0.002 to 0.004, about a dozen such steps, so
    // an error in the rounding shows clearly there.
    const Row rows[] = {
        {"every code 255, x at its largest", 64, 256, true,
         [](std::int64_t c) { return c % 3 == 0 ? -7.5f : 7.5f; }},
        {"two blocks a group, at the largest", 128, 256, true, [](std::int64_t) { return 3.0e4f; }},
        {"one large value among small", 64, 192, false,
         [](std::int64_t c) { return c % 64 == 5 ? 1.0e3f : 1.0e-3f * float(c % 7) - 0.002f; }},
        {"a group of zeros", 64, 192, false,
         [](std::int64_t c) { return c < 64 ? 0.0f : std::sin(float(c)); }},
        {"groups of 96", 96, 288, false, [](std::int64_t c) { return std::cos(0.3f * float(c)); }},
        {"groups of 24", 24, 72, false, [](std::int64_t c) { return std::sin(0.7f * float(c)) * 40.0f; }},
    };
    std::mt19937 random(5);
    ThreadPool pool(2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::int64_t n = 37, groups = row.cols / row.group;
        std::vector<std::uint8_t> packed(std::size_t(n * row.cols));
        for (auto& code : packed)
            code = row.fullCodes ? 255 : std::uint8_t(random());
        std::vector<float> scales(std::size_t(n * groups)), biases(scales.size());
        for (std::size_t i = 0; i < scales.size(); ++i) {
            // Scales run from 0.004 to 0.008 and must stay positive: the allowance below
            // multiplies by the scale without taking its absolute value, and a negative one would
            // shrink the bound.
            scales[i] = 0.004f + 0.001f * float(i % 5);
            biases[i] = -0.5f + 0.01f * float(i % 9);
        }
        // Copied before `packed` is moved into the matrix, because the reference below needs the
        // codes again.
        const std::vector<std::uint8_t> codes = packed;
        QuantizedMatrix weight({8, row.group}, n, row.cols, std::move(packed), scales, biases);
        std::vector<float> x(std::size_t(row.cols));
        for (std::int64_t c = 0; c < row.cols; ++c)
            x[std::size_t(c)] = row.x(c);
        // The reference in double, and what rounding x to 2^-21 of its group's largest may move it by.
        std::vector<double> expected(static_cast<std::size_t>(n)), allowed(expected.size());
        // For each weight row and group, the largest |x| of the group is found first, since the
        // allowance of its columns depends on it. Expected values and allowances then add up over
        // the columns of the row.
        for (std::int64_t r = 0; r < n; ++r)
            for (std::int64_t g = 0; g < groups; ++g) {
                double largest = 0;
                for (std::int64_t i = 0; i < row.group; ++i)
                    largest = std::max(largest, std::fabs(double(x[std::size_t(g * row.group + i)])));
                const std::size_t at = std::size_t(r * groups + g);
                for (std::int64_t i = 0; i < row.group; ++i) {
                    const std::size_t c = std::size_t(g * row.group + i);
                    const double code = codes[std::size_t(r * row.cols) + c];
                    const double w = double(scales[at]) * code + double(biases[at]);
                    expected[std::size_t(r)] += w * x[c];
                    // The first part allows each column 2^-20 of the group's largest, twice the
                    // rounding step named above; the second allows for float arithmetic, including
                    // the bias part. With scale 0.004, code 255 and largest 7.5 the first part is
                    // 7.65 × 2^-20, about 7.3e-6.
                    allowed[std::size_t(r)] +=
                        double(scales[at]) * code * largest * 0x1p-20 + 1e-6 * std::fabs(w * x[c]);
                }
            }
        for (const QuantizedMatrix::Path path : QuantizedMatrix::supportedPaths()) {
            // The bound belongs to the integer paths. Where the processor has neither of them,
            // this loop compares nothing.
            if (path != QuantizedMatrix::Path::integerAvx2 && path != QuantizedMatrix::Path::integerAvx512)
                continue;
            SCOPED_TRACE("path " + std::to_string(int(path)));
            weight.setPath(path);
            std::vector<float> out(expected.size());
            // The prepared bytes are a temporary that lives until the end of this full expression,
            // so the pointer holds for the whole call. Keeping it in a variable without keeping
            // the vector would leave it dangling.
            weight.multiplyRows(0, n, x.data(), preparedInput(weight, x.data()).data(), out.data());
            for (std::int64_t r = 0; r < n; ++r)
                ASSERT_LE(std::fabs(out[std::size_t(r)] - expected[std::size_t(r)]), allowed[std::size_t(r)])
                    << "row " << r << ": " << out[std::size_t(r)] << " against " << expected[std::size_t(r)];

            for (const float bad :
                 {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
                std::vector<float> spoiled = x;
                // The last column lies at the end of the last group. With groups of 24 that is
                // inside the half block, so the leftover codes must notice a non-finite value as
                // well as the full blocks do.
                spoiled[std::size_t(row.cols - 1)] = bad;
                weight.multiplyRows(0, 1, spoiled.data(), preparedInput(weight, spoiled.data()).data(),
                                    out.data());
                EXPECT_TRUE(std::isnan(out[0])) << bad << " gave " << out[0];
            }
            if (!weight.multipliesManyRows())
                continue;
            // The many-row kernel to the same bound, on rows taken in pairs and the odd one out, with one
            // row spoiled: it alone gives NaN.
            constexpr std::int64_t inputs = 9, spoiled = 4;
            // Nine equal rows make four pairs and one left over. With pairs taken from the start,
            // row 4 shares one with row 5, so row 5 must keep its numbers beside a spoiled
            // partner.
            Tensor many({inputs, row.cols});
            for (std::int64_t i = 0; i < inputs; ++i)
                std::copy(x.begin(), x.end(), many.data() + i * row.cols);
            many[std::size_t(spoiled * row.cols + row.cols - 1)] = std::numeric_limits<float>::infinity();
            const Tensor product = Linear::quantizedLinear(pool, many, weight);
            for (std::int64_t i = 0; i < inputs; ++i)
                for (std::int64_t r = 0; r < n; ++r) {
                    const float value = product[std::size_t(i * n + r)];
                    if (i == spoiled)
                        ASSERT_TRUE(std::isnan(value)) << "row " << r << " gave " << value;
                    else
                        ASSERT_LE(std::fabs(value - expected[std::size_t(r)]), allowed[std::size_t(r)])
                            << "input " << i << ", row " << r << ": " << value << " against "
                            << expected[std::size_t(r)];
                }
        }
    }
}

// Products of one input taken in one call, weights of other lengths and codes among them, give each product's
// own values bit for bit, on the few-row kernel and on the many-row one or the widened tiles; `after` sees
// every chunk of rows once, already written. A product of as many rows taken inline from `after` prepares its
// own input, over the thread's or beside the calling thread's, and neither product's values change.
TEST(Kernels, productsTakenTogetherEqualEachTakenAlone) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // Draws from the shared generator, so the order in which matrices are made decides their
    // content. The scale and bias counts are one per group: 135 rows of 96 columns in groups of 32
    // need 135 × 3 = 405 of each.
    const auto matrix = [&](int bits, int group, std::int64_t rows, std::int64_t cols) {
        std::vector<std::uint8_t> packed(std::size_t(rows * cols * bits / 8));
        for (auto& byte : packed)
            byte = std::uint8_t(random());
        std::vector<float> scales(std::size_t(rows * cols / group)), biases(scales.size());
        for (std::size_t i = 0; i < scales.size(); ++i) {
            scales[i] = 0.01f * value(random);
            biases[i] = value(random);
        }
        return QuantizedMatrix({bits, group}, rows, cols, std::move(packed), std::move(scales), std::move(biases));
    };
    // The three share 96 columns because they take the same input. Their lengths of 135, 64 and
    // 200 rows differ so that some chunks of rows exist in one weight and not in another, and the
    // last has a single group per row.
    const QuantizedMatrix a = matrix(8, 32, 135, 96), b = matrix(4, 32, 64, 96), c = matrix(8, 96, 200, 96);
    const QuantizedMatrix* weights[] = {&a, &b, &c};
    ThreadPool pool(3);
    for (const std::int64_t inputs : {1, 3, 9}) {
        SCOPED_TRACE(std::to_string(inputs) + " input rows");
        Tensor x({inputs, 96});
        for (float& v : x.values())
            v = value(random);
        Tensor alone[3], together[3];
        // Computed before the joint call because the callback compares against these values while
        // that call is still running.
        for (int w = 0; w < 3; ++w)
            alone[w] = Linear::quantizedLinear(pool, x, *weights[w]);
        Tensor other({inputs, 96});
        for (float& v : other.values())
            v = value(random);
        const Tensor otherAlone = Linear::quantizedLinear(pool, other, a);
        Tensor* outputs[] = {&together[0], &together[1], &together[2]};
        // The longest weight has 200 rows, so one counter per row covers the others too. Counters
        // are atomic because the callback runs on the pool's threads at the same time.
        std::vector<std::atomic<int>> seen(200);
        std::atomic<int> unwritten{0}, nestedWrong{0};
        Linear::quantizedLinears(pool, x, weights, outputs, [&](std::int64_t begin, std::int64_t end) {
            const Tensor nested = Linear::quantizedLinear(pool, other, a);
            // Mismatches are counted here and judged after the call. The comparison is of bytes,
            // so it also tells 0 from -0, which == would take as equal.
            nestedWrong += std::memcmp(nested.data(), otherAlone.data(), otherAlone.size() * sizeof(float)) != 0;
            for (std::int64_t row = begin; row < end; ++row) {
                ++seen[std::size_t(row)];
                for (int w = 0; w < 3; ++w)
                    for (std::int64_t i = 0; row < weights[w]->rows() && i < inputs; ++i) {
                        const std::size_t at = std::size_t(i * weights[w]->rows() + row);
                        unwritten += std::memcmp(&together[w][at], &alone[w][at], sizeof(float)) != 0;
                    }
            }
        });
        EXPECT_EQ(unwritten.load(), 0);
        EXPECT_EQ(nestedWrong.load(), 0);
        // A count of 0 would mean a chunk the callback was not told about, and 2 or more a chunk
        // reported again; either would break a caller that does its follow-up work there.
        for (std::size_t row = 0; row < seen.size(); ++row)
            ASSERT_EQ(seen[row].load(), 1) << "row " << row;
        for (int w = 0; w < 3; ++w) {
            ASSERT_EQ(together[w].shape(), alone[w].shape());
            EXPECT_EQ(std::memcmp(together[w].data(), alone[w].data(), alone[w].size() * sizeof(float)), 0);
        }
    }
    {
        // Ten tiles for three threads: the calling thread's nested products come while the others still read
        // the input it prepared.
        SCOPED_TRACE("nested products of many rows");
        // 1280 rows in ten tiles are 128 rows each, more tiles than threads. Nine input rows are
        // the same count as the largest case above.
        const QuantizedMatrix tall = matrix(8, 32, 1280, 96);
        Tensor x({9, 96}), other({9, 96});
        for (float& v : x.values())
            v = value(random);
        for (float& v : other.values())
            v = value(random);
        const Tensor alone = Linear::quantizedLinear(pool, x, tall),
                     otherAlone = Linear::quantizedLinear(pool, other, tall);
        Tensor together;
        const QuantizedMatrix* just[] = {&tall};
        Tensor* into[] = {&together};
        std::atomic<int> nestedWrong{0};
        Linear::quantizedLinears(pool, x, just, into, [&](std::int64_t, std::int64_t) {
            const Tensor nested = Linear::quantizedLinear(pool, other, tall);
            nestedWrong +=
                std::memcmp(nested.data(), otherAlone.data(), otherAlone.size() * sizeof(float)) != 0;
        });
        EXPECT_EQ(std::memcmp(together.data(), alone.data(), alone.size() * sizeof(float)), 0);
        EXPECT_EQ(nestedWrong.load(), 0);
    }
    const QuantizedMatrix narrow = matrix(8, 32, 8, 64);
    const QuantizedMatrix* mixed[] = {&a, &narrow};
    Tensor one, two;
    Tensor* pair[] = {&one, &two};
    // Weights taken together must fit the same input, and here the second has 64 columns against
    // 96 values. The next call gives two weights and room for one output, which must also be
    // refused.
    EXPECT_THROW(Linear::quantizedLinears(pool, Tensor({1, 96}), mixed, pair), InferenceError);
    EXPECT_THROW(Linear::quantizedLinears(pool, Tensor({1, 96}), std::span(weights, 2), std::span(pair, 1)),
                 InferenceError);
}

TEST(Kernels, refuseShapesThatDoNotFit) {
    ThreadPool pool(2);
    // Chosen to clash: a has 3 columns where b has 4 rows, w takes 4 inputs per row, and v4 scales
    // rows of 4 rather than 3.
    const Tensor a({2, 3}), b({4, 5}), w({5, 4}), v4({4});
    // Passes just when the call throws an InferenceError with the invalidArgument code. No error,
    // or another code, is recorded as a failure and the remaining calls still run; an exception of
    // another type escapes and ends the test.
    const auto expectInvalid = [](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error.code(), InferenceError::Code::invalidArgument) << error.what();
        }
    };
    expectInvalid([&] { Linear::matmul(pool, a, b); });
    expectInvalid([&] { Linear::linear(pool, a, w); });
    expectInvalid([&] { Norms::layerNorm(a, &v4, nullptr, 1e-5f); });
    expectInvalid([&] { Norms::rmsNorm(a, v4, 1e-6f); });
    // Three query heads cannot share two key/value heads.
    expectInvalid([&] { Attention::attention(pool, Tensor({1, 3, 1, 4}), Tensor({1, 2, 2, 4}), Tensor({1, 2, 2, 4}), 1); });
    // A causal mask over three queries needs keys for the same positions, and here there are two.
    // The call after it has matching lengths but a block size of zero, which gives no blocks to
    // mask by.
    expectInvalid([&] { Attention::attention(pool, Tensor({1, 1, 3, 4}), Tensor({1, 1, 2, 4}), Tensor({1, 1, 2, 4}), 1,
                                             {Attention::Mask::Kind::causal, 0}); });
    expectInvalid([&] { Attention::attention(pool, Tensor({1, 1, 3, 4}), Tensor({1, 1, 3, 4}), Tensor({1, 1, 3, 4}), 1,
                                             {Attention::Mask::Kind::block, 0}); });
    // Rotation works on pairs of values, so a last dimension of 3 leaves one without a partner.
    Tensor odd({1, 2, 3});
    expectInvalid([&] { Attention::rope(odd, 0, 1e4); });
    const Attention::Rotation rotation = Attention::Rotation::at(5, 2, 4, 1e4);
    float row[4] = {};
    expectInvalid([&] { Attention::rope(row, 1, rotation, 2); });
    Convolution::Options grouped;
    grouped.groups = 2;
    // Three input channels cannot be split into two groups. The next calls clash in the same way:
    // a weight of 3 input channels on an input of 2, and 6 channels in 4 groups.
    expectInvalid([&] { Convolution::conv1d(pool, Tensor({1, 3, 8}), Tensor({2, 1, 3}), nullptr, grouped); });
    expectInvalid([&] { Convolution::conv2d(pool, Tensor({1, 2, 4, 4}), Tensor({2, 3, 3, 3}), nullptr, {}); });
    expectInvalid([&] { Norms::groupNorm(Tensor({1, 6, 2}), 4, nullptr, nullptr, 1e-5f); });
    Lstm::State state = Lstm::zeroState(3);
    // The hidden size of 3 makes 4 × 3 = 12 weight rows for the gates, so those rows fit. What
    // does not is the input width: x has 4 values a step and the weight takes 5.
    expectInvalid([&] { Lstm::forward(pool, Tensor({2, 4}), Tensor({12, 5}), Tensor({12, 3}), nullptr, nullptr, state, false); });
    // Two rows of eight one-byte codes, with one group and so one scale and bias per row. Valid
    // ids are 0 and 1, so 2 is the first one past the end.
    const QuantizedMatrix table(QuantizedMatrix::Format{8, 8}, 2, 8, std::vector<std::uint8_t>(16), {1, 1}, {0, 0});
    const std::int64_t outside[] = {2};
    expectInvalid([&] { Linear::embeddingRows(table, outside); });
}

// Products too small to give every thread a block of whole rows or columns are cut along both sides: each
// block must land where it belongs, inside rows longer than the product (a leading dimension past its width),
// and a linear layer's bias must reach every block once.
TEST(Kernels, gemmCutAlongBothSidesGivesThePlainProduct) {
    // A is m × k and the product m × n. B is k × n, or n × k when transposed, and that decides
    // which of its sides the leading dimension must cover.
    struct Shape {
        std::int64_t m, n, k;
        bool transposeB;
    };
    const Shape shapes[] = {
        {300, 200, 24, false}, // taller than wide: 64-row blocks, then the columns cut too
        {480, 208, 20, false}, // a convolution's last layer: two column blocks, then the rows cut
        {130, 896, 16, true},  // a projection 896 wide
        {5, 7, 3, true},       // one block
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    ThreadPool pool(3);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.m) + " × " + std::to_string(shape.n) + " × " + std::to_string(shape.k));
        // The paddings differ for each matrix so that one stride used in place of another shows.
        // For 300 × 200 × 24 the strides are 27, 205 and 202.
        const std::int64_t lda = shape.k + 3, ldb = (shape.transposeB ? shape.k : shape.n) + 5, ldc = shape.n + 2;
        std::vector<float> a(std::size_t(shape.m * lda)), b(std::size_t((shape.transposeB ? shape.n : shape.k) * ldb));
        for (float& v : a)
            v = value(random);
        for (float& v : b)
            v = value(random);
        // The 7s serve twice. The spare columns at the end of a row must still hold 7 afterwards,
        // and a product added onto C instead of written over it would come out 7 too large.
        std::vector<float> c(std::size_t(shape.m * ldc), 7.0f);
        Linear::gemm(pool, shape.m, shape.n, shape.k, a.data(), lda, b.data(), ldb, shape.transposeB, c.data(), ldc);
        double worst = 0;
        for (std::int64_t i = 0; i < shape.m; ++i) {
            for (std::int64_t j = 0; j < shape.n; ++j) {
                // Summed in double straight from the definition, as the reference. The transposed
                // B is read along its row j, the plain one down its column j.
                double expected = 0;
                for (std::int64_t p = 0; p < shape.k; ++p)
                    expected += double(a[std::size_t(i * lda + p)]) *
                                b[std::size_t(shape.transposeB ? j * ldb + p : p * ldb + j)];
                worst = std::max(worst, std::fabs(c[std::size_t(i * ldc + j)] - expected));
            }
            for (std::int64_t j = shape.n; j < ldc; ++j)
                ASSERT_EQ(c[std::size_t(i * ldc + j)], 7.0f) << "row " << i << " written past its width";
        }
        // An absolute bound is enough here: values lie within -1 and 1 and k is at most 24, so no
        // element exceeds 24 in size.
        EXPECT_LT(worst, 1e-4);
    }

    // The same sizes as the 896-wide projection above, so the bias is tried on a product known to
    // be cut. A linear weight is stored as outputs × inputs, which is the transposed form.
    Tensor x({130, 16}), weight({896, 16}), bias({896});
    for (Tensor* t : {&x, &weight, &bias})
        for (float& v : t->values())
            v = value(random);
    const Tensor plain = Linear::linear(pool, x, weight);
    const Tensor biased = Linear::linear(pool, x, weight, &bias);
    for (std::int64_t i = 0; i < 130; ++i)
        for (std::int64_t j = 0; j < 896; ++j) {
            const std::size_t at = std::size_t(i * 896 + j);
            // Exact equality works because both sides are the same product followed by one float
            // addition. A block that missed the bias, or took it twice, would be off by the bias
            // itself.
            ASSERT_EQ(biased[at], plain[at] + bias[std::size_t(j)]) << "row " << i << " column " << j;
        }
}

// The vector exponential is compiled under fast arithmetic's flags: it must still give the C library's values
// to within a few units in the last place, keep results below the smallest normal float (no flush to zero),
// take minus infinity to zero, and cover a count that is no multiple of the vector width.
TEST(Kernels, vectorExpGivesTheLibrarysValues) {
    std::vector<float> values;
    // From -104, where the true value is below half of the smallest denormal float, up to just
    // under 88.72, where a float overflows. Both ends therefore stay within what a float result
    // can give.
    for (float x = -104.0f; x < 88.7f; x += 0.0137f)
        values.push_back(x);
    values.push_back(0.0f);
    values.push_back(-INFINITY);
    std::vector<float> exps = values;
    VectorMath::exp(exps.data(), exps.size());
    // The two special values were added last so that they can be found by position. Minus infinity
    // must give exactly 0, and the loop below leaves it out; exp(0) must be exactly 1.
    ASSERT_EQ(exps.back(), 0.0f);
    ASSERT_EQ(exps[exps.size() - 2], 1.0f);
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        const double expected = std::exp(double(values[i]));
        // For normal results the unit grows with the value: around 1 it is 1.2e-7, so four units
        // allow 4.8e-7. Below 1.2e-38 a relative unit would become smaller than the gap between
        // neighbouring floats and ask for more than a float can hold.
        const double unit = expected < 1.2e-38 ? 1.4e-45 : expected * 1.2e-7; // a denormal's unit is fixed
        ASSERT_LE(std::fabs(exps[i] - expected), 4 * unit) << "exp(" << values[i] << ")";
    }
}

// GELU through the vector erf, under the same flags: the scalar double-precision form's value to within a unit in
// the last place of the float, far into both tails, for a count that is no multiple of the vector width.
TEST(Kernels, vectorGeluGivesTheScalarFormsValues) {
    std::vector<float> values;
    for (float x = -12.0f; x < 12.0f; x += 0.00731f)
        values.push_back(x);
    std::vector<float> gelus = values;
    VectorMath::gelu(gelus.data(), gelus.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        // The definition x × Φ(x), with the normal distribution written through erf. On the far
        // left 1 + erf nearly cancels: doubles just under 1 stand 1.1e-16 apart, so at -12 the
        // reference itself can be off by 6 × 1.1e-16, about 7e-16. The 1e-15 added to the bound
        // covers that.
        const double expected = 0.5 * v * (1.0 + std::erf(v / std::sqrt(2.0)));
        const double unit = std::max(std::fabs(expected) * 1.2e-7, 1.4e-45);
        ASSERT_LE(std::fabs(gelus[i] - expected), unit + 1e-15) << "gelu(" << values[i] << ")";
    }
}

// A weight read where its file keeps it, in any float type and stacked from parts of several types, gives
// what the same weight widened once gives, whatever the threads: bit for bit where the product is cut as
// the float32 one is, and within rounding where that cut would widen the whole weight in every block.
TEST(Kernels, storedWeightsGiveTheProductOfTheirWidenedValues) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // One part of `rows` × `cols` in the stored type, its bytes one byte past an aligned start when `odd`.
    const auto part = [&](SafetensorsFile::DType type, std::int64_t rows, std::int64_t cols, bool odd) {
        // One byte more than the values need is allocated in both cases, so that an odd start can
        // shift them by one without running past the end.
        const std::size_t width = type == SafetensorsFile::DType::f32 ? 4 : 2, count = std::size_t(rows * cols);
        std::vector<std::uint8_t> bytes(count * width + 1);
        for (std::size_t i = 0; i < count; ++i) {
            const float v = value(random);
            std::uint8_t* at = bytes.data() + (odd ? 1 : 0) + i * width;
            if (type == SafetensorsFile::DType::f32) {
                // Values are copied in with memcpy because an odd start puts them at addresses
                // where a float or 16-bit integer may not be stored directly.
                std::memcpy(at, &v, 4);
                continue;
            }
            const std::uint16_t bits =
                type == SafetensorsFile::DType::f16 ? Float16::fromFloat(v) : BFloat16::fromFloat(v);
            std::memcpy(at, &bits, 2);
        }
        auto source = ByteSource::memory(std::move(bytes), "weights");
        // The span is taken from the source after the bytes were moved into it, since the local
        // vector no longer holds them. The source goes along with the record because the span
        // points into its memory.
        const SafetensorsFile::TensorInfo info{"w", type, {rows, cols}, source->bytes().subspan(odd ? 1 : 0, count * width)};
        return StoredMatrix::from("w", info, source);
    };
    using D = SafetensorsFile::DType;
    // m is the number of input rows and k the width shared by x and the weight parts. `exact` asks
    // for equal bits; without it the results need to agree within rounding.
    struct Case {
        const char* name;
        std::int64_t m, k;
        std::vector<std::pair<D, std::int64_t>> parts; // type and rows, top to bottom
        bool odd;
        bool exact = true;
    };
    // In the stacked case the parts change at weight rows 50 and 140 of 173, so a tile can hold
    // rows of two types. The last case's 300 weight rows in tiles of 128 leave a short one of 44.
    const Case cases[] = {
        {"float16, three tiles, rows cut in three", 200, 96, {{D::f16, 300}}, false},
        {"bfloat16 under float32 under float16, parts across tiles", 70, 1030, {{D::bf16, 50}, {D::f32, 90}, {D::f16, 33}}, false},
        {"float32 in place", 40, 64, {{D::f32, 130}}, false},
        {"float32 off its alignment", 40, 64, {{D::f32, 130}}, true},
        {"one input row", 1, 48, {{D::f16, 20}, {D::bf16, 20}}, false},
        {"taller than wide, cut into tiles of 128 weight rows", 600, 40, {{D::f16, 300}}, false, false},
    };
    for (const std::size_t threads : {std::size_t(1), std::size_t(3)}) {
        ThreadPool pool(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            std::vector<StoredMatrix> parts;
            for (const auto& [type, rows] : c.parts)
                parts.push_back(part(type, rows, c.k, c.odd));
            const StoredMatrix weight = parts.size() == 1 ? parts.front() : StoredMatrix::stacked(parts);
            // Widening the stored weight once to float32 gives the reference: the same x and bias
            // then go through the ordinary linear layer, so a difference comes from how the stored
            // form is read or cut.
            const Tensor widened = weight.widened();
            ASSERT_EQ(widened.dim(0), weight.rows());
            Tensor x({c.m, c.k}), bias({weight.rows()});
            for (Tensor* t : {&x, &bias})
                for (float& v : t->values())
                    v = value(random);
            const Tensor expected = Linear::linear(pool, x, widened, &bias);
            const Tensor got = Linear::linear(pool, x, weight, &bias);
            ASSERT_EQ(got.shape(), expected.shape());
            if (c.exact)
                for (std::size_t i = 0; i < got.size(); ++i)
                    ASSERT_EQ(got[i], expected[i]) << "value " << i;
            else
                EXPECT_LT(nmse(got, expected), 1e-12);
        }
    }
    // The widened values are the stored ones: a half 1.5 and a brain float -2 in one stack.
    const std::uint16_t half = Float16::fromFloat(1.5f), brain = BFloat16::fromFloat(-2.0f);
    // Bytes are given low first. The half 1.5 is 0x3E00 and the brain float -2 is 0xC000, so
    // reading a part with its neighbour's type would show at once: 0x3E00 as a brain float is
    // 0.125.
    auto source = ByteSource::memory({std::uint8_t(half), std::uint8_t(half >> 8), std::uint8_t(brain), std::uint8_t(brain >> 8)}, "two");
    const StoredMatrix two = StoredMatrix::stacked(
        {StoredMatrix::from("a", {"a", D::f16, {1, 1}, source->bytes().subspan(0, 2)}, source),
         StoredMatrix::from("b", {"b", D::bf16, {1, 1}, source->bytes().subspan(2, 2)}, source)});
    EXPECT_EQ(two.widened().values()[0], 1.5f);
    EXPECT_EQ(two.widened().values()[1], -2.0f);
    // The four bytes fit the shape here and in the next call, so it is the integer type and then
    // the missing second dimension that must be refused. The last call stacks a part of two
    // columns under one of a single column.
    EXPECT_THROW(StoredMatrix::from("i", {"i", D::i32, {1, 1}, source->bytes()}, source), InferenceError);
    EXPECT_THROW(StoredMatrix::from("r", {"r", D::f16, {2}, source->bytes()}, source), InferenceError);
    EXPECT_THROW(StoredMatrix::stacked({two, StoredMatrix(Tensor({1, 2}))}), InferenceError);
}

TEST(Kernels, gemmRefusesLeadingDimensionsShorterThanARow) {
    ThreadPool pool(2);
    // A [2, 3], B [3, 4] (or [4, 3] transposed), C [2, 4], each with one spare column.
    std::vector<float> a(2 * 4, 1.0f), b(4 * 5, 1.0f), c(2 * 5, -1.0f);
    struct Row {
        const char* name;
        std::int64_t lda, ldb, ldc;
        bool transposeB;
        bool valid;
    };
    // The strides 3, 3, 4 appear twice: they are valid for a transposed B, whose rows hold k = 3
    // values, and too short for a plain one, whose rows hold n = 4.
    const Row rows[] = {
        {"exact", 3, 4, 4, false, true},
        {"padded", 4, 5, 5, false, true},
        {"transposed", 3, 3, 4, true, true},
        {"short ldb", 3, 3, 4, false, false},
        {"short transposed ldb", 3, 2, 4, true, false},
        {"zero ldb", 3, 0, 4, false, false},
        {"short lda", 2, 4, 4, false, false},
        {"short ldc", 3, 4, 3, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set back for each row, so that a product left by an earlier valid row can neither pass
        // for a new result nor hide a write made before a refusal.
        std::fill(c.begin(), c.end(), -1.0f);
        try {
            Linear::gemm(pool, 2, 4, 3, a.data(), row.lda, b.data(), row.ldb, row.transposeB, c.data(), row.ldc);
            // Reached when gemm returned without throwing, so it fails for the rows marked
            // invalid. The catch below is the mirror of it and fails for the valid ones.
            EXPECT_TRUE(row.valid) << "no error";
            for (std::int64_t i = 0; i < 2; ++i)
                for (std::int64_t j = 0; j < 4; ++j)
                    EXPECT_EQ(c[std::size_t(i * row.ldc + j)], 3.0f);
        } catch (const InferenceError& error) {
            EXPECT_FALSE(row.valid) << error.what();
            EXPECT_EQ(error.code(), InferenceError::Code::invalidArgument);
            EXPECT_EQ(c[0], -1.0f) << "C was written before the check";
        }
    }
}

} // namespace
} // namespace corvanel
