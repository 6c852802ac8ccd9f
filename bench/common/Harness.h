#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The value below which the given fraction of the samples lie (0.95: the 95th percentile).
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

inline double milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The raw little-endian float32 samples the run scripts write; a missing or empty file ends the benchmark
// rather than timing a pass over nothing.
inline std::vector<float> readSamples(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff bytes = file ? std::streamoff(file.tellg()) : 0;
    if (bytes < std::streamoff(sizeof(float))) {
        std::fprintf(stderr, "bench: %s holds no samples\n", path.c_str());
        std::exit(66);
    }
    std::vector<float> samples(std::size_t(bytes) / sizeof(float));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    return samples;
}

// The line a benchmark's figures are read from: "result <what>: ours … reference … ratio …".
inline void printResult(const std::string& what, double ours, double reference, const char* unit, int decimals = 2) {
    std::printf("result %s: ours %.*f %s reference %.*f %s ratio %.3f\n", what.c_str(), decimals, ours, unit, decimals,
                reference, unit, reference > 0 ? ours / reference : 0.0);
}

} // namespace bench
