/*
 * Runs one LSTM layer over an [L, I] sequence in a single direction. The input's product is taken
 * for all positions at once, while the recurrent product needs the hidden values of the step
 * before and so runs once a step. The caller's state is the working memory: the first step reads
 * it and each step overwrites it in place, so handing it to the next call continues the sequence.
 * With a length of zero it comes back unchanged.
 */
#include "CorvanelKit/Inference/Lstm.h"

#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Linear.h"

#include <cmath>

namespace corvanel {

namespace {

[[noreturn]] void invalidLstm(const std::string& what) { throw InferenceError(InferenceError::Code::invalidArgument, what); }

inline float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

} // namespace

Lstm::State Lstm::zeroState(std::int64_t hiddenSize) { return State{Tensor({hiddenSize}), Tensor({hiddenSize})}; }

Tensor Lstm::forward(ThreadPool& pool, const Tensor& x, const Tensor& weightIh, const Tensor& weightHh,
                     const Tensor* biasIh, const Tensor* biasHh, State& state, bool reverse) {
    if (x.rank() != 2 || weightIh.rank() != 2 || weightHh.rank() != 2)
        invalidLstm("[lstm] input " + Tensor::describe(x.shape()) + " is not [L, I] or a weight is not a matrix");
    const std::int64_t length = x.dim(0), inputs = x.dim(1);
    const std::int64_t hidden = weightHh.dim(1);
    const std::int64_t gates = 4 * hidden;
    if (weightIh.shape() != Tensor::Shape{gates, inputs} || weightHh.shape() != Tensor::Shape{gates, hidden})
        invalidLstm("[lstm] weights " + Tensor::describe(weightIh.shape()) + " and " + Tensor::describe(weightHh.shape()) +
                " do not fit input " + Tensor::describe(x.shape()) + " and 4 gates of " + std::to_string(hidden));
    // Either bias may be null. One that is given is checked by its number of values only, so [1,
    // 4H] passes as well as [4H].
    for (const Tensor* bias : {biasIh, biasHh})
        if (bias && bias->size() != std::size_t(gates))
            invalidLstm("[lstm] bias has shape " + Tensor::describe(bias->shape()) + ", expected [" + std::to_string(gates) + "]");
    if (state.hidden.size() != std::size_t(hidden) || state.cell.size() != std::size_t(hidden))
        invalidLstm("[lstm] state does not have " + std::to_string(hidden) + " values");

    // The input's share of every gate at every step in one product; the recurrent share step by step.
    Tensor pre({length, gates});
    Linear::gemm(pool, length, gates, inputs, x.data(), inputs, weightIh.data(), inputs, true, pre.data(), gates);
    Tensor out({length, hidden});
    Tensor recurrent({1, gates});
    float* h = state.hidden.data();
    float* c = state.cell.data();
    for (std::int64_t step = 0; step < length; ++step) {
        // The same t picks the row read from pre and the row written to out, which keeps the
        // outputs in time order: with length 3 and reverse set, t runs 2, 1, 0.
        const std::int64_t t = reverse ? length - 1 - step : step;
        Linear::gemm(pool, 1, gates, hidden, h, hidden, weightHh.data(), hidden, true, recurrent.data(), gates);
        float* g = pre.data() + t * gates;
        for (std::int64_t k = 0; k < gates; ++k) {
            g[k] += recurrent[std::size_t(k)];
            if (biasIh)
                g[k] += (*biasIh)[std::size_t(k)];
            if (biasHh)
                g[k] += (*biasHh)[std::size_t(k)];
        }
        for (std::int64_t k = 0; k < hidden; ++k) {
            const float input = sigmoid(g[k]);
            const float forget = sigmoid(g[hidden + k]);
            const float candidate = std::tanh(g[2 * hidden + k]);
            const float output = sigmoid(g[3 * hidden + k]);
            // The new cell value must be stored before h[k], which is made from its tanh.
            // Overwriting h during this loop does not disturb later units, because the sums in g
            // were finished from the old h.
            c[k] = forget * c[k] + input * candidate;
            h[k] = output * std::tanh(c[k]);
        }
        std::copy_n(h, hidden, out.data() + t * hidden);
    }
    return out;
}

} // namespace corvanel
