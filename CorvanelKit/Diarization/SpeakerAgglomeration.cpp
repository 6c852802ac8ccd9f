/*
 * Groups spans of speech into speakers by repeatedly joining the two closest clusters, where
 * distance is one minus the dot product of the spans' vectors. The constructor makes each span its
 * own cluster and fills an n by n distance matrix; run then joins until no permitted pair is
 * closer than joinDistance. Names known for spans act as votes weighted in seconds, and two
 * clusters whose prevailing persons cannot be the same are never joined. Each cluster caches its
 * nearest joinable neighbour, so findNearest has to run again wherever a join makes that cache
 * stale.
 */
#include "CorvanelKit/Diarization/SpeakerAgglomeration.h"

#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelCore/Speakers/VoiceRecognition.h"
#include "CorvanelKit/Inference/BlasProducts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanel {

namespace {

// Greater than any real distance, so a cluster with no joinable neighbour never wins a comparison.
constexpr float none = std::numeric_limits<float>::infinity();

} // namespace

// Indices point into keys, which only grows here, so those from earlier calls stay valid. A
// missing name or an empty key gives an empty entry, and a repeated key gives its first index
// again.
std::vector<std::optional<std::size_t>> SpeakerAgglomeration::Persons::add(
    const std::vector<std::optional<std::string>>& names) {
    std::vector<std::optional<std::size_t>> indices;
    indices.reserve(names.size());
    for (const auto& name : names) {
        if (!name) {
            indices.emplace_back();
            continue;
        }
        std::string key = RememberedVoice::key(*name);
        if (key.empty()) {
            indices.emplace_back();
            continue;
        }
        auto found = std::find(keys.begin(), keys.end(), key);
        // Taken before the push_back, which may invalidate found; for a new key the end position
        // is the index it is about to get.
        indices.emplace_back(std::size_t(found - keys.begin()));
        if (found == keys.end())
            keys.push_back(std::move(key));
    }
    const std::size_t n = keys.size();
    // Rebuilt whole, since the row length n changes with the number of keys.
    compatible.assign(n * n, 0);
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b)
            compatible[a * n + b] = VoiceRecognition::mayBe(keys[a], keys[b]) ? 1 : 0;
    return indices;
}

// The top person must reach both a minimum of seconds and a minimum share of all the votes;
// otherwise the cluster counts as unnamed. On equal seconds the first one visited stays.
std::optional<std::size_t> SpeakerAgglomeration::prevailing(const Votes& votes) {
    std::optional<std::size_t> top;
    double topSeconds = 0;
    double total = 0;
    for (const auto& [person, seconds] : votes) {
        total += seconds;
        if (!top || seconds > topSeconds) {
            top = person;
            topSeconds = seconds;
        }
    }
    if (top && topSeconds >= prevailingSeconds && topSeconds >= prevailingShare * total)
        return top;
    return std::nullopt;
}

double SpeakerAgglomeration::weightOf(double duration) {
    // A span of no length (or of an unreadable one) still counts a little rather than poisoning the sums.
    return duration > shortestWeight ? duration : shortestWeight;
}

SpeakerAgglomeration::SpeakerAgglomeration(std::span<const float> units, std::size_t dimension,
                                           std::span<const double> durations,
                                           std::span<const std::optional<std::size_t>> persons,
                                           const Persons& table)
    : table_(table) {
    const std::size_t n = durations.size();
    distances_.assign(n * n, 0.0f);
    if (n > 0 && dimension > 0) {
        blasProducts().multiply(std::int64_t(n), std::int64_t(n), std::int64_t(dimension), units.data(),
                                std::int64_t(dimension), units.data(), std::int64_t(dimension), true,
                                distances_.data(), std::int64_t(n));
    }
    // A product of 0.8 becomes distance 0.2; one rounded slightly above 1 becomes 0 instead of a
    // negative distance.
    for (float& d : distances_)
        d = std::min(std::max(1.0f - d, 0.0f), 2.0f);

    weight_.resize(n);
    votes_.resize(n);
    prevailing_.assign(n, -1);
    nearest_.assign(n, -1);
    nearestDistance_.assign(n, none);
    isActive_.assign(n, 1);
    active_.resize(n);
    members_.resize(n);
    clusterOf_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        weight_[i] = weightOf(durations[i]);
        if (persons[i]) {
            // A duration that is not finite votes with 0 seconds, which keeps the vote totals
            // finite.
            votes_[i][*persons[i]] = std::isfinite(durations[i]) ? durations[i] : 0.0;
            anyPerson_ = true;
        }
        if (auto person = prevailing(votes_[i]))
            prevailing_[i] = std::int32_t(*person);
        active_[i] = std::uint32_t(i);
        members_[i] = {std::uint32_t(i)};
        clusterOf_[i] = std::uint32_t(i);
    }
}

std::optional<std::size_t> SpeakerAgglomeration::prevailingPerson(std::size_t cluster) const {
    if (prevailing_[cluster] < 0)
        return std::nullopt;
    return std::size_t(prevailing_[cluster]);
}

// A cluster without a prevailing person may join any other; the table decides only when both have
// one.
bool SpeakerAgglomeration::joinable(std::size_t a, std::size_t b) const {
    if (prevailing_[a] < 0 || prevailing_[b] < 0)
        return true;
    return table_.mayBe(std::size_t(prevailing_[a]), std::size_t(prevailing_[b]));
}

void SpeakerAgglomeration::findNearest(std::uint32_t cluster) {
    const float* row = distances_.data() + std::size_t(cluster) * count();
    std::int32_t best = -1;
    float bestDistance = none;
    // Scanning upward and keeping the first strictly smaller distance gives ties to the lower number.
    if (!anyPerson_ || prevailing_[cluster] < 0) {
        for (std::uint32_t m : active_) {
            if (m != cluster && row[m] < bestDistance && (!anyPerson_ || joinable(cluster, m))) {
                best = std::int32_t(m);
                bestDistance = row[m];
            }
        }
    } else {
        for (std::uint32_t m : active_) {
            if (m != cluster && row[m] < bestDistance && joinable(cluster, m)) {
                best = std::int32_t(m);
                bestDistance = row[m];
            }
        }
    }
    nearest_[cluster] = best;
    nearestDistance_[cluster] = bestDistance;
}

void SpeakerAgglomeration::run() {
    for (std::uint32_t i : active_)
        findNearest(i);
    while (!active_.empty()) {
        std::int32_t c = -1;
        float smallest = none;
        for (std::uint32_t i : active_) {
            if (nearestDistance_[i] < smallest) {
                smallest = nearestDistance_[i];
                c = std::int32_t(i);
            }
        }
        // Stops when no cluster has a joinable neighbour or the closest pair is not strictly below
        // the limit. Each join removes one active cluster, so the loop ends.
        if (c < 0 || nearest_[c] < 0 || !(smallest < joinDistance))
            break;
        join(std::uint32_t(c), std::uint32_t(nearest_[c]));
    }
}

// Merges p into c, which keeps its number; p leaves active_, so its row and column are no longer
// read.
void SpeakerAgglomeration::join(std::uint32_t c, std::uint32_t p) {
    const std::size_t n = count();
    const double wc = weight_[c];
    const double wp = weight_[p];
    float* rowC = distances_.data() + std::size_t(c) * n;
    const float* rowP = distances_.data() + std::size_t(p) * n;
    for (std::uint32_t v : active_) {
        if (v == c || v == p)
            continue;
        // Mean weighted by duration: weights 3 and 1 with distances 0.2 and 0.6 give 0.3. It is
        // written to both halves to keep the matrix symmetric.
        const float d = float((wc * double(rowC[v]) + wp * double(rowP[v])) / (wc + wp));
        rowC[v] = d;
        distances_[std::size_t(v) * n + c] = d;
    }

    weight_[c] = wc + wp;
    isActive_[p] = 0;
    // The binary search relies on active_ being ascending, which erase preserves.
    active_.erase(std::lower_bound(active_.begin(), active_.end(), p));
    for (std::uint32_t span : members_[p])
        clusterOf_[span] = c;
    members_[c].insert(members_[c].end(), members_[p].begin(), members_[p].end());
    members_[p].clear();

    // Read before the votes merge, to tell below whether the prevailing person changed.
    const std::int32_t hadC = prevailing_[c];
    const std::int32_t hadP = prevailing_[p];
    for (const auto& [person, seconds] : votes_[p])
        votes_[c][person] += seconds;
    votes_[p].clear();
    const auto now = prevailing(votes_[c]);
    prevailing_[c] = now ? std::int32_t(*now) : -1;
    prevailing_[p] = -1;

    // Needs the new distances, active_ and prevailing person of c, so it comes after all of those
    // updates.
    findNearest(c);
    // Losing or changing the prevailing person can make c joinable with clusters it was kept from, so every
    // neighbour is looked at again; otherwise a join only moves neighbours that pointed at c or p.
    const bool everyone = (hadC >= 0 && prevailing_[c] != hadC) || (hadP >= 0 && prevailing_[c] != hadP);
    // A mean cannot be smaller than both of its inputs, so a neighbour pointing elsewhere keeps
    // its choice unless joinability has widened.
    for (std::uint32_t v : active_) {
        if (v != c && (everyone || nearest_[v] == std::int32_t(c) || nearest_[v] == std::int32_t(p)))
            findNearest(v);
    }
}

} // namespace corvanel
