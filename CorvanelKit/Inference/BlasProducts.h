#pragma once

#include "Platform/Dsp/MatrixProducts.h"

namespace corvanel {

// The matrix products (OpenBLAS, opened at the first call), each run on the calling thread. Throws
// InferenceError (backendFailure) when they cannot be loaded.
platform::MatrixProducts& blasProducts();

} // namespace corvanel
