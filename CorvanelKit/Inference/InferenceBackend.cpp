#include "CorvanelKit/Inference/InferenceBackend.h"

#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/Linear.h"

#include <cmath>
#include <malloc.h>
#include <thread>

namespace corvanel {

namespace {

// A model pass allocates and frees activations of megabytes in every layer. By default the allocator hands
// freed memory of that size back to the kernel at once, so the next layer faults every page in again; those
// faults, taken one by one on the calling thread, cost more than the matrix products. Freed memory is kept for
// reuse instead, up to a bound the models' working sets stay under.
void keepFreedActivations() {
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        return true;
    }();
    (void)once;
}

} // namespace

InferenceBackend& InferenceBackend::shared() {
    static InferenceBackend* backend = new InferenceBackend(); // never destroyed: models may outlive main's statics
    return *backend;
}

bool InferenceBackend::hasAvx2Fma() const {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

void InferenceBackend::setUp(std::size_t threads) {
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    std::lock_guard lock(mutex_);
    if (pool_ && pool_->size() == threads)
        return;
    keepFreedActivations();
    auto pool = std::make_shared<ThreadPool>(threads);
    // A product whose answer is known: a BLAS that loaded wrongly or computes garbage fails here, at launch.
    const float a[6] = {1, 2, 3, 4, 5, 6};
    const float b[6] = {7, 8, 9, 10, 11, 12};
    float c[4] = {0, 0, 0, 0};
    Linear::gemm(*pool, 2, 2, 3, a, 3, b, 2, false, c, 2);
    const float expected[4] = {58, 64, 139, 154};
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(c[i] - expected[i]) < 1e-3f))
            throw InferenceError(InferenceError::Code::backendFailure, "BLAS gives wrong products in this process");
    pool_ = std::move(pool);
}

std::shared_ptr<ThreadPool> InferenceBackend::pool() {
    {
        std::lock_guard lock(mutex_);
        if (pool_)
            return pool_;
    }
    setUp();
    std::lock_guard lock(mutex_);
    return pool_;
}

} // namespace corvanel
