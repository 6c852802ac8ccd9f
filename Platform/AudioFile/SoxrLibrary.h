#pragma once

#include <soxr.h>

#include "Platform/System/SharedLibraries.h"

namespace corvanel::platform {

// The libsoxr functions that the sample-rate converter calls.
#define CORVANEL_SOXR_FUNCTIONS(X)                                                                           \
    X(soxr_clear) X(soxr_create) X(soxr_delete) X(soxr_io_spec) X(soxr_process) X(soxr_quality_spec)         \
    X(soxr_runtime_spec)

// libsoxr, opened when audio is first converted from one sample rate to another rather than when the
// process starts. The library opened is the one of the major version the headers came with.
//
// Any thread. `shared` throws AudioFileError (unsupported) when the library cannot be opened; a later call
// tries again.
struct SoxrLibrary {
    CORVANEL_SOXR_FUNCTIONS(CORVANEL_FUNCTION_POINTER)

    static const SoxrLibrary& shared();
};

} // namespace corvanel::platform
