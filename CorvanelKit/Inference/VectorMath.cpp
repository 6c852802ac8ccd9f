/*
 * Replaces each float of a row, in place, by its exponential or its GELU; no element depends on
 * another, so the loops can run on whole vectors.
 */
#include "CorvanelKit/Inference/VectorMath.h"

#include <cmath>

namespace corvanel {

// Compiled with -ffast-math and -fopenmp-simd (see CMakeLists.txt), for each processor's widest vectors.
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void VectorMath::exp(float* values,
                                                                                             std::size_t count) {
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i)
        values[i] = std::exp(values[i]);
}

[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]] void VectorMath::gelu(float* values,
                                                                                              std::size_t count) {
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        // Widened to double so that 1 + erf keeps digits for negative v, where erf nears −1.
        const double v = values[i];
        values[i] = float(0.5 * v * (1.0 + std::erf(v * 0.70710678118654752440)));
    }
}

} // namespace corvanel
