/*
 * Turns per-frame echo and residual energies into a step function from echo level to leftover
 * share, then looks values up in it. `fit` orders the frames above the floor by echo energy and
 * fills the parallel arrays `boundaries` and `ratios`. `ratio` binary-searches the first for an
 * index into the second, so the boundaries must stay ascending and both arrays equally long.
 */
#include "CorvanelKit/Echo/ResidualEchoModel.h"

#include "CorvanelKit/Echo/EchoSignal.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvanel::EchoCanceller {

ResidualEchoModel ResidualEchoModel::fit(const std::vector<float>& echo, const std::vector<float>& residual,
                                         float floor) {
    std::vector<std::pair<float, float>> pairs; // (echo energy, residual / echo)
    for (std::size_t k = 0; k < echo.size() && k < residual.size(); ++k)
        if (echo[k] > floor)
            pairs.emplace_back(echo[k], residual[k] / echo[k]);
    ResidualEchoModel model;
    auto ratioOf = [](std::vector<float> ratios) { return std::min(EchoSignal::quantile(std::move(ratios), 0.3), 1.0f); };
    if (pairs.size() < 80) {
        std::vector<float> ratios;
        for (const auto& pair : pairs)
            ratios.push_back(pair.second);
        model.boundaries = {INFINITY};
        model.ratios = {pairs.empty() ? 0.05f : ratioOf(std::move(ratios))};
        return model;
    }
    // Equal echo energies keep their frame order, so a fit does not depend on the sort's whims.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t n = pairs.size();
    for (std::size_t c = 0; c < 8; ++c) {
        // With n = 100 the classes cover [0, 12), [12, 25), [25, 37) and so on to [87, 100). At
        // least 80 pairs means at least 10 per class, so `last - 1` below is a member of the
        // class.
        const std::size_t first = c * n / 8, last = (c + 1) * n / 8;
        std::vector<float> ratios;
        for (std::size_t i = first; i < last; ++i)
            ratios.push_back(pairs[i].second);
        model.boundaries.push_back(c == 7 ? INFINITY : pairs[last - 1].first);
        model.ratios.push_back(ratioOf(std::move(ratios)));
    }
    return model;
}

float ResidualEchoModel::ratio(float echo) const {
    if (ratios.empty())
        return 0;
    // An echo equal to a boundary falls in the class that boundary closes, as in `fit`.
    const auto found = std::lower_bound(boundaries.begin(), boundaries.end(), echo);
    const std::size_t index =
        found == boundaries.end() ? ratios.size() - 1 : std::min(std::size_t(found - boundaries.begin()), ratios.size() - 1);
    return ratios[index];
}

} // namespace corvanel::EchoCanceller
