#pragma once

#include "CorvanelKit/Inference/Tensor.h"
#include "CorvanelKit/Inference/ThreadPool.h"

namespace corvanel {

// One LSTM layer in one direction, with the gates in the checkpoints' order: input, forget, cell, output
// (rows 0..H−1, H..2H−1, 2H..3H−1, 3H..4H−1 of both weight matrices), and both biases added.
struct Lstm {
    struct State {
        Tensor hidden; // [H]
        Tensor cell;   // [H]
    };

    // A zero state of `hiddenSize`.
    static State zeroState(std::int64_t hiddenSize);

    // x [L, I], weightIh [4H, I], weightHh [4H, H], biases [4H] (either may be absent) → hidden outputs [L, H],
    // in time order; `state` goes in as the state before the first step taken and comes out as the state after
    // the last. `reverse` steps from the last position to the first (the backward half of a bidirectional layer).
    static Tensor forward(ThreadPool& pool, const Tensor& x, const Tensor& weightIh, const Tensor& weightHh,
                          const Tensor* biasIh, const Tensor* biasHh, State& state, bool reverse);
};

} // namespace corvanel
