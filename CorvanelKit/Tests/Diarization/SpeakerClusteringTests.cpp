/*
 * Checks how timed spans of speech with voice embeddings are grouped into numbered speakers. A
 * table of small inputs, with distances placed close to the limits, goes through the whole
 * clustering and is compared label by label; two more tests cover an input one span over the bound
 * and the cosine distance itself. The last test runs the agglomeration alone on random voices and
 * compares its partition with a slow reference. Both partitions name a span by the lowest index in
 * its cluster, so the order in which clusters are listed does not matter.
 */
#include "CorvanelKit/Diarization/SpeakerAgglomeration.h"
#include "CorvanelKit/Diarization/SpeakerClustering.h"

#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelCore/Speakers/VoiceRecognition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using SpeakerClustering::Span;
using Labels = std::vector<std::optional<int>>;

// The cases rely on 16: a vector of sixteen ones has norm 4, so its cosine with the first axis is
// exactly 1/4. Another dimension would move the 0.75 case off its limit.
constexpr std::size_t dimension = 16;
constexpr std::nullopt_t none = std::nullopt;

// A vector of the test's dimension from its first elements.
std::vector<float> v(std::initializer_list<float> head) {
    // The head may hold at most 16 values, since the copy does not check the length; the remaining
    // elements stay zero.
    std::vector<float> vector(dimension, 0.0f);
    std::copy(head.begin(), head.end(), vector.begin());
    return vector;
}

// A unit vector at cosine distance d from the first axis.
std::vector<float> from0(double d) {
    // Needs d from 0 to 2, otherwise the root is of a negative number. For d = 0.6 the vector is
    // (0.4, 0.9165), whose dot product with the first axis is 0.4.
    const double c = 1 - d;
    return v({float(c), float(std::sqrt(1 - c * c))});
}

Span span(double start, double duration, std::vector<float> embedding, std::optional<std::string> person = none) {
    return Span{start, duration, std::move(embedding), std::move(person)};
}

struct Case {
    std::string name;
    std::vector<Span> spans;
    Labels labels;
};

std::vector<Case> cases() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Lengths 2 and 3 rather than 1, so the cases also show that only the direction of an
    // embedding counts.
    const auto e0 = v({2});
    const auto e1 = v({0, 3});
    // Cosine distance exactly 0.5 and 0.75 from the first axis, whatever the rounding of a norm.
    const auto half = v({1, 1, 1, 1});
    std::vector<float> quarter(dimension, 1.0f);
    // Two pairs spread about their centres: each pair 0.44 apart, every pair across 0.5164, while the
    // centres lie at 1 − cos β.
    const double cosA = std::sqrt(0.78), sinA = std::sqrt(0.22);
    // Across the pairs the four distances average 1 − 0.78·cosB, which is 0.5164 for 0.62 and
    // 0.5476 for 0.58. Both are beyond 0.5, so average linkage leaves two clusters. The ±sinA
    // parts cancel in each centroid, so the centroids lie 1 − cosB apart: 0.38 joins in the later
    // centroid step, 0.42 does not.
    auto pairs = [&](double cosB) {
        const double sinB = std::sqrt(1 - cosB * cosB);
        return std::vector<Span>{
            span(0, 1, v({float(cosA), 0, float(sinA)})),
            span(5, 1, v({float(cosA), 0, float(-sinA)})),
            span(10, 1, v({float(cosA * cosB), float(cosA * sinB), 0, float(sinA)})),
            span(15, 1, v({float(cosA * cosB), float(cosA * sinB), 0, float(-sinA)})),
        };
    };
    // c at the first axis; b at cosine 0.8 from c; a at 0.48 from c and 0.91 from b.
    const auto a = v({0.48f, float(std::sqrt(1 - 0.48 * 0.48))});
    // a and b join first, at 0.09. Their linkage to c is then (1·0.52 + w·0.2) / (1 + w): 0.491
    // when b weighs 0.1, which joins, but 0.505 with its true 0.05 s, which would not.
    const auto b = v({0.8f, 0.6f});

    // Labels are in the order of the input, and numbers follow position in the list, not start
    // time: in the 15 s cases the span starting at 100 s comes first and gets 0. In the 80 % cases
    // Anna holds 2.5 of 3.5 named seconds (71 %), so Bert may join, or 2.5 of 3 (83 %), so he may
    // not. The spread cases differ only in extent, from 0 to 70 s against 0 to 50 s.
    return {
        {"no spans", {}, {}},
        {"only empty embeddings", {span(0, 1, {}), span(1, 1, {})}, {none, none}},
        {"unusable embeddings",
         {span(0, 1, e0), span(1, 1, {1, 0}), span(2, 1, v({nan, 1})), span(3, 1, v({})),
          span(4, 1, v({1e-7f, 1e-7f})), span(5, 1, e0)},
         {0, none, none, none, none, 0}},
        {"the first non-empty embedding sets the length",
         {span(0, 1, {}), span(1, 1, {1, 0}), span(2, 1, e0), span(3, 1, {2, 0})},
         {none, 0, none, 0}},
        {"exactly 0.5 apart stays apart", {span(0, 1, e0), span(1, 1, half)}, {0, 1}},
        {"0.4999 apart is joined", {span(0, 1, e0), span(1, 1, from0(0.4999))}, {0, 0}},
        {"0.05 s weighs 0.1 in the linkage", {span(0, 1, a), span(1, 0.05, b), span(2, 1, e0)}, {0, 0, 0}},
        {"persons that cannot be one never join",
         {span(0, 3, e0, "Anna"), span(3, 3, from0(0.1), "Bert")},
         {0, 1}},
        {"a name in a longer name may be one person",
         {span(0, 3, e0, "Anna"), span(3, 3, from0(0.1), " anna lee")},
         {0, 0}},
        {"a person under 2 s joins freely", {span(0, 1.5, e0, "Anna"), span(3, 1.5, from0(0.1), "Bert")}, {0, 0}},
        {"a person under 80 % joins freely",
         {span(0, 2.5, e0, "Anna"), span(3, 1, e0, "Carl"), span(6, 3, from0(0.2), "Bert")},
         {0, 0, 0}},
        {"a person of 80 % or more prevails",
         {span(0, 2.5, e0, "Anna"), span(3, 0.5, e0, "Carl"), span(6, 3, from0(0.2), "Bert")},
         {0, 0, 1}},
        {"2.9 s is absorbed at 0.74", {span(0, 12, e0), span(20, 2.9, from0(0.74))}, {0, 0}},
        {"2.9 s is dropped at 0.75", {span(0, 12, e0), span(20, 2.9, quarter)}, {0, none}},
        {"15 s spread over 70 s joins a large cluster",
         {span(100, 25, e0), span(0, 7.5, from0(0.6)), span(62.5, 7.5, from0(0.6))},
         {0, 0, 0}},
        {"15 s over 50 s is kept",
         {span(100, 25, e0), span(0, 7.5, from0(0.6)), span(42.5, 7.5, from0(0.6))},
         {0, 1, 1}},
        {"centroids closer than 0.4 join", pairs(0.62), {0, 0, 0, 0}},
        {"centroids 0.42 apart stay", pairs(0.58), {0, 0, 1, 1}},
        {"numbers follow first appearance",
         {span(0, 1, {}), span(1, 1, v({0.4f, 0, float(std::sqrt(0.84))})), span(2, 12, e0), span(20, 12, e1)},
         {none, 0, 0, 1}},
    };
}

TEST(SpeakerClusteringTest, Clusters) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpeakerClustering::cluster(c.spans), c.labels);
    }
}

// One span more than the bound forces the path where a span is labelled by comparison with the
// chosen ones instead of being clustered.
TEST(SpeakerClusteringTest, SpansBeyondTheBoundFollowTheirMostSimilarChosenSpan) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    // Slot 0 is reserved for the shortest span, which is filled in anew for each case below; the 1
    // s spans after it stay the same.
    std::vector<Span> spans(1);
    for (std::size_t i = 0; i < SpeakerClustering::mostSpans; ++i) {
        // The noise goes only into axes 2 to 7, where the short span is zero. It leaves the dot
        // product alone and can only lengthen this vector, so the cosine with the short span is at
        // most 0.8 or 0.5, the value of its first element.
        std::vector<float> embedding = v({1});
        for (std::size_t d = 2; d < 8; ++d)
            embedding[d] = noise(random);
        spans.push_back(span(double(i), 1, embedding));
    }
    // The shortest span is left out of the matrix; clustered directly, it would be absorbed either way.
    struct Shortest {
        std::string name;
        std::vector<float> embedding;
        std::optional<int> label;
    };
    for (const Shortest& s : {Shortest{"similar", v({0.8f, 0.6f}), 0},
                              Shortest{"similarity 0.5 at best", v({0.5f, float(std::sqrt(0.75))}), none}}) {
        SCOPED_TRACE(s.name);
        spans[0] = span(5000, 0.5, s.embedding);
        const Labels labels = SpeakerClustering::cluster(spans);
        EXPECT_EQ(labels[0], s.label);
        // The short span must not disturb the others: all of them still form speaker 0.
        const int others = int(std::count(labels.begin() + 1, labels.end(), std::optional<int>(0)));
        EXPECT_EQ(others, int(SpeakerClustering::mostSpans));
    }
}

TEST(SpeakerClusteringTest, CosineDistance) {
    struct Row {
        std::string name;
        std::vector<float> a, b;
        float distance;
    };
    // Distances run from 0 to 2, and inputs without a usable direction or of unequal length give
    // 1, the same as orthogonal vectors, rather than NaN or a failure.
    const std::vector<Row> rows = {
        {"same direction, other scale", {1, 2, 3}, {2, 4, 6}, 0},
        {"orthogonal", {1, 0}, {0, 5}, 1},
        {"opposite", {1, 1}, {-2, -2}, 2},
        {"different lengths", {1, 0}, {1, 0, 0}, 1},
        {"empty", {}, {}, 1},
        {"all zero", {0, 0}, {1, 0}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(SpeakerClustering::cosineDistance(row.a, row.b), row.distance, 1e-6);
    }
}

// Duration-weighted average linkage the plain way: at every step every pair of clusters is measured again
// from their members, and the closest pair that may be one person joins.
std::vector<std::size_t> referencePartition(const std::vector<std::vector<float>>& units,
                                            const std::vector<double>& durations,
                                            const std::vector<std::optional<std::string>>& names) {
    const std::size_t n = units.size();
    std::vector<std::string> keys;
    std::vector<int> person(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        // A name whose key is empty counts as no name, so its span keeps −1 and never blocks a
        // join.
        if (!names[i] || RememberedVoice::key(*names[i]).empty())
            continue;
        const std::string key = RememberedVoice::key(*names[i]);
        auto found = std::find(keys.begin(), keys.end(), key);
        // For a new key the offset of end() is the index the key is about to get. It has to be
        // read before push_back, which may invalidate the iterator.
        person[i] = int(found - keys.begin());
        if (found == keys.end())
            keys.push_back(key);
    }
    std::vector<char> mayBe(keys.size() * keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::size_t j = 0; j < keys.size(); ++j)
            mayBe[i * keys.size() + j] = VoiceRecognition::mayBe(keys[i], keys[j]);
    std::vector<double> d0(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            double dot = 0;
            for (std::size_t k = 0; k < units[i].size(); ++k)
                dot += double(units[i][k]) * double(units[j][k]);
            // The vectors have unit length, so 1 − dot is the cosine distance; rounding can push
            // it slightly outside 0 to 2, hence the clamp.
            d0[i * n + j] = std::min(std::max(1 - dot, 0.0), 2.0);
        }
    }
    // The 0.1 s floor applies to the linkage only; the votes for a person below use the true
    // durations.
    auto weight = [&](std::size_t i) { return std::max(durations[i], 0.1); };
    std::vector<std::vector<std::size_t>> clusters(n);
    for (std::size_t i = 0; i < n; ++i)
        clusters[i] = {i};
    // The person with the most seconds prevails given at least 2 s and 80 % of the named seconds;
    // unnamed time is left out of the total. Equal votes go to the lower index, since the map is
    // ordered and the comparison strict. An empty cluster yields −1.
    auto prevailing = [&](const std::vector<std::size_t>& members) -> int {
        std::map<int, double> votes;
        double total = 0;
        for (std::size_t m : members) {
            if (person[m] >= 0) {
                votes[person[m]] += durations[m];
                total += durations[m];
            }
        }
        int top = -1;
        for (const auto& [p, seconds] : votes)
            if (top < 0 || seconds > votes[top])
                top = p;
        return top >= 0 && votes[top] >= 2.0 && votes[top] >= 0.8 * total ? top : -1;
    };
    for (;;) {
        std::vector<int> prevailingOf(n, -1);
        std::vector<double> weightOf(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            prevailingOf[i] = prevailing(clusters[i]);
            for (std::size_t a : clusters[i])
                weightOf[i] += weight(a);
        }
        double best = std::numeric_limits<double>::infinity();
        std::size_t bi = 0, bj = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (clusters[i].empty())
                continue;
            const int pi = prevailingOf[i];
            for (std::size_t j = i + 1; j < n; ++j) {
                if (clusters[j].empty())
                    continue;
                const int pj = prevailingOf[j];
                // Only two prevailing persons can forbid a join; a cluster without one may join
                // any other.
                if (pi >= 0 && pj >= 0 && !mayBe[std::size_t(pi) * keys.size() + std::size_t(pj)])
                    continue;
                double sum = 0;
                for (std::size_t a : clusters[i])
                    for (std::size_t b : clusters[j])
                        sum += weight(a) * weight(b) * d0[a * n + b];
                const double linkage = sum / (weightOf[i] * weightOf[j]);
                // Being strict, this keeps the first of equally close pairs, the one with the
                // lowest i and then j.
                if (linkage < best) {
                    best = linkage;
                    bi = i;
                    bj = j;
                }
            }
        }
        // Also ends the loop when no pair is allowed, as best is then still infinite. Exactly 0.5
        // does not join.
        if (!(best < 0.5))
            break;
        // The later cluster is emptied, not erased, so the indices of the others stay valid; empty
        // slots are skipped above.
        clusters[bi].insert(clusters[bi].end(), clusters[bj].begin(), clusters[bj].end());
        clusters[bj].clear();
    }
    // Each span named by the first span of its cluster.
    std::vector<std::size_t> first(n);
    for (const auto& members : clusters) {
        if (members.empty())
            continue;
        const std::size_t lowest = *std::min_element(members.begin(), members.end());
        for (std::size_t m : members)
            first[m] = lowest;
    }
    return first;
}

TEST(SpeakerClusteringTest, TheAgglomerationJoinsWhatThePlainOneJoins) {
    // Spellings that differ in case and names contained in longer ones give the name rule pairs to
    // allow as well as pairs to forbid.
    const std::vector<std::string> people = {"Anna", "Anna Lee", "ANNA", "Bert", "Carl", "Dora Kim", "Kim", "Eve"};
    for (unsigned seed = 1; seed <= 4; ++seed) {
        for (bool named : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (named ? " with names" : " without names"));
            // Both runs of a seed start from the same centres, but the named one draws extra
            // numbers for names, so their spans soon differ.
            std::mt19937 random(seed);
            std::normal_distribution<float> gauss;
            std::uniform_real_distribution<double> uniform(0, 1);
            constexpr std::size_t voices = 10, n = 300;
            std::vector<std::vector<float>> centres(voices, std::vector<float>(dimension));
            for (auto& centre : centres)
                for (float& x : centre)
                    x = gauss(random);
            std::vector<std::vector<float>> units;
            std::vector<double> durations;
            std::vector<std::optional<std::string>> names;
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t voice = std::size_t(uniform(random) * voices);
                // Spread so that many pairs of one voice lie on either side of the joining distance.
                const float spread = voice % 2 ? 0.2f : 0.3f;
                std::vector<float> x(dimension);
                float norm = 0;
                for (std::size_t d = 0; d < dimension; ++d) {
                    x[d] = centres[voice][d] / 4 + spread * gauss(random);
                    norm += x[d] * x[d];
                }
                // norm holds the squared length. Scaling to unit length is required because the
                // reference takes 1 − dot as the distance.
                for (float& e : x)
                    e /= std::sqrt(norm);
                units.push_back(x);
                // About a tenth of the spans fall under the 0.1 s weight floor; the rest last from
                // 1 s to e^2.5, about 12 s, on both sides of the 2 s a person needs.
                durations.push_back(uniform(random) < 0.1 ? 0.05 : std::exp(uniform(random) * 2.5));
                std::optional<std::string> name;
                if (named && uniform(random) < 0.6)
                    name = people[uniform(random) < 0.85 ? voice % people.size()
                                                          : std::size_t(uniform(random) * people.size())];
                names.push_back(name);
            }

            std::vector<float> stacked;
            for (const auto& x : units)
                stacked.insert(stacked.end(), x.begin(), x.end());
            SpeakerAgglomeration::Persons table;
            const auto persons = table.add(names);
            SpeakerAgglomeration run(stacked, dimension, durations, persons, table);
            run.run();
            // Clusters are identified here by their lowest member, as in the reference, because
            // cluster numbers of the two need not agree.
            std::vector<std::size_t> ours(n);
            for (std::uint32_t c : run.clusters()) {
                const auto& members = run.members(c);
                const std::size_t lowest = *std::min_element(members.begin(), members.end());
                for (std::uint32_t m : members)
                    ours[m] = lowest;
            }
            const auto reference = referencePartition(units, durations, names);
            EXPECT_EQ(ours, reference);
            // The inputs are worth comparing: some joins, some clusters left apart.
            EXPECT_GT(run.clusters().size(), voices / 2);
            // With 300 spans and 10 voices this asks for more than 5 and fewer than 100 clusters.
            EXPECT_LT(run.clusters().size(), n / 3);
        }
    }
}

} // namespace
} // namespace corvanel
