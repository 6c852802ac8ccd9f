#include "CorvanelKit/Inference/Attention.h"

#include "CorvanelKit/Inference/Activations.h"
#include "CorvanelKit/Inference/InferenceError.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvanel {

namespace {

[[noreturn]] void invalid(const std::string& what) { throw InferenceError(InferenceError::Code::invalidArgument, what); }

struct Dims {
    std::int64_t batch, heads, length, width;
};

Dims dimsOf(const Tensor& t, const char* role) {
    if (t.rank() == 3)
        return {1, t.dim(0), t.dim(1), t.dim(2)};
    if (t.rank() == 4)
        return {t.dim(0), t.dim(1), t.dim(2), t.dim(3)};
    invalid(std::string("[attention] ") + role + " have shape " + Tensor::describe(t.shape()) +
            ", expected [B, heads, length, width]");
}

inline float dot(const float* a, const float* b, std::int64_t n) {
    // Eight running sums let the compiler keep them in one vector register.
    float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int l = 0; l < 8; ++l)
            lanes[l] += a[i + l] * b[i + l];
    float total = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    for (; i < n; ++i)
        total += a[i] * b[i];
    return total;
}

} // namespace

Tensor Attention::attention(ThreadPool& pool, const Tensor& queries, const Tensor& keys, const Tensor& values,
                            float scale, Mask mask) {
    const Dims q = dimsOf(queries, "queries");
    const Dims k = dimsOf(keys, "keys");
    const Dims v = dimsOf(values, "values");
    if (q.batch != k.batch || k.batch != v.batch || k.heads != v.heads || k.length != v.length || q.width != k.width)
        invalid("[attention] queries " + Tensor::describe(queries.shape()) + ", keys " + Tensor::describe(keys.shape()) +
                " and values " + Tensor::describe(values.shape()) + " do not fit together");
    if (k.heads == 0 || q.heads % k.heads != 0)
        invalid("[attention] " + std::to_string(q.heads) + " query heads cannot share " + std::to_string(k.heads) +
                " key/value heads");
    if (mask.kind == Mask::Kind::block && (mask.blockSize <= 0 || q.length != k.length))
        invalid("[attention] a block mask needs a positive block size and as many queries as keys");
    if (mask.kind == Mask::Kind::causal && q.length > k.length)
        invalid("[attention] a causal mask needs at least as many keys as queries");

    Tensor::Shape outShape = queries.shape();
    outShape.back() = v.width;
    Tensor out(outShape);
    const std::int64_t group = q.heads / k.heads;
    const std::size_t rows = std::size_t(q.batch * q.heads * q.length);
    pool.parallelFor(rows, 16, [&](std::size_t begin, std::size_t end) {
        std::vector<float> scores(std::size_t(k.length));
        for (std::size_t row = begin; row < end; ++row) {
            const std::int64_t i = std::int64_t(row) % q.length;
            const std::int64_t head = (std::int64_t(row) / q.length) % q.heads;
            const std::int64_t b = std::int64_t(row) / (q.length * q.heads);
            const std::int64_t kvHead = head / group;
            std::int64_t first = 0, last = k.length; // keys [first, last)
            if (mask.kind == Mask::Kind::causal) {
                last = k.length - q.length + i + 1;
            } else if (mask.kind == Mask::Kind::block) {
                first = i / mask.blockSize * mask.blockSize;
                last = std::min(k.length, first + mask.blockSize);
            }
            const float* query = queries.data() + row * std::size_t(q.width);
            const float* keyBase = keys.data() + std::size_t((b * k.heads + kvHead) * k.length) * std::size_t(k.width);
            const float* valueBase =
                values.data() + std::size_t((b * v.heads + kvHead) * v.length) * std::size_t(v.width);
            float* result = out.data() + row * std::size_t(v.width);
            const std::size_t count = std::size_t(last - first);
            for (std::int64_t j = first; j < last; ++j)
                scores[std::size_t(j - first)] = scale * dot(query, keyBase + j * k.width, k.width);
            Activations::softmax(scores.data(), count);
            std::fill(result, result + v.width, 0.0f);
            for (std::int64_t j = first; j < last; ++j) {
                const float p = scores[std::size_t(j - first)];
                const float* value = valueBase + j * v.width;
                for (std::int64_t c = 0; c < v.width; ++c)
                    result[c] += p * value[c];
            }
        }
    });
    return out;
}

Tensor Attention::attention(ThreadPool& pool, const Tensor& queries, const Tensor& keys, const Tensor& values,
                            float scale) {
    return attention(pool, queries, keys, values, scale, Mask{});
}

void Attention::rope(Tensor& x, std::int64_t offset, double theta) {
    if (x.rank() < 2 || x.dim(-1) % 2 != 0)
        invalid("[rope] input " + Tensor::describe(x.shape()) + " needs a length axis and an even width");
    const std::int64_t width = x.dim(-1);
    const std::int64_t length = x.dim(-2);
    const std::int64_t half = width / 2;
    if (x.size() == 0)
        return;
    std::vector<float> cosines(std::size_t(length * half)), sines(cosines.size());
    for (std::int64_t p = 0; p < length; ++p)
        for (std::int64_t i = 0; i < half; ++i) {
            const double angle = double(offset + p) * std::pow(theta, -2.0 * double(i) / double(width));
            cosines[std::size_t(p * half + i)] = float(std::cos(angle));
            sines[std::size_t(p * half + i)] = float(std::sin(angle));
        }
    const std::size_t rows = x.size() / std::size_t(width);
    for (std::size_t r = 0; r < rows; ++r) {
        float* v = x.data() + r * std::size_t(width);
        const std::int64_t p = std::int64_t(r) % length;
        for (std::int64_t i = 0; i < half; ++i) {
            const float c = cosines[std::size_t(p * half + i)], s = sines[std::size_t(p * half + i)];
            const float a = v[i], b = v[i + half];
            v[i] = a * c - b * s;
            v[i + half] = b * c + a * s;
        }
    }
}

} // namespace corvanel
