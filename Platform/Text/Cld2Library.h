#pragma once

// CLD2's header uses FILE without including its declaration.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include "Platform/System/SharedLibraries.h"

namespace corvanel::platform {

// The CLD2 functions that LanguageIdentifier calls. CLD2's interface is C++, so each is found by its
// mangled name (for the Itanium ABI that g++ and the library share), while its pointer keeps the type of
// the header's declaration: a declaration that changed would no longer match the name, and the lookup
// would fail rather than call with the wrong arguments.
#define CORVANEL_CLD2_FUNCTIONS(X)                                                                           \
    X(ExtDetectLanguageSummaryCheckUTF8,                                                                     \
      "_ZN4CLD233ExtDetectLanguageSummaryCheckUTF8EPKcibPKNS_8CLDHintsEiPNS_8LanguageEPiPdPSt6vectorINS_"    \
      "11ResultChunkESaISA_EES7_PbS7_")                                                                      \
    X(LanguageCode, "_ZN4CLD212LanguageCodeENS_8LanguageE")

// CLD2, the language recogniser, opened when a text's language is first asked for rather than when the
// process starts. The library opened is that of the major version the headers came with.
//
// Any thread. `shared` throws std::runtime_error when the library cannot be opened; a later call tries
// again.
struct Cld2Library {
#define CORVANEL_CLD2_POINTER(name, mangled) decltype(&::CLD2::name) name = nullptr;
    CORVANEL_CLD2_FUNCTIONS(CORVANEL_CLD2_POINTER)
#undef CORVANEL_CLD2_POINTER

    static const Cld2Library& shared();
};

} // namespace corvanel::platform
