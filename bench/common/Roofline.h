#pragma once

// What this machine allows at a given thread count, measured the way the models use it: single-precision
// matrix products through OpenBLAS split over our pool (the peak a compute-bound stage can reach), and a
// STREAM-style triad over arrays far larger than the caches (the rate a stage that streams its weights once
// can reach). Both are the best of a few runs, since a loaded machine only ever makes a run slower.
#include "CorvanelKit/Inference/Linear.h"
#include "CorvanelKit/Inference/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace bench {

struct Roofline {
    double gflops = 0;        // GFLOP/s of sgemm on large squares
    double bytesPerSecond = 0; // triad: two arrays read and one written, per second

    static Roofline measure(corvanel::ThreadPool& pool) {
        using clock = std::chrono::steady_clock;
        Roofline limit;
        {
            constexpr std::int64_t n = 2048;
            std::vector<float> a(std::size_t(n * n), 0.5f), b(a.size(), 0.25f), c(a.size());
            for (int run = 0; run < 5; ++run) {
                const auto start = clock::now();
                corvanel::Linear::gemm(pool, n, n, n, a.data(), n, b.data(), n, false, c.data(), n);
                const double seconds = std::chrono::duration<double>(clock::now() - start).count();
                limit.gflops = std::max(limit.gflops, 2.0 * double(n) * double(n) * double(n) / seconds / 1e9);
            }
        }
        {
            // 3 × 256 MiB: eight times the last-level cache of any machine this runs on.
            constexpr std::size_t count = std::size_t(64) << 20;
            const std::unique_ptr<float[]> a(new float[count]), b(new float[count]), c(new float[count]);
            const auto each = [&](auto&& step) {
                pool.parallelFor(count, std::size_t(1) << 20, [&](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i)
                        step(i);
                });
            };
            each([&](std::size_t i) { a[i] = 0, b[i] = 1, c[i] = 2; }); // fault the pages in on every thread
            for (int run = 0; run < 5; ++run) {
                const auto start = clock::now();
                each([&](std::size_t i) { a[i] = b[i] + 3.0f * c[i]; });
                const double seconds = std::chrono::duration<double>(clock::now() - start).count();
                limit.bytesPerSecond = std::max(limit.bytesPerSecond, 3.0 * double(count) * sizeof(float) / seconds);
            }
        }
        return limit;
    }
};

} // namespace bench
