#pragma once

#include "CorvanelKit/Inference/EightBitProducts.h"

namespace corvanel::test {

// For the cases held to numpy's float64 results: the float products while it lives. The eight-bit products
// round x far beyond those bounds and are held to the float path by tests of their own.
struct FloatProducts {
    bool was = EightBitProducts::enabled();
    FloatProducts() { EightBitProducts::setEnabled(false); }
    ~FloatProducts() { EightBitProducts::setEnabled(was); }
    FloatProducts(const FloatProducts&) = delete;
    FloatProducts& operator=(const FloatProducts&) = delete;
};

} // namespace corvanel::test
