#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanel {

// The agglomerative stage of speaker clustering: spans of speech, each a unit vector, joined pair by pair
// under duration-weighted average linkage on their cosine distance until the closest pair of clusters lies
// 0.5 or farther apart. Clusters whose prevailing persons (the names a meeting application showed while
// they spoke) cannot be one person are never joined.
//
// Each cluster keeps its nearest neighbour, and a join recomputes only the neighbours it can have changed:
// average linkage never brings a joined cluster nearer to a third than the nearer of its two parts was, so
// only the clusters whose nearest was one of the two need a new look, unless the join changed who prevails
// in the joined cluster, which can make pairs joinable that were not.
//
// Clusters are numbered by the span they started from. Not thread-safe; one object per run.
class SpeakerAgglomeration {
public:
    static constexpr float joinDistance = 0.5f;
    static constexpr double shortestWeight = 0.1;     // seconds a span weighs at least
    static constexpr double prevailingSeconds = 2.0;  // least seconds of the prevailing person
    static constexpr double prevailingShare = 0.8;    // least share of all named seconds

    // The distinct folded names of the spans and which pairs of them may be one person.
    struct Persons {
        std::vector<std::string> keys;
        std::vector<char> compatible; // keys.size() squared, row by row

        // Folds each name; an empty fold has no index. The answer gives each name's index.
        std::vector<std::optional<std::size_t>> add(const std::vector<std::optional<std::string>>& names);
        bool mayBe(std::size_t a, std::size_t b) const { return compatible[a * keys.size() + b] != 0; }
    };

    // Seconds spoken by each person index.
    using Votes = std::map<std::size_t, double>;
    // The person with the most seconds (the lower index on a tie) when that person has at least 2 s and at
    // least 80 % of all the seconds.
    static std::optional<std::size_t> prevailing(const Votes& votes);
    // The weight of a span of this length in the linkage and in centroids.
    static double weightOf(double duration);

    // `units` holds one unit vector of `dimension` floats per span, row after row. The distances are made
    // here, with one matrix product. Throws InferenceError when OpenBLAS cannot be loaded.
    SpeakerAgglomeration(std::span<const float> units, std::size_t dimension, std::span<const double> durations,
                         std::span<const std::optional<std::size_t>> persons, const Persons& table);

    void run();

    std::size_t count() const { return weight_.size(); }
    // Active clusters, in increasing number.
    const std::vector<std::uint32_t>& clusters() const { return active_; }
    std::uint32_t clusterOf(std::size_t span) const { return clusterOf_[span]; }
    double weight(std::size_t cluster) const { return weight_[cluster]; }
    const std::vector<std::uint32_t>& members(std::size_t cluster) const { return members_[cluster]; }
    std::optional<std::size_t> prevailingPerson(std::size_t cluster) const;
    // The linkage distance of two active clusters (of two spans before the run).
    float distance(std::size_t a, std::size_t b) const { return distances_[a * count() + b]; }
    bool joinable(std::size_t a, std::size_t b) const;

private:
    void findNearest(std::uint32_t cluster);
    void join(std::uint32_t into, std::uint32_t from);

    const Persons& table_;
    std::vector<float> distances_; // count() squared, row by row
    std::vector<double> weight_;
    std::vector<Votes> votes_;
    std::vector<std::int32_t> prevailing_; // -1 for none
    std::vector<std::int32_t> nearest_;    // -1 for none
    std::vector<float> nearestDistance_;
    std::vector<char> isActive_;
    std::vector<std::uint32_t> active_;
    std::vector<std::vector<std::uint32_t>> members_;
    std::vector<std::uint32_t> clusterOf_;
    bool anyPerson_ = false;
};

} // namespace corvanel
