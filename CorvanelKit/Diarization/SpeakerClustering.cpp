/*
 * Spans that can be compared become unit vectors, and at most `mostSpans` of them go through
 * SpeakerAgglomeration. Its small clusters then join a larger one, stay or are dropped, the spans
 * held back take the label of the most similar chosen span, and labels with close centroids are
 * merged and numbered. Two index spaces run through the code: `units`, `names`, `personOf` and
 * `label` go by input span, while the run's spans and clusters, `fate` and `target` go by position
 * in `chosen`, which maps back to input spans. Labels are cluster numbers of the run until the
 * last loop turns them into 0, 1, 2.
 */
#include "CorvanelKit/Diarization/SpeakerClustering.h"

#include "CorvanelKit/Diarization/SpeakerAgglomeration.h"
#include "CorvanelKit/Inference/BlasProducts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>

namespace corvanel::SpeakerClustering {

namespace {

constexpr float smallestNorm = 1e-6f;

// What the small-cluster rules look at: clusters of at least 20 s are large, and they and clusters of
// 10 s or more that are not spread thin over the track are the ones others may join.
constexpr double largeWeight = 20.0;
constexpr double keptWeight = 10.0;
constexpr double spreadSpan = 30.0;
constexpr double spreadFactor = 4.0;
constexpr float attachDistance = 0.5f;
constexpr float centroidDistance = 0.4f;

// The nearest candidate must lie under `below`, and the second nearest at least `margin` farther
// away. The run leaves no joinable pair under 0.5, so a `below` has an effect only above that.
struct Attempt {
    float below;
    float margin;
};
// With the nearest large cluster at 0.62, a second one at 0.68 lets the join happen, and one at
// 0.66 is too close a rival.
constexpr Attempt joinLarge{0.7f, 0.05f};
constexpr Attempt joinKept{0.56f, 0.1f};
constexpr Attempt absorb{0.75f, 0.08f};

float dot(std::span<const float> a, std::span<const float> b) {
    return std::inner_product(a.begin(), a.end(), b.begin(), 0.0f);
}

// The unit vector of an embedding of the run's dimension, or nothing for one that cannot be compared.
std::optional<std::vector<float>> unitVector(const std::vector<float>& embedding, std::size_t dimension) {
    if (embedding.empty() || embedding.size() != dimension)
        return std::nullopt;
    for (float element : embedding)
        if (!std::isfinite(element))
            return std::nullopt;
    const float norm = std::sqrt(dot(embedding, embedding));
    if (!(norm > smallestNorm))
        return std::nullopt;
    std::vector<float> unit(embedding.size());
    std::transform(embedding.begin(), embedding.end(), unit.begin(), [&](float x) { return x / norm; });
    return unit;
}

// The target of cluster c when one candidate is clearly nearest, by the attempt's bounds.
std::optional<std::uint32_t> attempt(const SpeakerAgglomeration& run, std::uint32_t c,
                                     const std::vector<std::uint32_t>& targets, Attempt bounds) {
    std::vector<std::pair<float, std::uint32_t>> candidates;
    // Clusters that cannot be the same person are left out before the margin is measured, so they
    // never count as rivals.
    for (std::uint32_t t : targets)
        if (t != c && run.joinable(c, t))
            candidates.emplace_back(run.distance(c, t), t);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (candidates.empty() || !(candidates[0].first < bounds.below))
        return std::nullopt;
    // A single candidate has no rival and needs only the distance bound.
    if (candidates.size() > 1 && !(candidates[1].first - candidates[0].first >= bounds.margin))
        return std::nullopt;
    return candidates[0].second;
}

// The sum of unit vectors times their weights stands in for the centroid: cosine distance ignores
// scale, so it is never divided, and two entries are joined by adding their sums and votes.
struct Labelled {
    std::vector<float> sum;
    SpeakerAgglomeration::Votes votes;
};

} // namespace

float cosineDistance(std::span<const float> a, std::span<const float> b) {
    if (a.empty() || a.size() != b.size())
        return 1.0f;
    const float aa = dot(a, a);
    const float bb = dot(b, b);
    // Written as a negated comparison so that a NaN also gives 1.
    if (!(aa > 0) || !(bb > 0))
        return 1.0f;
    // The roots are taken apart because the product of two tiny or huge squares could leave the
    // range of float: 1e-25 times 1e-25 would become 0.
    return 1.0f - dot(a, b) / (std::sqrt(aa) * std::sqrt(bb));
}

std::vector<std::optional<int>> cluster(std::span<const Span> spans) {
    std::vector<std::optional<int>> result(spans.size());

    std::size_t dimension = 0;
    for (const Span& span : spans) {
        if (!span.embedding.empty()) {
            dimension = span.embedding.size();
            break;
        }
    }
    std::vector<std::optional<std::vector<float>>> units(spans.size());
    std::vector<std::uint32_t> valid;
    // `valid` comes out in increasing order, which the set difference further down needs.
    for (std::size_t i = 0; i < spans.size(); ++i) {
        units[i] = unitVector(spans[i].embedding, dimension);
        if (units[i])
            valid.push_back(std::uint32_t(i));
    }
    if (valid.empty())
        return result;

    // The run keeps a reference to this table, so it must outlive the run. It is filled from all
    // spans, also those without a usable embedding, so that `personOf` can be indexed by input
    // span.
    SpeakerAgglomeration::Persons table;
    std::vector<std::optional<std::string>> names(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i)
        names[i] = spans[i].person;
    const std::vector<std::optional<std::size_t>> personOf = table.add(names);

    // The longest spans carry the clearest voices; beyond the matrix's bound the rest only follow them.
    std::vector<std::uint32_t> chosen = valid;
    if (chosen.size() > mostSpans) {
        // Equal durations keep the earlier span. The second sort brings the choice back to input
        // order, which the set difference relies on.
        std::stable_sort(chosen.begin(), chosen.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return spans[a].duration > spans[b].duration; });
        chosen.resize(mostSpans);
        std::sort(chosen.begin(), chosen.end());
    }
    const std::size_t n = chosen.size();
    // Row k is the unit vector of `chosen[k]`. The rows are used again when the spans left out are
    // compared, so they must stay unchanged until then.
    std::vector<float> stacked(n * dimension);
    std::vector<double> durations(n);
    std::vector<std::optional<std::size_t>> persons(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::copy(units[chosen[k]]->begin(), units[chosen[k]]->end(), stacked.begin() + std::ptrdiff_t(k * dimension));
        durations[k] = spans[chosen[k]].duration;
        persons[k] = personOf[chosen[k]];
    }

    SpeakerAgglomeration run(stacked, dimension, durations, persons, table);
    run.run();

    // Facts of the clusters, then the small-cluster rules, each cluster once, on the distances as left.
    const std::vector<std::uint32_t>& clusters = run.clusters();
    std::vector<std::uint32_t> kept;
    std::vector<std::uint32_t> large;
    std::vector<char> spread(n, 0);
    for (std::uint32_t c : clusters) {
        const double weight = run.weight(c);
        double firstStart = std::numeric_limits<double>::infinity();
        double lastEnd = -std::numeric_limits<double>::infinity();
        for (std::uint32_t member : run.members(c)) {
            const Span& span = spans[chosen[member]];
            firstStart = std::min(firstStart, span.start);
            lastEnd = std::max(lastEnd, span.start + span.duration);
        }
        // A cluster weighing 8 s is spread when it reaches over more than max(4 × 8, 30) = 32 s,
        // one of 5 s when it reaches over more than 30 s. A single span is never spread.
        spread[c] = run.members(c).size() >= 2 && weight < largeWeight &&
                    lastEnd - firstStart > std::max(spreadFactor * weight, spreadSpan);
        if (weight >= largeWeight || (weight >= keptWeight && !spread[c]))
            kept.push_back(c);
        if (weight >= largeWeight)
            large.push_back(c);
    }

    // `target` has a meaning only for a cluster that joins; the spans of a dropped one get no
    // label.
    enum class Fate : std::uint8_t { stays, joins, dropped };
    std::vector<Fate> fate(n, Fate::stays);
    std::vector<std::uint32_t> target(n, 0);
    // Writes nothing when the attempt fails, so the caller can go on to another rule or leave the
    // cluster as it stays.
    auto joinIf = [&](std::uint32_t c, const std::vector<std::uint32_t>& targets, Attempt bounds) {
        if (auto to = attempt(run, c, targets, bounds)) {
            fate[c] = Fate::joins;
            target[c] = *to;
            return true;
        }
        return false;
    };
    // Without a kept cluster nothing is dropped, so a track made only of small clusters keeps
    // them.
    auto absorbOrDrop = [&](std::uint32_t c) {
        if (!kept.empty() && !joinIf(c, kept, absorb))
            fate[c] = Fate::dropped;
    };
    // The lighter the cluster, the harder the rule: under 3 s it is joined or dropped, from 3 s to
    // 6 s it can be dropped only with one or two spans, and from 6 s on it joins or stays. For
    // example, an unspread 4 s cluster of three spans at 0.58 from its only kept candidate stays,
    // since `joinKept` ends at 0.56; with two spans it would be absorbed. The run, `kept` and
    // `large` no longer change here, so the order of the clusters does not matter.
    for (std::uint32_t c : clusters) {
        const double weight = run.weight(c);
        const std::size_t members = run.members(c).size();
        if (weight < 3.0) {
            if (!spread[c] || !joinIf(c, large, joinLarge))
                absorbOrDrop(c);
        } else if (weight < 6.0) {
            if (spread[c]) {
                if (!joinIf(c, large, joinLarge) && members < 3)
                    absorbOrDrop(c);
            } else if (members <= 2) {
                absorbOrDrop(c);
            } else {
                joinIf(c, kept, joinKept);
            }
        } else if (weight < keptWeight) {
            if (spread[c])
                joinIf(c, large, joinLarge);
            else
                joinIf(c, kept, joinKept);
        } else if (weight < largeWeight && spread[c]) {
            joinIf(c, large, joinLarge);
        }
    }

    // Labels of the chosen spans: their cluster followed through the targets.
    std::vector<std::optional<std::uint32_t>> label(spans.size());
    // Targets come from `kept` or `large`, whose clusters match no rule above and stay, so one
    // step is enough. The step bound ends the walk even if targets formed a ring, and the span
    // then falls back to its own cluster.
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t c = run.clusterOf(k);
        std::uint32_t at = c;
        std::size_t steps = 0;
        while (fate[at] == Fate::joins && steps < clusters.size()) {
            at = target[at];
            ++steps;
        }
        if (fate[at] == Fate::joins)
            at = c;
        if (fate[at] != Fate::dropped)
            label[chosen[k]] = at;
    }

    // The spans left out of the matrix follow the chosen span they sound most like, in blocks of rows so
    // that a long track does not hold a second matrix of every pair.
    if (valid.size() > n) {
        std::vector<std::uint32_t> rest;
        std::set_difference(valid.begin(), valid.end(), chosen.begin(), chosen.end(), std::back_inserter(rest));
        // With n at 4000, a block needs 256 × 4000 similarities, about 4 MB of floats, however
        // many spans are left.
        constexpr std::size_t block = 256;
        std::vector<float> rows(block * dimension);
        std::vector<float> similarity(block * n);
        platform::MatrixProducts& products = blasProducts();
        for (std::size_t begin = 0; begin < rest.size(); begin += block) {
            const std::size_t count = std::min(block, rest.size() - begin);
            for (std::size_t r = 0; r < count; ++r)
                std::copy(units[rest[begin + r]]->begin(), units[rest[begin + r]]->end(),
                          rows.begin() + std::ptrdiff_t(r * dimension));
            // Both sides are unit vectors, so entry r * n + k serves as the cosine similarity of
            // the r-th span of the block and chosen span k.
            products.multiply(std::int64_t(count), std::int64_t(n), std::int64_t(dimension), rows.data(),
                              std::int64_t(dimension), stacked.data(), std::int64_t(dimension), true,
                              similarity.data(), std::int64_t(n));
            for (std::size_t r = 0; r < count; ++r) {
                const std::uint32_t s = rest[begin + r];
                const float* row = similarity.data() + r * n;
                std::optional<std::size_t> best;
                for (std::size_t k = 0; k < n; ++k) {
                    // A span with a known person passes over clusters whose prevailing person
                    // cannot be the same; clusters without a prevailing person stay open to it.
                    if (personOf[s]) {
                        const auto prevailing = run.prevailingPerson(run.clusterOf(k));
                        if (prevailing && !table.mayBe(*personOf[s], *prevailing))
                            continue;
                    }
                    if (!best || row[k] > row[*best])
                        best = k;
                }
                // A similarity of 0.6 is a distance of 0.4 and is followed, one of 0.45 is not.
                // The label copied may be none, when the cluster of the chosen span was dropped.
                if (best && 1.0f - row[*best] < attachDistance)
                    label[s] = label[chosen[*best]];
            }
        }
    }

    // Clusters whose duration-weighted centroids lie close are one voice split by the linkage.
    std::map<std::uint32_t, Labelled> labelled;
    // Spans labelled by similarity count here too. Votes take the plain duration, with 0 for one
    // that is not finite, while the sum uses the linkage's weight.
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (!label[i])
            continue;
        Labelled& entry = labelled[*label[i]];
        // Zero-fills a new entry and does nothing on later spans of the same label.
        entry.sum.resize(dimension, 0.0f);
        const float weight = float(SpeakerAgglomeration::weightOf(spans[i].duration));
        for (std::size_t d = 0; d < dimension; ++d)
            entry.sum[d] += (*units[i])[d] * weight;
        if (personOf[i])
            entry.votes[*personOf[i]] += std::isfinite(spans[i].duration) ? spans[i].duration : 0.0;
    }
    std::map<std::uint32_t, std::uint32_t> joinedInto;
    // Each pass joins only the closest pair and then measures everything again, because the join
    // moves the centroid and may change the prevailing person. It ends since each join removes one
    // label.
    for (;;) {
        struct Present {
            std::uint32_t label;
            const std::vector<float>* sum;
            std::optional<std::size_t> person;
        };
        // Holds pointers into `labelled`, so it is built anew in each pass, after the erase of the
        // previous one.
        std::vector<Present> present;
        for (const auto& [l, entry] : labelled)
            present.push_back({l, &entry.sum, SpeakerAgglomeration::prevailing(entry.votes)});
        std::optional<std::pair<std::size_t, std::size_t>> closest;
        // Starting at the bound lets only pairs nearer than 0.4 be chosen.
        float closestDistance = centroidDistance;
        for (std::size_t a = 0; a < present.size(); ++a) {
            for (std::size_t b = a + 1; b < present.size(); ++b) {
                const auto& pa = present[a].person;
                const auto& pb = present[b].person;
                if (pa && pb && !table.mayBe(*pa, *pb))
                    continue;
                const std::vector<float>& sa = *present[a].sum;
                const std::vector<float>& sb = *present[b].sum;
                if (sa.empty() || sa.size() != sb.size() || !(dot(sa, sa) > 0) || !(dot(sb, sb) > 0))
                    continue;
                const float d = cosineDistance(sa, sb);
                if (d < closestDistance) {
                    closestDistance = d;
                    closest = {a, b};
                }
            }
        }
        if (!closest)
            break;
        // `present` follows the map's order, so a is the lower label and the one that survives.
        const std::uint32_t a = present[closest->first].label;
        const std::uint32_t b = present[closest->second].label;
        Labelled& into = labelled[a];
        Labelled& from = labelled[b];
        for (std::size_t d = 0; d < dimension; ++d)
            into.sum[d] += from.sum[d];
        for (const auto& [person, seconds] : from.votes)
            into.votes[person] += seconds;
        // Only after its sum and votes were added, since `from` refers to the erased entry.
        labelled.erase(b);
        joinedInto[b] = a;
    }

    std::map<std::uint32_t, int> numbers;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (!label[i])
            continue;
        std::uint32_t l = *label[i];
        // Joins can chain: after 7 went into 5 and 5 into 2, label 7 is followed to 2. Each step
        // leads to a lower label, so the walk ends.
        for (auto found = joinedInto.find(l); found != joinedInto.end(); found = joinedInto.find(l))
            l = found->second;
        // The size is read before the insertion, so labels 9, 4, 9 become 0, 1, 0.
        auto [entry, added] = numbers.try_emplace(l, int(numbers.size()));
        result[i] = entry->second;
    }
    return result;
}

} // namespace corvanel::SpeakerClustering
