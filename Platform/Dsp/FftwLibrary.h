#pragma once

#include <fftw3.h>

#include "Platform/System/SharedLibraries.h"

namespace corvanel::platform {

// The FFTW (single precision) functions that the transforms and the record of measured plans call.
#define CORVANEL_FFTW_FUNCTIONS(X)                                                                           \
    X(fftwf_alloc_complex) X(fftwf_alloc_real) X(fftwf_destroy_plan) X(fftwf_execute)                        \
    X(fftwf_execute_dft_c2r) X(fftwf_execute_dft_r2c) X(fftwf_free) X(fftwf_import_wisdom_from_filename)     \
    X(fftwf_plan_dft_c2r_1d) X(fftwf_plan_dft_r2c_1d)

// FFTW, opened when a transform is first planned rather than when the process starts: only echo
// cancellation and the speech and voice features transform audio, and most launches do neither. The library
// opened is that of the major version the headers describe.
//
// Any thread. `shared` throws std::runtime_error when the library cannot be opened; a later call tries again.
struct FftwLibrary {
    CORVANEL_FFTW_FUNCTIONS(CORVANEL_FUNCTION_POINTER)

    static const FftwLibrary& shared();
};

} // namespace corvanel::platform
