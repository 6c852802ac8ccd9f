#pragma once

#include <curl/curl.h>

#include "Platform/System/SharedLibraries.h"

namespace corvanel::platform {

// The libcurl functions that HttpClient calls. curl_easy_setopt and curl_easy_getinfo are variadic, and a
// pointer of their declared type calls them as the functions themselves are called.
#define CORVANEL_CURL_FUNCTIONS(X)                                                                           \
    X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_getinfo)      \
    X(curl_easy_perform) X(curl_easy_strerror)

// libcurl, opened when the first transfer needs it rather than when the process starts: with what it depends
// on (TLS, HTTP/2, IDN, LDAP, Kerberos, compression...) it is some twenty libraries, whose loading would
// otherwise delay every launch of the application, though most launches download nothing. The library
// opened is the one whose headers we build with. curl_global_init has been called once when `shared`
// returns.
//
// Any thread. `shared` throws HttpError (transport) when libcurl cannot be opened; a later call tries again.
struct CurlLibrary {
    CORVANEL_CURL_FUNCTIONS(CORVANEL_FUNCTION_POINTER)

    static const CurlLibrary& shared();
};

} // namespace corvanel::platform
