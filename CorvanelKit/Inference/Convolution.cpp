#include "CorvanelKit/Inference/Convolution.h"

#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Linear.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace corvanel {

namespace {

[[noreturn]] void invalid(const std::string& what) { throw InferenceError(InferenceError::Code::invalidArgument, what); }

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

// Input [N, Cin, H, W], weight [Cout, Cin/groups, kH, kW].
Tensor convolve(ThreadPool& pool, const Tensor& x, const Tensor& weight, const Tensor* bias,
                const Convolution::Options& o, const char* op, Tensor::Shape outShape) {
    const std::int64_t n = x.dim(0), cin = x.dim(1), h = x.dim(2), w = x.dim(3);
    const std::int64_t cout = weight.dim(0), cinGroup = weight.dim(1), kh = weight.dim(2), kw = weight.dim(3);
    if (o.groups <= 0 || cin % o.groups != 0 || cout % o.groups != 0 || cinGroup != cin / o.groups)
        invalid(std::string("[") + op + "] weight " + Tensor::describe(weight.shape()) + " does not fit input " +
                Tensor::describe(x.shape()) + " in " + std::to_string(o.groups) + " groups");
    if (o.strideH <= 0 || o.strideW <= 0 || o.dilationH <= 0 || o.dilationW <= 0 || o.padH < 0 || o.padW < 0)
        invalid(std::string("[") + op + "] strides and dilations must be positive and paddings not negative");
    if (bias && bias->size() != std::size_t(cout))
        invalid(std::string("[") + op + "] bias has shape " + Tensor::describe(bias->shape()) + ", expected [" +
                std::to_string(cout) + "]");
    const std::int64_t hout = Convolution::outputLength(h, kh, o.strideH, o.padH, o.dilationH);
    const std::int64_t wout = Convolution::outputLength(w, kw, o.strideW, o.padW, o.dilationW);
    outShape.push_back(hout);
    outShape.push_back(wout);
    Tensor y(std::move(outShape));
    const std::int64_t positions = hout * wout;
    if (positions == 0 || n == 0 || cout == 0)
        return y;
    const std::int64_t coutGroup = cout / o.groups;
    const std::int64_t patch = cinGroup * kh * kw;
    if (cinGroup == 1 && coutGroup == 1) {
        // Depthwise: each channel is a small convolution of its own. Columns for it would be as large as the
        // sums they feed, and a product with one row cannot use the matrix kernels, so it is summed directly.
        pool.parallelFor(std::size_t(n * cout), 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t index = begin; index < end; ++index) {
                const std::int64_t c = std::int64_t(index) % cout;
                const float* plane = x.data() + index * std::size_t(h * w);
                const float* kernel = weight.data() + std::size_t(c * kh * kw);
                float* out = y.data() + index * std::size_t(positions);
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
        });
    } else {
        // Every element is written below, so the columns start uninitialised.
        const std::unique_ptr<float[]> columns(new float[std::size_t(patch * positions)]);
        for (std::int64_t b = 0; b < n; ++b)
            for (std::int64_t g = 0; g < o.groups; ++g) {
                // Columns [patch, positions]: row (c, i, j) holds the input each output position sees there.
                pool.parallelFor(std::size_t(patch), 8, [&](std::size_t begin, std::size_t end) {
                    for (std::size_t row = begin; row < end; ++row) {
                        const std::int64_t j = std::int64_t(row) % kw;
                        const std::int64_t i = (std::int64_t(row) / kw) % kh;
                        const std::int64_t c = std::int64_t(row) / (kw * kh);
                        const float* plane = x.data() + std::size_t((b * cin + g * cinGroup + c) * h * w);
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
                float* out = y.data() + std::size_t((b * cout + g * coutGroup) * positions);
                Linear::gemm(pool, coutGroup, positions, patch, weight.data() + std::size_t(g * coutGroup * patch), patch,
                             columns.get(), positions, false, out, positions);
            }
    }
    if (bias)
        for (std::int64_t b = 0; b < n; ++b)
            for (std::int64_t c = 0; c < cout; ++c) {
                float* out = y.data() + std::size_t((b * cout + c) * positions);
                for (std::int64_t p = 0; p < positions; ++p)
                    out[p] += (*bias)[std::size_t(c)];
            }
    return y;
}

} // namespace

std::int64_t Convolution::outputLength(std::int64_t length, std::int64_t kernel, std::int64_t stride, std::int64_t pad,
                                       std::int64_t dilation) {
    // Floor division: a padded input shorter than the kernel gives no output, not one.
    const std::int64_t span = length + 2 * pad - dilation * (kernel - 1) - 1;
    return span < 0 ? 0 : span / stride + 1;
}

Tensor Convolution::conv1d(ThreadPool& pool, const Tensor& x, const Tensor& weight, const Tensor* bias, Options options) {
    if ((x.rank() != 2 && x.rank() != 3) || weight.rank() != 3)
        invalid("[conv1d] input " + Tensor::describe(x.shape()) + " or weight " + Tensor::describe(weight.shape()) +
                " is not [N, C, L] and [Cout, Cin, K]");
    const bool batched = x.rank() == 3;
    const Tensor x4 = x.reshaped({batched ? x.dim(0) : 1, x.dim(-2), 1, x.dim(-1)});
    const Tensor w4 = weight.reshaped({weight.dim(0), weight.dim(1), 1, weight.dim(2)});
    options.strideH = options.dilationH = 1;
    options.padH = 0;
    Tensor::Shape shape = batched ? Tensor::Shape{x.dim(0), weight.dim(0)} : Tensor::Shape{weight.dim(0)};
    Tensor y = convolve(pool, x4, w4, bias, options, "conv1d", {x4.dim(0), weight.dim(0)});
    shape.push_back(y.dim(-1));
    return y.reshaped(shape);
}

Tensor Convolution::conv2d(ThreadPool& pool, const Tensor& x, const Tensor& weight, const Tensor* bias, Options options) {
    if ((x.rank() != 3 && x.rank() != 4) || weight.rank() != 4)
        invalid("[conv2d] input " + Tensor::describe(x.shape()) + " or weight " + Tensor::describe(weight.shape()) +
                " is not [N, C, H, W] and [Cout, Cin, kH, kW]");
    if (x.rank() == 4)
        return convolve(pool, x, weight, bias, options, "conv2d", {x.dim(0), weight.dim(0)});
    Tensor y = convolve(pool, x.reshaped({1, x.dim(0), x.dim(1), x.dim(2)}), weight, bias, options, "conv2d",
                        {1, weight.dim(0)});
    return y.reshaped({y.dim(1), y.dim(2), y.dim(3)});
}

} // namespace corvanel
