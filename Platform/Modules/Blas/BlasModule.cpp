#include "Platform/Dsp/MatrixProducts.h"

#include <cblas.h>

// OpenBLAS's own call for stopping its threads (what it runs before a fork). Not in its headers; weak, so
// that a build of OpenBLAS without it (one on OpenMP) loads all the same.
extern "C" int blas_thread_shutdown_(void) __attribute__((weak));

namespace corvanel::platform {
namespace {

class Products final : public MatrixProducts {
public:
    // Chunks of the callers' pools call BLAS side by side; each call must stay on its own thread. The threads
    // OpenBLAS started when it loaded would never be used, and they spin for a tenth of a second before they
    // sleep, on the processors where the pools' threads are starting their first products: they are stopped.
    // (A later call asking for more threads would start them again.)
    Products() {
        openblas_set_num_threads(1);
        if (blas_thread_shutdown_)
            blas_thread_shutdown_();
    }

    void multiply(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda,
                  const float* b, std::int64_t ldb, bool transposeB, float* c, std::int64_t ldc) override {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, int(m), int(n),
                    int(k), 1.0f, a, int(lda), b, int(ldb), 0.0f, c, int(ldc));
    }
};

} // namespace
} // namespace corvanel::platform

// The module's one entry: MatrixProducts::shared opens the module and calls it once.
extern "C" __attribute__((visibility("default"))) corvanel::platform::MatrixProducts*
corvanel_matrix_products() {
    static corvanel::platform::Products products;
    return &products;
}
