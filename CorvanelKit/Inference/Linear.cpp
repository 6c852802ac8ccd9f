#include "CorvanelKit/Inference/Linear.h"

#include "CorvanelKit/Inference/BlasProducts.h"
#include "CorvanelKit/Inference/EightBitProducts.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "Platform/System/SharedModule.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace corvanel {

namespace {

[[noreturn]] void invalid(const std::string& what) { throw InferenceError(InferenceError::Code::invalidArgument, what); }

// Quantized rows are multiplied one block of output rows at a time; below this many input rows each output is
// a dot product over the codes, above it a tile of weight rows is widened to float32 once and handed to BLAS.
// A decoder step of eight runs stays below it, so that each run's values are those it gets alone.
constexpr std::int64_t matvecRows = 9;
constexpr std::size_t rowBlock = 64;
// The chunks a many-row product of quantized weights is cut into, at the least, where its shapes allow.
constexpr std::int64_t minimumChunks = 16;

// A thread's buffers, kept from call to call: a pool thread's widened weight tile (a fresh one each time
// costs more in page faults and zeroing than the product itself) and its prepared input rows (so that a
// decoder step allocates nothing for them).
enum class Scratch { tile, prepared, offsets, storedTile };
template <Scratch, class T = float> T* threadScratch(std::size_t count) {
    thread_local std::vector<T> scratch;
    if (scratch.size() < count)
        scratch.resize(count);
    return scratch.data();
}

std::int64_t innerSize(const Tensor& x, const char* op) {
    if (x.rank() < 1)
        invalid(std::string("[") + op + "] input has no axes");
    return x.dim(-1);
}

Tensor::Shape withLast(Tensor::Shape shape, std::int64_t last) {
    shape.back() = last;
    return shape;
}

void checkBias(const Tensor* bias, std::int64_t n, const char* op) {
    if (bias && bias->size() != std::size_t(n))
        invalid(std::string("[") + op + "] bias has shape " + Tensor::describe(bias->shape()) + ", expected [" +
                std::to_string(n) + "]");
}

void addBias(Tensor& y, const Tensor* bias, std::int64_t n, const char* op) {
    if (!bias)
        return;
    checkBias(bias, n, op);
    float* out = y.data();
    for (std::size_t r = 0; r < y.size() / std::size_t(n); ++r)
        for (std::int64_t j = 0; j < n; ++j)
            out[r * std::size_t(n) + std::size_t(j)] += (*bias)[std::size_t(j)];
}

// Prepared input rows are held as 64-byte lines so that every prepared row starts on one.
struct alignas(64) Line {
    std::byte bytes[64];
};

// Where each weight's prepared input rows (m of them) lie in one buffer, into the caller's `offsets` (one a
// weight, so that a decoder step allocates nothing): a weight that reads them like an earlier one shares its
// place, the rest get places of their own, and a weight `placed` turns down gets `unplaced`. Returns the bytes
// of all the places.
constexpr std::size_t unplaced = std::size_t(-1);
template <class Placed>
std::size_t placePrepared(std::span<const QuantizedMatrix* const> weights, std::int64_t m, const Placed& placed,
                          std::size_t* offsets) {
    std::size_t total = 0;
    for (std::size_t w = 0; w < weights.size(); ++w) {
        offsets[w] = unplaced;
        if (!placed(*weights[w]))
            continue;
        for (std::size_t earlier = 0; earlier < w && offsets[w] == unplaced; ++earlier)
            if (offsets[earlier] != unplaced && weights[earlier]->readsPreparedLike(*weights[w]))
                offsets[w] = offsets[earlier];
        if (offsets[w] == unplaced) {
            offsets[w] = total;
            total += std::size_t(m) * weights[w]->preparedBytes();
        }
    }
    return total;
}

// Input rows [begin, end) of x (k values each) prepared into the places, each by the first weight placed there.
void prepareRows(std::span<const QuantizedMatrix* const> weights, const std::size_t* offsets, const float* x,
                 std::int64_t k, std::size_t begin, std::size_t end, std::byte* prepared) {
    for (std::size_t w = 0; w < weights.size(); ++w) {
        if (offsets[w] == unplaced || std::find(offsets, offsets + w, offsets[w]) != offsets + w)
            continue;
        const std::size_t bytes = weights[w]->preparedBytes();
        for (std::size_t r = begin; r < end; ++r)
            weights[w]->prepare(x + r * std::size_t(k), prepared + offsets[w] + r * bytes);
    }
}

} // namespace

platform::MatrixProducts& blasProducts() {
    try {
        return platform::MatrixProducts::shared();
    } catch (const platform::SharedModuleUnavailable& error) {
        throw InferenceError(InferenceError::Code::backendFailure,
                             std::string("OpenBLAS could not be loaded: ") + error.what());
    }
}

namespace {

// A product is cut into blocks of C, each one BLAS call on one thread: whole rows, 64 at a time, when C is
// taller than wide, else whole columns, 128 at a time. Where that gives fewer than `minimumBlocks` (a
// convolution's last layer over 208 positions, a projection 896 wide), the other side is cut too, into parts
// of at least 64, so that a pool of eight still has a block for every thread. The cut depends on the shapes
// alone, never on the pool.
constexpr std::int64_t minimumBlocks = 16;

struct Cut {
    std::int64_t rowBlock, rows, columnBlock, columns; // block sizes and counts
};

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

Cut cutOf(std::int64_t m, std::int64_t n) {
    const bool tall = m >= n;
    Cut cut{tall ? 64 : m, 0, tall ? n : 128, 0};
    cut.rows = ceilDiv(m, cut.rowBlock);
    cut.columns = ceilDiv(n, cut.columnBlock);
    if (cut.rows * cut.columns >= minimumBlocks)
        return cut;
    const std::int64_t wanted = ceilDiv(minimumBlocks, cut.rows * cut.columns);
    // Parts of the other side: as many as wanted while each keeps 64, rounded up to 16 for the BLAS kernels.
    const auto split = [wanted](std::int64_t size, std::int64_t& block, std::int64_t& count) {
        const std::int64_t parts = std::min(wanted, std::max<std::int64_t>(1, size / 64));
        block = (ceilDiv(size, parts) + 15) / 16 * 16;
        count = ceilDiv(size, block);
    };
    if (tall)
        split(n, cut.columnBlock, cut.columns);
    else
        split(m, cut.rowBlock, cut.rows);
    return cut;
}

// Runs after the block of C with rows [rowBegin, rowEnd) and columns [columnBegin, columnEnd) is written, on
// the thread that wrote it.
using BlockDone = std::function<void(std::int64_t rowBegin, std::int64_t rowEnd, std::int64_t columnBegin,
                                     std::int64_t columnEnd)>;

void gemmThen(ThreadPool& pool, std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
              const float* b, std::int64_t ldb, bool transposeB, float* c, std::int64_t ldc, const BlockDone& after) {
    if (m < 0 || n < 0 || k < 0)
        invalid("[gemm] sizes " + std::to_string(m) + " × " + std::to_string(n) + " × " + std::to_string(k) +
                " are negative");
    // BLAS reports a bad leading dimension by printing and returning, which would leave C as it was.
    const auto checkLeading = [](const char* name, std::int64_t given, std::int64_t least) {
        if (given < std::max<std::int64_t>(least, 1))
            invalid(std::string("[gemm] ") + name + " is " + std::to_string(given) + ", expected at least " +
                    std::to_string(std::max<std::int64_t>(least, 1)));
    };
    checkLeading("lda", lda, k);
    checkLeading("ldb", ldb, transposeB ? k : n);
    checkLeading("ldc", ldc, n);
    if (m == 0 || n == 0)
        return;
    if (k == 0) {
        for (std::int64_t i = 0; i < m; ++i)
            std::fill(c + i * ldc, c + i * ldc + n, 0.0f);
        if (after)
            after(0, m, 0, n);
        return;
    }
    platform::MatrixProducts& products = blasProducts();
    if (ThreadPool::runsInline()) {
        // Blocks are for sharing out; on one thread a single call packs each operand once, not once a block.
        products.multiply(m, n, k, a, lda, b, ldb, transposeB, c, ldc);
        if (after)
            after(0, m, 0, n);
        return;
    }
    const Cut cut = cutOf(m, n);
    pool.parallelFor(std::size_t(cut.rows * cut.columns), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t block = begin; block < end; ++block) {
            const std::int64_t i0 = std::int64_t(block) / cut.columns * cut.rowBlock;
            const std::int64_t j0 = std::int64_t(block) % cut.columns * cut.columnBlock;
            const std::int64_t i1 = std::min(m, i0 + cut.rowBlock), j1 = std::min(n, j0 + cut.columnBlock);
            const float* bBlock = transposeB ? b + j0 * ldb : b + j0;
            products.multiply(i1 - i0, j1 - j0, k, a + i0 * lda, lda, bBlock, ldb, transposeB, c + i0 * ldc + j0,
                              ldc);
            if (after)
                after(i0, i1, j0, j1);
        }
    });
}

} // namespace

void Linear::gemm(ThreadPool& pool, std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                  const float* b, std::int64_t ldb, bool transposeB, float* c, std::int64_t ldc) {
    gemmThen(pool, m, n, k, a, lda, b, ldb, transposeB, c, ldc, {});
}

Tensor Linear::matmul(ThreadPool& pool, const Tensor& a, const Tensor& b) {
    if (a.rank() != 2 || b.rank() != 2 || a.dim(1) != b.dim(0))
        invalid("[matmul] cannot multiply " + Tensor::describe(a.shape()) + " by " + Tensor::describe(b.shape()));
    const std::int64_t m = a.dim(0), k = a.dim(1), n = b.dim(1);
    Tensor c({m, n});
    gemm(pool, m, n, k, a.data(), k, b.data(), n, false, c.data(), n);
    return c;
}

Tensor Linear::linear(ThreadPool& pool, const Tensor& x, const Tensor& weight, const Tensor* bias) {
    const std::int64_t k = innerSize(x, "linear");
    if (weight.rank() != 2 || weight.dim(1) != k)
        invalid("[linear] weight has shape " + Tensor::describe(weight.shape()) + ", expected [N, " +
                std::to_string(k) + "] for input " + Tensor::describe(x.shape()));
    const std::int64_t n = weight.dim(0);
    const std::int64_t m = k == 0 ? std::int64_t(x.size()) : std::int64_t(x.size()) / k;
    Tensor y(withLast(x.shape(), n));
    if (!bias) {
        gemm(pool, m, n, k, x.data(), k, weight.data(), k, true, y.data(), n);
        return y;
    }
    checkBias(bias, n, "linear");
    // Each block adds its bias as soon as it is written, on its own thread, while it is still in the cache.
    float* out = y.data();
    const float* add = bias->data();
    gemmThen(pool, m, n, k, x.data(), k, weight.data(), k, true, out, n,
             [out, add, n](std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1) {
                 for (std::int64_t i = i0; i < i1; ++i)
                     for (std::int64_t j = j0; j < j1; ++j)
                         out[i * n + j] += add[j];
             });
    return y;
}

Tensor Linear::linear(ThreadPool& pool, const Tensor& x, const StoredMatrix& weight, const Tensor* bias) {
    const std::int64_t k = innerSize(x, "linear");
    if (weight.cols() != k)
        invalid("[linear] weight is " + std::to_string(weight.rows()) + " × " + std::to_string(weight.cols()) +
                ", expected N × " + std::to_string(k) + " for input " + Tensor::describe(x.shape()));
    const std::int64_t n = weight.rows();
    checkBias(bias, n, "linear");
    const std::int64_t m = k == 0 ? std::int64_t(x.size()) : std::int64_t(x.size()) / k;
    Tensor y(withLast(x.shape(), n));
    float* const out = y.data();
    const float* const add = bias ? bias->data() : nullptr;
    const auto addBiasTo = [out, add, n](std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1) {
        if (add)
            for (std::int64_t i = i0; i < i1; ++i)
                for (std::int64_t j = j0; j < j1; ++j)
                    out[i * n + j] += add[j];
    };
    if (const float* floats = weight.floats(); floats || m == 0 || n == 0 || k == 0) {
        // Nothing to widen: an empty product still fills C with zeros (and the bias) as gemm does.
        gemmThen(pool, m, n, k, x.data(), k, floats ? floats : x.data(), k, true, out, n, addBiasTo);
        return y;
    }
    // The blocks of the float32 product, so that the values are those of the weight widened once; where that
    // cut takes whole rows of C (taller than wide) its blocks keep to 128 weight rows instead, since each block
    // widens the weight rows it multiplies. Blocks of one tile are neighbours, so a thread's run of blocks
    // widens each tile once.
    Cut cut = cutOf(m, n);
    if (cut.columnBlock > 128) {
        cut.columnBlock = 128;
        cut.columns = ceilDiv(n, cut.columnBlock);
    }
    platform::MatrixProducts& products = blasProducts();
    static std::atomic<std::uint64_t> calls{0};
    const std::uint64_t call = calls.fetch_add(1, std::memory_order_relaxed) + 1;
    pool.parallelFor(std::size_t(cut.columns * cut.rows), 1, [&](std::size_t begin, std::size_t end) {
        thread_local std::uint64_t widenedFor = 0;
        thread_local std::int64_t widenedTile = -1;
        for (std::size_t block = begin; block < end; ++block) {
            const std::int64_t tile = std::int64_t(block) / cut.rows, part = std::int64_t(block) % cut.rows;
            const std::int64_t j0 = tile * cut.columnBlock, j1 = std::min(n, j0 + cut.columnBlock);
            const std::int64_t i0 = part * cut.rowBlock, i1 = std::min(m, i0 + cut.rowBlock);
            float* const widened = threadScratch<Scratch::storedTile>(std::size_t(cut.columnBlock * k));
            if (widenedFor != call || widenedTile != tile) {
                weight.widenRows(j0, j1, widened);
                widenedFor = call;
                widenedTile = tile;
            }
            products.multiply(i1 - i0, j1 - j0, k, x.data() + i0 * k, k, widened, k, true, out + i0 * n + j0, n);
            addBiasTo(i0, i1, j0, j1);
        }
    });
    return y;
}

Tensor Linear::quantizedLinear(ThreadPool& pool, const Tensor& x, const QuantizedMatrix& weight, const Tensor* bias) {
    Tensor y;
    const QuantizedMatrix* weights[] = {&weight};
    Tensor* outputs[] = {&y};
    quantizedLinears(pool, x, weights, outputs);
    addBias(y, bias, weight.rows(), "quantizedLinear");
    return y;
}

void Linear::quantizedLinears(ThreadPool& pool, const Tensor& x, std::span<const QuantizedMatrix* const> weights,
                              std::span<Tensor* const> outputs, const RowsDone& after) {
    if (weights.size() != outputs.size())
        invalid("[quantizedLinear] " + std::to_string(weights.size()) + " weights for " +
                std::to_string(outputs.size()) + " outputs");
    const std::int64_t k = innerSize(x, "quantizedLinear");
    std::int64_t longest = 0;
    for (const QuantizedMatrix* weight : weights) {
        if (weight->cols() != k)
            invalid("[quantizedLinear] weight is " + std::to_string(weight->rows()) + " × " +
                    std::to_string(weight->cols()) + ", expected N × " + std::to_string(k) + " for input " +
                    Tensor::describe(x.shape()));
        longest = std::max(longest, weight->rows());
    }
    for (std::size_t w = 0; w < weights.size(); ++w)
        *outputs[w] = Tensor(withLast(x.shape(), weights[w]->rows()));
    const std::int64_t m = k == 0 ? 0 : std::int64_t(x.size()) / k;
    if (m == 0 || longest == 0)
        return;
    if (m < matvecRows) {
        // The few-row product reads the codes in place: each input row is prepared for the kernels (its
        // group sums; on an integer path x as integers) and shared by every weight row. Weights that read it
        // alike share one preparation, the rest have their own. Every thread prepares its own copy, at its
        // first chunk of the call: one copy made by the caller and read by all would be written, call after
        // call, over lines that every other core holds, and waiting out those invalidations made it take five
        // times as long as the preparation itself, on the caller alone, before any thread could start. Each
        // chunk's outputs are gathered and written once, so two threads share at most the cache line where
        // their chunks meet.
        // Tells a thread whether what it prepared last is this call's: a call made inline from a body, on the
        // same thread, prepares over it.
        static std::atomic<std::uint64_t> calls{0};
        const std::uint64_t call = calls.fetch_add(1, std::memory_order_relaxed) + 1;
        pool.parallelFor(std::size_t(longest), rowBlock, [&](std::size_t begin, std::size_t end) {
            thread_local std::uint64_t preparedFor = 0;
            if (preparedFor != call) {
                std::size_t* const offsets = threadScratch<Scratch::offsets, std::size_t>(weights.size());
                const std::size_t total =
                    placePrepared(weights, m, [](const QuantizedMatrix&) { return true; }, offsets);
                auto* const into =
                    reinterpret_cast<std::byte*>(threadScratch<Scratch::prepared, Line>(total / sizeof(Line)));
                prepareRows(weights, offsets, x.data(), k, 0, std::size_t(m), into);
                preparedFor = call;
            }
            const std::size_t* const offsets = threadScratch<Scratch::offsets, std::size_t>(0);
            const auto* const prepared =
                reinterpret_cast<const std::byte*>(threadScratch<Scratch::prepared, Line>(0));
            // The chunk's weight rows are read once for all the input rows: each code serves every one of them.
            float out[matvecRows * rowBlock];
            for (std::size_t w = 0; w < weights.size(); ++w) {
                const QuantizedMatrix& weight = *weights[w];
                const std::int64_t n = weight.rows();
                if (std::int64_t(begin) >= n)
                    continue;
                const std::int64_t last = std::min(std::int64_t(end), n);
                weight.multiplyRowsOfInputs(std::int64_t(begin), last, m, x.data(), std::size_t(k),
                                            prepared + offsets[w], weight.preparedBytes(), out, rowBlock);
                for (std::int64_t r = 0; r < m; ++r)
                    std::memcpy(outputs[w]->data() + std::size_t(r * n) + begin, out + std::size_t(r) * rowBlock,
                                std::size_t(last - std::int64_t(begin)) * sizeof(float));
            }
            if (after)
                after(std::int64_t(begin), std::int64_t(end));
        });
    } else {
        // Chunk b takes rows [T·b, T·b + T) of every weight and multiplies them by every input row at once:
        // through the weight's own kernel for many rows where it has one, else widened to float32 once and
        // handed to BLAS. T is 128 where such a tile fits in half a core's L2 cache (BLAS packs it from
        // there), else 64: taller tiles mean the input is packed fewer times, shorter ones more chunks to
        // share out.
        const std::int64_t tileRows = k <= 1024 ? 128 : 64;
        // The weights' own kernels read x prepared once a call, each row by one of the pool's threads before
        // any tile starts; weights that read it alike share it. Weights without such a kernel are widened.
        // With the eight-bit products on, every 8-bit weight takes them instead: x quantised to 8 bits a row,
        // once for all the weights of a group size.
        const bool eightBit = EightBitProducts::enabled();
        const auto byEightBits = [eightBit](const QuantizedMatrix& weight) {
            return eightBit && EightBitProducts::serves(weight);
        };
        std::vector<std::size_t> offsets(weights.size());
        std::size_t total = placePrepared(
            weights, m,
            [&](const QuantizedMatrix& weight) { return !byEightBits(weight) && weight.multipliesManyRows(); },
            offsets.data());
        std::vector<std::size_t> eightBitOffsets(weights.size(), unplaced);
        for (std::size_t w = 0; w < weights.size(); ++w) {
            if (!byEightBits(*weights[w]))
                continue;
            for (std::size_t earlier = 0; earlier < w && eightBitOffsets[w] == unplaced; ++earlier)
                if (eightBitOffsets[earlier] != unplaced &&
                    weights[earlier]->format().groupSize == weights[w]->format().groupSize)
                    eightBitOffsets[w] = eightBitOffsets[earlier];
            if (eightBitOffsets[w] == unplaced) {
                eightBitOffsets[w] = total;
                total += std::size_t(m) * EightBitProducts::preparedBytes(k, weights[w]->format().groupSize);
            }
        }
        bool anyWidened = false;
        for (std::size_t w = 0; w < weights.size(); ++w)
            anyWidened = anyWidened || (offsets[w] == unplaced && eightBitOffsets[w] == unplaced);
        // The calling thread's buffer, kept from call to call, unless a product taken inside one of this
        // call's chunks on this same thread finds it still being read.
        thread_local std::vector<Line> kept;
        thread_local bool keptInUse = false;
        std::vector<Line> own;
        const bool keeping = !keptInUse;
        std::vector<Line>& buffer = keeping ? kept : own;
        struct Release {
            bool held;
            ~Release() {
                if (held)
                    keptInUse = false;
            }
        } release{keeping};
        keptInUse = true;
        if (buffer.size() < total / sizeof(Line))
            buffer.resize(total / sizeof(Line));
        std::byte* const prepared = reinterpret_cast<std::byte*>(buffer.data());
        if (total > 0)
            pool.parallelFor(std::size_t(m), 8, [&](std::size_t begin, std::size_t end) {
                prepareRows(weights, offsets.data(), x.data(), k, begin, end, prepared);
                for (std::size_t w = 0; w < weights.size(); ++w) {
                    const std::size_t at = eightBitOffsets[w];
                    if (at == unplaced || std::find(eightBitOffsets.begin(), eightBitOffsets.begin() + std::ptrdiff_t(w),
                                                    at) != eightBitOffsets.begin() + std::ptrdiff_t(w))
                        continue;
                    const std::int64_t group = weights[w]->format().groupSize;
                    const std::size_t bytes = EightBitProducts::preparedBytes(k, group);
                    for (std::size_t r = begin; r < end; ++r)
                        EightBitProducts::prepare(x.data() + r * std::size_t(k), k, group, prepared + at + r * bytes);
                }
            });
        platform::MatrixProducts* const products = anyWidened ? &blasProducts() : nullptr;
        bool allEightBit = true;
        for (std::size_t w = 0; w < weights.size(); ++w)
            allEightBit = allEightBit && eightBitOffsets[w] != unplaced;
        const std::int64_t tiles = (longest + tileRows - 1) / tileRows;
        // Where the weights give fewer tiles than a pool of eight can share out (a projection of 896 rows
        // gives 7), each tile is cut into parts by input rows too, of at least 48 (a multiple of the kernel's
        // three), when every weight takes the eight-bit products: each output is summed alone, so the cut
        // changes no bit. Each part packs its tile's panels again, a cost of one input row in 48 or fewer.
        std::int64_t partRows = m, parts = 1;
        if (allEightBit && tiles < minimumChunks) {
            const std::int64_t wanted = std::min((minimumChunks + tiles - 1) / tiles, std::max<std::int64_t>(1, m / 48));
            partRows = ((m + wanted - 1) / wanted + 2) / 3 * 3;
            parts = (m + partRows - 1) / partRows;
        }
        // `after` runs for a tile once its last part is written.
        std::vector<std::atomic<std::int64_t>> partsLeft(after && parts > 1 ? std::size_t(tiles) : 0);
        for (auto& left : partsLeft)
            left.store(parts, std::memory_order_relaxed);
        pool.parallelFor(std::size_t(tiles * parts), 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t chunk = begin; chunk < end; ++chunk) {
                const std::int64_t tile = std::int64_t(chunk) / parts, part = std::int64_t(chunk) % parts;
                const std::int64_t first = tile * tileRows;
                const std::int64_t i0 = part * partRows, i1 = std::min(m, i0 + partRows);
                for (std::size_t w = 0; w < weights.size(); ++w) {
                    const QuantizedMatrix& weight = *weights[w];
                    const std::int64_t n = weight.rows();
                    if (first >= n)
                        continue;
                    const std::int64_t rows = std::min(tileRows, n - first);
                    if (eightBitOffsets[w] != unplaced) {
                        const std::size_t bytes = EightBitProducts::preparedBytes(k, weight.format().groupSize);
                        EightBitProducts::multiply(weight, first, first + rows, i1 - i0,
                                                   prepared + eightBitOffsets[w] + std::size_t(i0) * bytes, bytes,
                                                   outputs[w]->data() + i0 * n + first, n);
                        continue;
                    }
                    if (offsets[w] != unplaced) {
                        weight.multiplyManyRows(first, first + rows, m, prepared + offsets[w],
                                                weight.preparedBytes(), outputs[w]->data() + first, n);
                        continue;
                    }
                    float* widenedTile = threadScratch<Scratch::tile>(std::size_t(rows * k));
                    weight.dequantizeRows(first, first + rows, widenedTile);
                    products->multiply(m, rows, k, x.data(), k, widenedTile, k, true,
                                       outputs[w]->data() + first, n);
                }
                if (after && (partsLeft.empty() ||
                              partsLeft[std::size_t(tile)].fetch_sub(1, std::memory_order_acq_rel) == 1))
                    after(first, std::min(longest, first + tileRows));
            }
        });
    }
}

Tensor Linear::embeddingRows(const QuantizedMatrix& table, std::span<const std::int64_t> ids) {
    Tensor out({std::int64_t(ids.size()), table.cols()});
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] < 0 || ids[i] >= table.rows())
            invalid("[embedding] token " + std::to_string(ids[i]) + " is outside the table of " +
                    std::to_string(table.rows()) + " rows");
        table.dequantizeRows(ids[i], ids[i] + 1, out.data() + i * std::size_t(table.cols()));
    }
    return out;
}

} // namespace corvanel
