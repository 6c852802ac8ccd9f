#pragma once

#include "CorvanelKit/Inference/ThreadPool.h"

#include <cstddef>
#include <memory>
#include <mutex>

namespace corvanel {

// The process's compute backend, the counterpart of the array library's default device: the thread pool the
// models run on, what the processor offers, and BLAS kept to the calling thread (the pool splits the work).
class InferenceBackend {
public:
    static InferenceBackend& shared();

    // Starts the pool with `threads` threads (0: one per processor) and checks that BLAS multiplies correctly.
    // Calling it again with the same count changes nothing; another count replaces the pool (users of the old
    // one keep it until they let go). Throws InferenceError (backendFailure).
    void setUp(std::size_t threads = 0);
    // The pool, set up with the default count on first use.
    std::shared_ptr<ThreadPool> pool();
    bool hasAvx2Fma() const;

private:
    InferenceBackend() = default;
    std::mutex mutex_;
    std::shared_ptr<ThreadPool> pool_;
};

} // namespace corvanel
