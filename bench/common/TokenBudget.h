#pragma once

#include <algorithm>

namespace bench {

// Random weights never end a line, so a timed decode stops after the tokens the audio would have held: `decode`
// is given a step that counts each token and ends the run by throwing once `budget` are made. Answers how many
// were made, at most `budget`.
template <typename Step, typename Decode>
int decodeWithinBudget(int budget, const Step& step, Decode&& decode) {
    struct BudgetReached {};
    int generated = 0;
    const Step counted = [&] {
        step();
        if (++generated > budget)
            throw BudgetReached{};
    };
    try {
        decode(counted);
    } catch (const BudgetReached&) {
        // The budget ends the decode on purpose: the steps until then are the work timed.
    }
    return std::min(generated, budget);
}

} // namespace bench
