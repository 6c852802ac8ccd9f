// The agglomeration of speaker clustering over stored vectors: the distance matrix by one product of the
// unit vectors, then the joining loop, timed apart. Writes each span's cluster as the first span of it.
// Usage: bench_clustering <vectors.f32> <dimension> <labels out> [runs]

#include "../common/Harness.h"
#include "CorvanelKit/Diarization/SpeakerAgglomeration.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace corvanel;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <vectors.f32> <dimension> <labels out> [runs]\n", argv[0]);
        return 64;
    }
    const std::vector<float> raw = bench::readSamples(argv[1]);
    const std::size_t dimension = std::stoul(argv[2]);
    const int runs = argc > 4 ? std::stoi(argv[4]) : 3;
    const std::size_t n = raw.size() / dimension;

    // Unit vectors as the clustering makes them; every span lasts 1 s and has no name.
    std::vector<float> units(raw.begin(), raw.begin() + std::ptrdiff_t(n * dimension));
    for (std::size_t i = 0; i < n; ++i) {
        float* row = units.data() + i * dimension;
        float norm = 0;
        for (std::size_t d = 0; d < dimension; ++d)
            norm += row[d] * row[d];
        norm = std::sqrt(norm);
        for (std::size_t d = 0; d < dimension; ++d)
            row[d] /= norm;
    }
    const std::vector<double> durations(n, 1.0);
    const std::vector<std::optional<std::size_t>> persons(n);
    const SpeakerAgglomeration::Persons table;

    std::vector<double> totals, loops;
    std::vector<std::size_t> first(n);
    std::size_t clusters = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        SpeakerAgglomeration agglomeration(units, dimension, durations, persons, table);
        const auto joined = std::chrono::steady_clock::now();
        agglomeration.run();
        loops.push_back(bench::secondsSince(joined));
        totals.push_back(bench::secondsSince(start));
        clusters = agglomeration.clusters().size();
        for (std::uint32_t c : agglomeration.clusters()) {
            const auto& members = agglomeration.members(c);
            const std::uint32_t lowest = *std::min_element(members.begin(), members.end());
            for (std::uint32_t m : members)
                first[m] = lowest;
        }
    }
    std::ofstream out(argv[3]);
    for (std::size_t label : first)
        out << label << '\n';
    std::printf("ours total %.4f agglomeration %.4f clusters %zu spans %zu\n", bench::median(totals),
                bench::median(loops), clusters, n);
    return 0;
}
