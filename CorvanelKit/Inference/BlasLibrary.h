#pragma once

#include <cblas.h>

namespace corvanel {

// OpenBLAS, opened when the first product needs it rather than linked. Loaded with the process, it starts
// a pool of threads that spin for a while before they sleep, and every process paid for that at start,
// though most of them (the command line, a launch before any transcription) multiply nothing. It is kept
// at one thread: chunks of our pool call it side by side, each call on its own thread.
//
// Any thread. `shared` throws InferenceError (backendFailure) when the library cannot be opened; a later
// call tries again.
struct BlasLibrary {
    decltype(&::cblas_sgemm) sgemm = nullptr;

    static const BlasLibrary& shared();
};

} // namespace corvanel
