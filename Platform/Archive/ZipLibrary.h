#pragma once

#include <zip.h>

#include "Platform/System/SharedLibraries.h"

namespace corvanel::platform {

// The libzip functions that ZipArchive calls.
#define CORVANEL_ZIP_FUNCTIONS(X)                                                                            \
    X(zip_close) X(zip_discard) X(zip_error_fini) X(zip_error_init_with_code) X(zip_error_strerror)          \
    X(zip_fclose) X(zip_file_add) X(zip_fopen_index) X(zip_fread) X(zip_get_num_entries) X(zip_open)         \
    X(zip_source_file) X(zip_source_free) X(zip_stat_index) X(zip_strerror)

// libzip, opened when an archive is first written or read rather than when the process starts: only the
// collection of support logs uses it. The library opened is that of the major version the headers describe.
//
// Any thread. `shared` throws ZipError when the library cannot be opened; a later call tries again.
struct ZipLibrary {
    CORVANEL_ZIP_FUNCTIONS(CORVANEL_FUNCTION_POINTER)

    static const ZipLibrary& shared();
};

} // namespace corvanel::platform
