// Times the quantized products of the speech decoder's shapes on weights that make_weights.py wrote, for
// run.sh to set beside numpy on the same weights. Usage: bench_inference-kernels <folder> <threads> [serve]
// Without `serve` it times every case once; with it, it times the case named on each line of its input, so
// that run.sh can take turns with numpy, one case at a time.
#include "CorvanelKit/Inference/InferenceBackend.h"
#include "CorvanelKit/Inference/Linear.h"
#include "CorvanelKit/Inference/SafetensorsRepository.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

using namespace corvanel;

namespace {

// The median of repeated runs, in milliseconds: at least 5 runs and about a second of work.
template <typename Work> double medianMilliseconds(Work work) {
    work(); // warm caches and page in the mapped weights
    std::vector<double> times;
    const auto start = std::chrono::steady_clock::now();
    while (times.size() < 5 || (std::chrono::steady_clock::now() - start < std::chrono::seconds(1) && times.size() < 200)) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    return times[times.size() / 2];
}

Tensor randomInput(std::int64_t rows, std::int64_t cols) {
    std::mt19937 generator(7);
    std::normal_distribution<float> normal;
    Tensor x({rows, cols});
    for (float& v : x.values())
        v = normal(generator);
    return x;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <threads> [serve]\n", argv[0]);
        return 64;
    }
    const std::size_t threads = std::stoul(argv[2]);
    InferenceBackend::shared().setUp(threads);
    ThreadPool& pool = *InferenceBackend::shared().pool();
    const auto repository = SafetensorsRepository::open(argv[1]);
    const QuantizedMatrix::Format format{8, 64};

    struct Case {
        const char* name;
        const char* weight;
        std::int64_t rows;
    };
    const Case cases[] = {
        {"matvec-1024-3072", "up", 1},
        {"matvec-3072-1024", "down", 1},
        {"matvec-1024-151936", "vocab", 1},
        {"matmul-8x1024-1024x151936", "vocab", 8}, // the output head of a decoder step of eight passages
        {"matmul-400x1024-1024x3072", "up", 400},
    };
    const auto time = [&](const Case& c) {
        const QuantizedMatrix weight = repository.quantized(c.weight, format);
        const Tensor x = randomInput(c.rows, weight.cols());
        float sink = 0;
        const double ms = medianMilliseconds([&] { sink += Linear::quantizedLinear(pool, x, weight)[0]; });
        std::printf("ours %s %.4f\n", c.name, ms);
        if (sink == 12345.0f)
            std::printf("\n");
        std::fflush(stdout);
    };
    if (argc < 4 || std::string(argv[3]) != "serve") {
        for (const Case& c : cases)
            time(c);
        return 0;
    }
    std::printf("ours ready\n");
    std::fflush(stdout);
    for (std::string name; std::getline(std::cin, name);) {
        const Case* c =
            std::find_if(std::begin(cases), std::end(cases), [&](const Case& c) { return name == c.name; });
        if (c == std::end(cases)) {
            std::fprintf(stderr, "no case named %s\n", name.c_str());
            return 64;
        }
        time(*c);
    }
    return 0;
}
