#pragma once

#include <cstddef>

namespace corvanel {

// The C library's functions over whole rows in place, through glibc's vector versions of them (libmvec), which
// the compiler calls for a loop of them only where it may assume what fast arithmetic assumes: so they live in
// a file of their own, compiled that way, with nothing in it that such assumptions could change. Each value is
// within a few units in the last place of the scalar function's, not the same bits.
struct VectorMath {
    static void exp(float* values, std::size_t count);
    // GELU, 0.5 v (1 + erf(v / sqrt 2)), taken in double precision as with the scalar erf; a convolution
    // stack's activations are tens of millions of values, and one erf at a time was most of their cost.
    static void gelu(float* values, std::size_t count);
};

} // namespace corvanel
