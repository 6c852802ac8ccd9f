#include "CorvanelKit/Inference/ByteSource.h"
#include "CorvanelKit/Inference/EightBitProducts.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Linear.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <unistd.h>
#include <vector>

namespace corvanel {
namespace {

// Restores the process-wide choices a test changes.
struct EightBitSettings {
    bool enabled = EightBitProducts::enabled();
    EightBitProducts::Kernel kernel = EightBitProducts::kernel();
    ~EightBitSettings() {
        EightBitProducts::setEnabled(enabled);
        EightBitProducts::setKernel(kernel);
    }
};

struct Prepared {
    std::vector<std::byte> bytes;
    std::size_t stride;
    const std::byte* data() const { return bytes.data() + (64 - reinterpret_cast<std::uintptr_t>(bytes.data()) % 64) % 64; }
};

Prepared prepareAll(const std::vector<float>& x, std::int64_t m, std::int64_t cols, std::int64_t group) {
    Prepared p;
    p.stride = EightBitProducts::preparedBytes(cols, group);
    p.bytes.resize(p.stride * std::size_t(m) + 64);
    for (std::int64_t i = 0; i < m; ++i)
        EightBitProducts::prepare(x.data() + i * cols, cols, group, const_cast<std::byte*>(p.data()) + std::size_t(i) * p.stride);
    return p;
}

std::vector<float> multiplied(EightBitProducts::Kernel kernel, const QuantizedMatrix& w, const Prepared& p,
                              std::int64_t m) {
    std::vector<float> out(std::size_t(m * w.rows()), -1.0f);
    EightBitProducts::multiply(kernel, w, 0, w.rows(), m, p.data(), p.stride, out.data(), w.rows());
    return out;
}

// Odd shapes (rows past a panel of eight, input rows past a tile of three, small groups), with a zero input
// row, one whose single huge value takes the whole row's scale, weight rows of all codes 0 and all 255, and
// constant groups (scale 1, codes 0, as some converters store them). Every kernel gives the same bits; each
// result is within the bound the rounding of x allows: half of the row's scale on every value, times each
// group's scale × Σ|q − c| for the centre c (0 or 128) nearer its codes.
TEST(EightBitProducts, KernelsAgreeAndStayWithinTheRoundingOfX) {
    struct Shape {
        std::int64_t rows, cols, inputs, group;
    };
    const Shape shapes[] = {{1, 64, 1, 64}, {29, 320, 10, 64}, {7, 48, 3, 16}, {17, 136, 5, 8}, {40, 256, 12, 128}};
    std::mt19937 rng(7);
    std::normal_distribution<float> normal;
    std::uniform_int_distribution<int> code(0, 255);
    for (const Shape& s : shapes) {
        SCOPED_TRACE("rows " + std::to_string(s.rows) + " cols " + std::to_string(s.cols) + " inputs " +
                     std::to_string(s.inputs));
        const std::int64_t groups = s.cols / s.group;
        std::vector<std::uint8_t> codes(std::size_t(s.rows * s.cols));
        std::vector<float> scales(std::size_t(s.rows * groups)), biases(scales.size());
        for (auto& q : codes)
            q = std::uint8_t(code(rng));
        // The extremes of the codes in one row: all 0 and all 255.
        std::fill_n(codes.begin(), s.cols, std::uint8_t(s.rows > 1 ? 0 : 255));
        if (s.rows > 2)
            std::fill_n(codes.begin() + s.cols, s.cols, std::uint8_t(255));
        for (std::size_t i = 0; i < scales.size(); ++i) {
            scales[i] = 0.01f * (1.0f + std::fabs(normal(rng)));
            biases[i] = -1.28f * scales[i] + 0.01f * normal(rng);
        }
        if (s.rows > 3) { // a constant group: w = 1 × 0 + 0
            std::fill_n(codes.begin() + 3 * s.cols, s.group, std::uint8_t(0));
            scales[std::size_t(3 * groups)] = 1.0f;
            biases[std::size_t(3 * groups)] = 0.0f;
        }
        const QuantizedMatrix w({8, int(s.group)}, s.rows, s.cols, codes, scales, biases);
        std::vector<float> x(std::size_t(s.inputs * s.cols));
        for (auto& v : x)
            v = normal(rng);
        if (s.inputs > 1)
            std::fill_n(x.begin(), s.cols, 0.0f); // a zero row
        if (s.inputs > 2)
            x[std::size_t(2 * s.cols + 5)] = 3.0e4f; // one huge value
        const Prepared p = prepareAll(x, s.inputs, s.cols, s.group);

        const std::vector<float> plain = multiplied(EightBitProducts::Kernel::portable, w, p, s.inputs);
        for (const EightBitProducts::Kernel kernel : EightBitProducts::supportedKernels()) {
            SCOPED_TRACE("kernel " + std::to_string(int(kernel)));
            const std::vector<float> out = multiplied(kernel, w, p, s.inputs);
            EXPECT_EQ(std::memcmp(out.data(), plain.data(), out.size() * sizeof(float)), 0);
        }
        for (std::int64_t i = 0; i < s.inputs; ++i) {
            double largest = 0;
            for (std::int64_t c = 0; c < s.cols; ++c)
                largest = std::max(largest, std::fabs(double(x[std::size_t(i * s.cols + c)])));
            const double xScale = largest / 127;
            for (std::int64_t r = 0; r < s.rows; ++r) {
                double exact = 0, magnitude = 0, codeWeight = 0;
                for (std::int64_t g = 0; g < groups; ++g) {
                    double from0 = 0, from128 = 0;
                    for (std::int64_t c = g * s.group; c < (g + 1) * s.group; ++c) {
                        const double q = codes[std::size_t(r * s.cols + c)];
                        const double weight = double(scales[std::size_t(r * groups + g)]) * q +
                                              double(biases[std::size_t(r * groups + g)]);
                        const double value = x[std::size_t(i * s.cols + c)];
                        exact += weight * value;
                        magnitude += std::fabs(weight * value);
                        from0 += q;
                        from128 += std::fabs(q - 128);
                    }
                    codeWeight += double(scales[std::size_t(r * groups + g)]) * std::min(from0, from128);
                }
                const double got = plain[std::size_t(i * s.rows + r)];
                EXPECT_NEAR(got, exact, 0.5 * xScale * codeWeight + 1e-5 * magnitude + 1e-30)
                    << "input " << i << " row " << r;
                if (i == 0 && s.inputs > 1)
                    EXPECT_EQ(got, 0.0f);
            }
        }
    }
}

// Through Linear: many input rows take the eight-bit products when they are on and agree with the float
// path to the rounding of x; a decoder step (few rows) is the same bits either way.
TEST(EightBitProducts, LinearTakesThemForManyRowsOnly) {
    const EightBitSettings kept;
    ThreadPool pool(3);
    std::mt19937 rng(11);
    std::normal_distribution<float> normal;
    const std::int64_t rows = 200, cols = 384;
    std::vector<float> dense(std::size_t(rows * cols));
    for (auto& v : dense)
        v = 0.05f * normal(rng);
    const QuantizedMatrix w = EightBitProducts::quantize(dense.data(), rows, cols);
    for (const std::int64_t m : {4, 40}) {
        SCOPED_TRACE("input rows " + std::to_string(m));
        Tensor x({m, cols});
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = normal(rng);
        EightBitProducts::setEnabled(false);
        const Tensor reference = Linear::quantizedLinear(pool, x, w);
        EightBitProducts::setEnabled(true);
        const Tensor ours = Linear::quantizedLinear(pool, x, w);
        double error = 0, power = 0;
        for (std::size_t i = 0; i < x.size() / std::size_t(cols) * std::size_t(rows); ++i) {
            error += (double(ours[i]) - reference[i]) * (double(ours[i]) - reference[i]);
            power += double(reference[i]) * reference[i];
        }
        if (m < 9 || EightBitProducts::supportedKernels().size() < 2) {
            EXPECT_EQ(error, 0.0);
        } else {
            EXPECT_GT(error, 0.0);
            EXPECT_LT(error / power, 1e-4);
        }
    }
}

// A product of few weight tiles is cut by input rows as well (parts that are not a multiple of the kernel's
// three among them), and that changes no bit; `after` sees each tile once, with all its rows written.
TEST(EightBitProducts, CutsByInputRowsKeepTheBits) {
    const EightBitSettings settings;
    std::mt19937 rng(5);
    std::normal_distribution<float> normal;
    const auto matrix = [&](std::int64_t rows, std::int64_t cols) {
        std::vector<float> dense(std::size_t(rows * cols));
        for (auto& v : dense)
            v = 0.05f * normal(rng);
        return EightBitProducts::quantize(dense.data(), rows, cols);
    };
    const std::int64_t cols = 256;
    ThreadPool pool(3);
    EightBitProducts::setEnabled(true);
    struct Case {
        std::int64_t longRows, shortRows, inputs; // two weights in one call
    };
    for (const Case c : {Case{200, 72, 150}, Case{72, 40, 97}, Case{130, 130, 100}}) {
        SCOPED_TRACE("rows " + std::to_string(c.longRows) + " and " + std::to_string(c.shortRows) + ", inputs " +
                     std::to_string(c.inputs));
        const QuantizedMatrix a = matrix(c.longRows, cols), b = matrix(c.shortRows, cols);
        Tensor input({c.inputs, cols});
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = normal(rng);
        Tensor outA, outB;
        const QuantizedMatrix* weights[] = {&a, &b};
        Tensor* outputs[] = {&outA, &outB};
        std::mutex seen;
        std::vector<std::pair<std::int64_t, std::int64_t>> tiles;
        bool written = true;
        Linear::quantizedLinears(pool, input, weights, outputs, [&](std::int64_t begin, std::int64_t end) {
            const std::lock_guard<std::mutex> lock(seen);
            tiles.emplace_back(begin, end);
            // Every input row of the tile is there (the outputs were filled with zeros, these are not).
            for (std::int64_t i = 0; i < c.inputs; ++i)
                written = written && outA[std::size_t(i * c.longRows + begin)] != 0.0f;
        });
        EXPECT_TRUE(written);
        std::sort(tiles.begin(), tiles.end());
        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
        for (std::int64_t first = 0; first < c.longRows; first += 128)
            expected.emplace_back(first, std::min(c.longRows, first + 128));
        EXPECT_EQ(tiles, expected);
        std::vector<float> values(input.data(), input.data() + input.size());
        const Prepared all = prepareAll(values, c.inputs, cols, 64);
        for (const auto& [weight, out] : {std::pair{&a, &outA}, std::pair{&b, &outB}}) {
            const std::vector<float> whole = multiplied(EightBitProducts::kernel(), *weight, all, c.inputs);
            EXPECT_EQ(std::memcmp(out->data(), whole.data(), whole.size() * sizeof(float)), 0);
        }
    }
}

// The encoders give back the pages of the float rows their codes replace; read again, they hold what they held.
TEST(EightBitProducts, ReleasedPagesOfAMappedFileReadAsBefore) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("corvanel-release-" + std::to_string(::getpid()) + ".bin");
    std::vector<std::uint8_t> written(5 * 4096 + 123);
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i] = std::uint8_t(i * 7 + 3);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(written.data()),
                                                 std::streamsize(written.size()));
    const auto mapped = ByteSource::map(path);
    const std::span<const std::uint8_t> bytes = mapped->bytes();
    ASSERT_EQ(std::memcmp(bytes.data(), written.data(), written.size()), 0);
    mapped->release(bytes.subspan(100, 3 * 4096));
    mapped->release(bytes);
    EXPECT_EQ(std::memcmp(bytes.data(), written.data(), written.size()), 0);
    std::filesystem::remove(path);
}

TEST(EightBitProducts, QuantizedFloatWeightsKeepTheirGroupsExtremes) {
    const std::vector<float> weights = {-1.0f, 0.5f, 3.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                        2.0f,  2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f};
    const QuantizedMatrix q = EightBitProducts::quantize(weights.data(), 2, 8, 8);
    const Tensor back = q.dequantized();
    EXPECT_EQ(back[0], -1.0f);
    EXPECT_NEAR(back[2], 3.0f, 1e-6);
    EXPECT_NEAR(back[1], 0.5f, 4.0f / 255 / 2 + 1e-6);
    for (std::size_t i = 8; i < 16; ++i) // a constant group is exact
        EXPECT_EQ(back[i], 2.0f);
    EXPECT_THROW(EightBitProducts::quantize(weights.data(), 1, 12, 8), InferenceError);
}

} // namespace
} // namespace corvanel
