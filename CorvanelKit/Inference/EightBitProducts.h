#pragma once

#include "CorvanelKit/Inference/QuantizedMatrix.h"
#include "CorvanelKit/Inference/StoredMatrix.h"
#include "CorvanelKit/Inference/ThreadPool.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvanel {

// Products of many input rows by a matrix of 8-bit codes in integer arithmetic: each input row is quantised
// once to 8 bits (symmetric, one scale for the row: codes x̂ in [-127, 127], the row's largest |x| becoming
// 127) and multiplied with the weights' codes in 32-bit integers, group by group, so that each group of the
// affine form w = scale × q + bias adds scale × x-scale × Σ q·x̂ + bias × Σx, with Σx over the row's own
// values. The only error is the rounding of x to its codes: at most half of x-scale on each value, times
// scale × q.
//
// The integer sums are exact on every kernel, and the float steps after them are the same ones in the same
// order, so all kernels give the same bits. The AVX2 kernel multiplies with vpmaddubsw, |q − 128| unsigned
// against x̂ carrying the sign of q − 128 (so no pair of products passes 2·128·127 and the 16-bit sums never
// saturate), widens with vpmaddwd and adds 128·Σx̂ at each group's end; the VNNI kernels take q unsigned
// against x̂, four products a lane, with vpdpbusd.
//
// A call packs its weight rows once into panels of eight rows × four columns (so one register holds a step of
// eight rows) and runs every input row through them, three input rows at a time.
struct EightBitProducts {
    enum class Kernel { portable, avx2, avxVnni, avx512Vnni };
    // The kernels this processor runs, plain first; the last is the one used unless another is set.
    static const std::vector<Kernel>& supportedKernels();
    static Kernel kernel() noexcept;
    // Throws InferenceError (invalidArgument) for a kernel this processor does not have.
    static void setKernel(Kernel kernel);

    // Whether the many-row products of quantized weights take this path: on by default where the processor
    // has AVX2. Off, they widen the weights to float32 and hand them to BLAS.
    static bool enabled() noexcept;
    static void setEnabled(bool on) noexcept;
    // Whether `matrix` can be multiplied here (8-bit codes).
    static bool serves(const QuantizedMatrix& matrix) noexcept;

    // The bytes of one prepared input row of `cols` values in groups of `group`, a multiple of 64.
    static std::size_t preparedBytes(std::int64_t cols, std::int64_t group) noexcept;
    // x (cols values) quantised into `prepared` (preparedBytes() bytes, aligned to 64).
    static void prepare(const float* x, std::int64_t cols, std::int64_t group, std::byte* prepared);

    // out[i·ldOut + r − begin] = row r of `matrix` · xᵢ for rows [begin, end) and the m prepared input rows,
    // `stride` bytes apart, by the current kernel.
    static void multiply(const QuantizedMatrix& matrix, std::int64_t begin, std::int64_t end, std::int64_t m,
                         const std::byte* prepared, std::size_t stride, float* out, std::int64_t ldOut);
    // The same by a given kernel (one of supportedKernels()).
    static void multiply(Kernel kernel, const QuantizedMatrix& matrix, std::int64_t begin, std::int64_t end,
                         std::int64_t m, const std::byte* prepared, std::size_t stride, float* out,
                         std::int64_t ldOut);

    // A float weight matrix [rows, cols] as 8-bit affine codes in groups of `group` columns: each group's
    // smallest and largest values become codes 0 and 255. For the audio encoders, whose repositories keep
    // float weights. Throws InferenceError (invalidArgument) when cols is not a multiple of `group`.
    static QuantizedMatrix quantize(const float* weights, std::int64_t rows, std::int64_t cols,
                                    std::int64_t group = 64);
    // The same for a stored matrix, widened and quantised a block of rows at a time on the pool.
    static QuantizedMatrix quantize(ThreadPool& pool, const StoredMatrix& weights, std::int64_t group = 64);
};

} // namespace corvanel
