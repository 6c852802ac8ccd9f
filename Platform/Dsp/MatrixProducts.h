#pragma once

#include <cstdint>

namespace corvanel::platform {

// Single-precision matrix products through OpenBLAS. Linked, OpenBLAS starts a pool of threads at load that
// spin for a while before they sleep, and every process would pay for that at its start though most of them
// (the command line, a launch before any transcription) multiply nothing; so the code that calls it is a
// module of ours (Platform/Modules/Blas) opened at the first product. OpenBLAS is kept at one thread: the
// callers' pools split the work, each call on its own thread.
//
// Any thread; calls may run side by side.
class MatrixProducts {
public:
    // The module's products, opened at the first call. Throws SharedModuleUnavailable naming the loader's
    // reason when the module or OpenBLAS cannot be loaded; a later call tries again.
    static MatrixProducts& shared();

    // C = A·B, or A·Bᵀ when `transposeB`, all row-major: A is m × k, B is k × n (n × k when transposed), C is
    // m × n, each with its rows `ld…` floats apart. The sizes and leading dimensions are the caller's to
    // check.
    virtual void multiply(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                          const float* b, std::int64_t ldb, bool transposeB, float* c, std::int64_t ldc) = 0;

protected:
    ~MatrixProducts() = default;
};

} // namespace corvanel::platform
