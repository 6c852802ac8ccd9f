#pragma once

#include <sndfile.h>

#include "Platform/System/SharedLibraries.h"

namespace corvanel::platform {

// The libsndfile functions that the PCM writer and reader call.
#define CORVANEL_SNDFILE_FUNCTIONS(X)                                                                        \
    X(sf_close) X(sf_command) X(sf_error) X(sf_open) X(sf_open_fd) X(sf_readf_float) X(sf_readf_short)       \
    X(sf_seek) X(sf_strerror) X(sf_writef_float) X(sf_writef_short)

// libsndfile with the codec libraries behind it, opened when a PCM file is first read or written rather
// than when the process starts, so that a launch that touches no recording does not pay for loading them.
// The library opened is the one of the major version the headers came with.
//
// Any thread. `shared` throws AudioFileError (unsupported) when the library cannot be opened; a later call
// tries again.
struct SndfileLibrary {
    CORVANEL_SNDFILE_FUNCTIONS(CORVANEL_FUNCTION_POINTER)

    static const SndfileLibrary& shared();
};

} // namespace corvanel::platform
