#pragma once

#include "Platform/Http/HttpError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace corvanel::platform {

// Plain HTTP(S) transfers through libcurl, for fetching model files. Redirects are followed (hubs send
// large files to a storage host); certificates are verified, against the system's CAs or the CA file and
// folder named by SSL_CERT_FILE and SSL_CERT_DIR where the user sets them. Each call is independent, so any
// thread may make calls at the same time.
class HttpClient {
public:
    // Bytes received so far and the expected total (-1 while unknown).
    using Progress = std::function<void(int64_t received, int64_t total)>;

    // The size the server announces for the resource, without fetching it; none when it announces none.
    // Throws HttpError.
    static std::optional<int64_t> contentLength(const std::string& url, std::stop_token stop = {});

    // Fetches the resource into `destination`. The bytes go to a temporary file beside it that is flushed
    // and renamed into place only when the whole body has arrived, so a transfer that fails or is cut
    // short leaves nothing under the final name (and any older file there untouched). Throws HttpError:
    // `cancelled` when `stop` is requested, whatever the transfer was doing then.
    static void download(const std::string& url, const std::filesystem::path& destination, const Progress& progress,
                         std::stop_token stop = {});

    // As `download`, through `part`, a file kept between calls: its bytes, left by an earlier call that was
    // cut off or stopped, are taken as the start of the resource and only the rest is asked for. A cut
    // connection or a stop leaves `part` with what has arrived; any other failure removes it. Nothing here
    // can tell that the kept bytes belong to the same file, so the caller checks the whole (a digest) and
    // removes what fails.
    static void downloadKeepingPart(const std::string& url, const std::filesystem::path& destination,
                                    const std::filesystem::path& part, const Progress& progress,
                                    std::stop_token stop = {});
};

} // namespace corvanel::platform
