#include "CorvanelKit/Inference/Convolution.h"

#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Linear.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace corvanel {

namespace {

[[noreturn]] void invalidConvolution(const std::string& what) { throw InferenceError(InferenceError::Code::invalidArgument, what); }

// The output columns [first, last) whose input column `ox * stride + offset` lies inside a row of `width`,
// and the input column of the first: outside them an output sees only padding.
struct ValidRun {
    std::int64_t first = 0, last = 0, firstInput = 0;
};
ValidRun validRun(std::int64_t width, std::int64_t outputs, std::int64_t stride, std::int64_t offset) {
    ValidRun run;
    run.first = offset >= 0 ? 0 : (-offset + stride - 1) / stride;
    run.last = width - 1 - offset < 0 ? 0 : std::min(outputs, (width - 1 - offset) / stride + 1);
    run.first = std::min(run.first, outputs);
    run.last = std::max(run.last, run.first);
    run.firstInput = run.first * stride + offset;
    return run;
}

// Kept apart so that the compiler knows the two rows do not overlap and can add them in vector steps.
void addScaled(float* __restrict out, const float* __restrict in, std::int64_t count, float scale) {
    for (std::int64_t index = 0; index < count; ++index)
        out[index] += scale * in[index];
}


// What a convolution reads: the input [N, Cin, H, W] and the weight [Cout, Cin/groups, kH, kW], wherever they lie.
struct Operands {
    const float* x;
    std::int64_t n, cin, h, w;
    const float* weight;
    std::int64_t cout, cinGroup, kh, kw;
};

void check(const Operands& a, const Tensor* bias, const Convolution::Options& o, const char* op,
           const Tensor::Shape& xShape, const Tensor::Shape& weightShape) {
    if (o.groups <= 0 || a.cin % o.groups != 0 || a.cout % o.groups != 0 || a.cinGroup != a.cin / o.groups)
        invalidConvolution(std::string("[") + op + "] weight " + Tensor::describe(weightShape) + " does not fit input " +
                Tensor::describe(xShape) + " in " + std::to_string(o.groups) + " groups");
    if (o.strideH <= 0 || o.strideW <= 0 || o.dilationH <= 0 || o.dilationW <= 0 || o.padH < 0 || o.padW < 0)
        invalidConvolution(std::string("[") + op + "] strides and dilations must be positive and paddings not negative");
    if (bias && bias->size() != std::size_t(a.cout))
        invalidConvolution(std::string("[") + op + "] bias has shape " + Tensor::describe(bias->shape()) + ", expected [" +
                std::to_string(a.cout) + "]");
}

// The output [N, Cout, hout, wout] at `y`: every value is written, whatever it held before.
void convolve(ThreadPool& pool, const Operands& a, const Tensor* bias, const Convolution::Options& o,
              std::int64_t hout, std::int64_t wout, float* y) {
    const std::int64_t n = a.n, cin = a.cin, h = a.h, w = a.w;
    const std::int64_t cout = a.cout, cinGroup = a.cinGroup, kh = a.kh, kw = a.kw;
    const std::int64_t positions = hout * wout;
    if (positions == 0 || n == 0 || cout == 0)
        return;
    const std::int64_t coutGroup = cout / o.groups;
    const std::int64_t patch = cinGroup * kh * kw;
    if (coutGroup == 1 && (o.groups > 1 || cinGroup == 1)) {
        // Each output channel sees only its own few input channels (one, when depthwise). Columns for it would
        // be as large as the sums they feed, and a product with one row cannot use the matrix kernels, so it is
        // summed directly.
        pool.parallelFor(std::size_t(n * cout), 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t index = begin; index < end; ++index) {
                const std::int64_t b = std::int64_t(index) / cout, c = std::int64_t(index) % cout;
                float* out = y + index * std::size_t(positions);
                std::fill_n(out, positions, 0.0f);
                for (std::int64_t k = 0; k < cinGroup; ++k) {
                    const float* plane = a.x + std::size_t((b * cin + c * cinGroup + k) * h * w);
                    const float* kernel = a.weight + std::size_t((c * cinGroup + k) * kh * kw);
                    for (std::int64_t i = 0; i < kh; ++i)
                        for (std::int64_t j = 0; j < kw; ++j) {
                            const float tap = kernel[i * kw + j];
                            const ValidRun run = validRun(w, wout, o.strideW, j * o.dilationW - o.padW);
                            for (std::int64_t oy = 0; oy < hout; ++oy) {
                                const std::int64_t iy = oy * o.strideH - o.padH + i * o.dilationH;
                                if (iy < 0 || iy >= h)
                                    continue;
                                const float* in = plane + iy * w + run.firstInput;
                                float* row = out + oy * wout + run.first;
                                if (o.strideW == 1)
                                    addScaled(row, in, run.last - run.first, tap);
                                else
                                    for (std::int64_t ox = run.first; ox < run.last; ++ox, in += o.strideW)
                                        *row++ += tap * *in;
                            }
                        }
                }
            }
        });
    } else {
        // A 1×1 convolution that moves by one and pads nothing has each input plane as its own column row.
        const bool direct = kh == 1 && kw == 1 && o.strideH == 1 && o.strideW == 1 && o.padH == 0 && o.padW == 0;
        // Every element is written below, so the columns start uninitialised.
        const std::unique_ptr<float[]> columns(direct ? nullptr : new float[std::size_t(patch * positions)]);
        for (std::int64_t b = 0; b < n; ++b)
            for (std::int64_t g = 0; g < o.groups; ++g) {
                const float* group = a.x + std::size_t((b * cin + g * cinGroup) * h * w);
                if (!direct)
                    // Columns [patch, positions]: row (c, i, j) holds the input each output position sees there.
                    pool.parallelFor(std::size_t(patch), 8, [&](std::size_t begin, std::size_t end) {
                        for (std::size_t row = begin; row < end; ++row) {
                            const std::int64_t j = std::int64_t(row) % kw;
                            const std::int64_t i = (std::int64_t(row) / kw) % kh;
                            const std::int64_t c = std::int64_t(row) / (kw * kh);
                            const float* plane = group + std::size_t(c * h * w);
                            float* out = columns.get() + row * std::size_t(positions);
                            const ValidRun run = validRun(w, wout, o.strideW, j * o.dilationW - o.padW);
                            for (std::int64_t oy = 0; oy < hout; ++oy) {
                                const std::int64_t iy = oy * o.strideH - o.padH + i * o.dilationH;
                                float* line = out + oy * wout;
                                if (iy < 0 || iy >= h) {
                                    std::fill_n(line, wout, 0.0f);
                                    continue;
                                }
                                std::fill_n(line, run.first, 0.0f);
                                const float* in = plane + iy * w + run.firstInput;
                                if (o.strideW == 1)
                                    std::copy_n(in, run.last - run.first, line + run.first);
                                else
                                    for (std::int64_t ox = run.first; ox < run.last; ++ox, in += o.strideW)
                                        line[ox] = *in;
                                std::fill(line + run.last, line + wout, 0.0f);
                            }
                        }
                    });
                float* out = y + std::size_t((b * cout + g * coutGroup) * positions);
                Linear::gemm(pool, coutGroup, positions, patch, a.weight + std::size_t(g * coutGroup * patch), patch,
                             direct ? group : columns.get(), positions, false, out, positions);
            }
    }
    if (bias)
        pool.parallelFor(std::size_t(n * cout), 4, [&](std::size_t begin, std::size_t end) {
            for (std::size_t index = begin; index < end; ++index) {
                float* out = y + index * std::size_t(positions);
                const float value = (*bias)[index % std::size_t(cout)];
                for (std::int64_t p = 0; p < positions; ++p)
                    out[p] += value;
            }
        });
}

// The operands of a conv2d on x [N, Cin, H, W] or [Cin, H, W] and weight [Cout, Cin/groups, kH, kW], or of a
// conv1d on x [N, Cin, L] or [Cin, L] and weight [Cout, Cin/groups, K] seen as rows of height one.
Operands operands(const Tensor& x, const Tensor& weight, bool batched, bool rows) {
    Operands a{};
    a.x = x.data();
    a.n = batched ? x.dim(0) : 1;
    a.cin = x.dim(batched ? 1 : 0);
    a.h = rows ? 1 : x.dim(-2);
    a.w = x.dim(-1);
    a.weight = weight.data();
    a.cout = weight.dim(0);
    a.cinGroup = weight.dim(1);
    a.kh = rows ? 1 : weight.dim(2);
    a.kw = weight.dim(-1);
    return a;
}

} // namespace

std::int64_t Convolution::outputLength(std::int64_t length, std::int64_t kernel, std::int64_t stride, std::int64_t pad,
                                       std::int64_t dilation) {
    // Floor division: a padded input shorter than the kernel gives no output, not one.
    const std::int64_t span = length + 2 * pad - dilation * (kernel - 1) - 1;
    return span < 0 ? 0 : span / stride + 1;
}

// The inputs are read where they lie and the output made in its final shape: copies of these tensors under
// other shapes cost more than the sums for the small convolutions of a voice network.
Tensor Convolution::conv1d(ThreadPool& pool, const Tensor& x, const Tensor& weight, const Tensor* bias, Options options) {
    if ((x.rank() != 2 && x.rank() != 3) || weight.rank() != 3)
        invalidConvolution("[conv1d] input " + Tensor::describe(x.shape()) + " or weight " + Tensor::describe(weight.shape()) +
                " is not [N, C, L] and [Cout, Cin, K]");
    const bool batched = x.rank() == 3;
    options.strideH = options.dilationH = 1;
    options.padH = 0;
    const Operands a = operands(x, weight, batched, true);
    check(a, bias, options, "conv1d", x.shape(), weight.shape());
    const std::int64_t length = outputLength(a.w, a.kw, options.strideW, options.padW, options.dilationW);
    Tensor y(batched ? Tensor::Shape{a.n, a.cout, length} : Tensor::Shape{a.cout, length});
    convolve(pool, a, bias, options, 1, length, y.data());
    return y;
}

Tensor Convolution::conv2d(ThreadPool& pool, const Tensor& x, const Tensor& weight, const Tensor* bias, Options options) {
    if ((x.rank() != 3 && x.rank() != 4) || weight.rank() != 4)
        invalidConvolution("[conv2d] input " + Tensor::describe(x.shape()) + " or weight " + Tensor::describe(weight.shape()) +
                " is not [N, C, H, W] and [Cout, Cin, kH, kW]");
    const bool batched = x.rank() == 4;
    const Operands a = operands(x, weight, batched, false);
    check(a, bias, options, "conv2d", x.shape(), weight.shape());
    const std::int64_t hout = outputLength(a.h, a.kh, options.strideH, options.padH, options.dilationH);
    const std::int64_t wout = outputLength(a.w, a.kw, options.strideW, options.padW, options.dilationW);
    Tensor y(batched ? Tensor::Shape{a.n, a.cout, hout, wout} : Tensor::Shape{a.cout, hout, wout});
    convolve(pool, a, bias, options, hout, wout, y.data());
    return y;
}

void Convolution::conv2d(ThreadPool& pool, const float* x, Tensor::Shape shape, const Tensor& weight,
                         const Tensor* bias, Options options, float* y) {
    if (shape.size() != 3 || weight.rank() != 4)
        invalidConvolution("[conv2d] input " + Tensor::describe(shape) + " or weight " + Tensor::describe(weight.shape()) +
                " is not [C, H, W] and [Cout, Cin, kH, kW]");
    Operands a{x, 1, shape[0], shape[1], shape[2], weight.data(), weight.dim(0), weight.dim(1), weight.dim(2), weight.dim(3)};
    check(a, bias, options, "conv2d", shape, weight.shape());
    convolve(pool, a, bias, options, outputLength(a.h, a.kh, options.strideH, options.padH, options.dilationH),
             outputLength(a.w, a.kw, options.strideW, options.padW, options.dilationW), y);
}

} // namespace corvanel
