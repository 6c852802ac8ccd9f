#include "Platform/Http/CurlLibrary.h"

#include "Platform/Http/HttpError.h"

#include <string>

namespace corvanel::platform {

namespace {

CurlLibrary load() {
    try {
        const SharedLibraries libraries({CORVANEL_CURL_SONAME});
        CurlLibrary library;
#define CORVANEL_CURL_RESOLVE(name) libraries.resolve(library.name, #name);
        CORVANEL_CURL_FUNCTIONS(CORVANEL_CURL_RESOLVE)
#undef CORVANEL_CURL_RESOLVE
        // Not thread-safe, so made once here, before any transfer starts.
        library.curl_global_init(CURL_GLOBAL_DEFAULT);
        return library;
    } catch (const SharedLibraryUnavailable& error) {
        throw HttpError(HttpError::Code::transport,
                        std::string("http: nothing can be downloaded because libcurl couldn’t be loaded. (") +
                            error.what() + ")");
    }
}

} // namespace

const CurlLibrary& CurlLibrary::shared() {
    static const CurlLibrary library = load();
    return library;
}

} // namespace corvanel::platform
