#include "Platform/Http/HttpTransfers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel::platform {
namespace {

namespace fs = std::filesystem;

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct Transfer {
    int fd = -1;
    int writeErrno = 0;
    const HttpClient::Progress* progress = nullptr;
    std::stop_token stop;
    CURL* curl = nullptr;
    curl_off_t resumedAt = 0; // bytes already in the file when this attempt began
    curl_off_t written = 0;   // bytes this attempt added
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t total = size * count;
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    // The body of an error page is not the file; it is dropped and the status reported instead.
    if (status >= 300)
        return total;
    // A server that ignores the range sends the whole file again: it replaces what the cut attempt left.
    if (status == 200 && transfer->resumedAt > 0 && transfer->written == 0) {
        if (::ftruncate(transfer->fd, 0) != 0 || ::lseek(transfer->fd, 0, SEEK_SET) != 0) {
            transfer->writeErrno = errno;
            return 0;
        }
        transfer->resumedAt = 0;
    }
    size_t written = 0;
    while (written < total) {
        ssize_t n = ::write(transfer->fd, data + written, total - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            transfer->writeErrno = errno;
            return 0;
        }
        written += static_cast<size_t>(n);
    }
    transfer->written += curl_off_t(total);
    return total;
}

int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->stop.stop_requested())
        return 1;
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    if (transfer->progress && *transfer->progress && status < 300)
        (*transfer->progress)(static_cast<int64_t>(transfer->resumedAt + now),
                              total > 0 ? static_cast<int64_t>(transfer->resumedAt + total) : -1);
    return 0;
}

bool isHttps(const std::string& url) {
    return url.size() >= 6 && ::strncasecmp(url.c_str(), "https:", 6) == 0;
}

Easy makeEasy(const std::string& url, char* errorBuffer) {
    Easy curl(curl_easy_init());
    if (!curl)
        throw HttpError(HttpError::Code::transport, "http: no transfer handle");
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never leaves HTTPS: a hub asked over HTTPS must not hand the download to plain HTTP.
    // Plain HTTP is asked for only on loopback, where a redirect may keep it.
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, isHttps(url) ? "https" : "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled connection (under 1 byte/s for a minute) fails rather than hanging the download.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Corvanel");
    // Certificates are verified against the system's CAs, or against the CA file and folder the user names
    // as for OpenSSL's own programs (a mirror of their own, a proxy that signs with its CA): libcurl is built
    // with the system's bundle and would not look at them.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, file);
    if (const char* folder = std::getenv("SSL_CERT_DIR"); folder && *folder)
        curl_easy_setopt(curl.get(), CURLOPT_CAPATH, folder);
    return curl;
}

void finish(CURL* curl, CURLcode result, const char* errorBuffer, const std::string& url,
            const std::stop_token& stop) {
    if (stop.stop_requested())
        throw HttpError(HttpError::Code::cancelled, "http: the transfer of " + url + " was cancelled");
    if (result != CURLE_OK) {
        std::string detail = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
        throw HttpError(HttpError::Code::transport, "http: " + url + ": " + detail);
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status == 404)
        throw HttpError(HttpError::Code::notFound, "http: " + url + " was not found", status);
    if (status < 200 || status >= 300)
        throw HttpError(HttpError::Code::status, "http: " + url + " answered " + std::to_string(status),
                        status);
}

void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Runs the transfer of `url` into `fd`, which holds `have` bytes of it already (asked for again from there).
// A connection cut while the body arrives is taken up again from the bytes written, as long as each
// attempt brings more of them; a server that cannot give the rest from there is asked for all of it again.
void receive(int fd, curl_off_t have, const std::string& url, const fs::path& destination,
             const HttpClient::Progress& progress, const std::stop_token& stop) {
    constexpr int attempts = 4;
    for (int attempt = 1;; ++attempt) {
        char errorBuffer[CURL_ERROR_SIZE] = {};
        Easy curl = makeEasy(url, errorBuffer);
        Transfer transfer;
        transfer.fd = fd;
        transfer.progress = &progress;
        transfer.stop = stop;
        transfer.curl = curl.get();
        transfer.resumedAt = have;
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &transfer);
        if (have > 0)
            curl_easy_setopt(curl.get(), CURLOPT_RESUME_FROM_LARGE, have);
        CURLcode result = curl_easy_perform(curl.get());
        if (transfer.writeErrno != 0 && !stop.stop_requested())
            throw HttpError(HttpError::Code::file,
                            "http: cannot write " + destination.string() + ": " + std::strerror(transfer.writeErrno), 0,
                            transfer.writeErrno);
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        const bool noRange = result == CURLE_RANGE_ERROR || (result == CURLE_OK && status == 416);
        if (noRange && have > 0 && attempt < attempts && !stop.stop_requested()) {
            if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
                throw HttpError(HttpError::Code::file,
                                "http: cannot write " + destination.string() + ": " + std::strerror(errno), 0, errno);
            have = 0;
            continue;
        }
        const bool cut = (result == CURLE_PARTIAL_FILE || result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING) &&
                         (status == 200 || status == 206) && transfer.written > 0;
        if (cut && attempt < attempts && !stop.stop_requested()) {
            have = transfer.resumedAt + transfer.written;
            continue;
        }
        finish(curl.get(), result, errorBuffer, url, stop);
        return;
    }
}

// Flushes and closes `fd`, then renames `from` to `destination`; `from` is gone either way.
void placeWhole(int fd, const fs::path& from, const fs::path& destination) {
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int error = errno;
        ::unlink(from.c_str());
        throw HttpError(HttpError::Code::file, "http: cannot write " + destination.string() + ": " + std::strerror(error),
                        0, error);
    }
    if (::rename(from.c_str(), destination.c_str()) != 0) {
        int error = errno;
        ::unlink(from.c_str());
        throw HttpError(HttpError::Code::file, "http: cannot write " + destination.string() + ": " + std::strerror(error),
                        0, error);
    }
    syncFolder(destination.parent_path().empty() ? fs::path(".") : destination.parent_path());
}

class CurlTransfers final : public HttpTransfers {
public:
    // Not thread-safe, so made once, as the module opens and before any transfer starts.
    CurlTransfers() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    std::optional<int64_t> contentLength(const std::string& url, std::stop_token stop) override;
    void download(const std::string& url, const fs::path& destination, const HttpClient::Progress& progress,
                  std::stop_token stop) override;
    void downloadKeepingPart(const std::string& url, const fs::path& destination, const fs::path& part,
                             const HttpClient::Progress& progress, std::stop_token stop) override;
};

std::optional<int64_t> CurlTransfers::contentLength(const std::string& url, std::stop_token stop) {
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Easy curl = makeEasy(url, errorBuffer);
    Transfer transfer;
    transfer.stop = stop;
    transfer.curl = curl.get();
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &transfer);
    CURLcode result = curl_easy_perform(curl.get());
    finish(curl.get(), result, errorBuffer, url, stop);
    curl_off_t length = -1;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0)
        return std::nullopt;
    return static_cast<int64_t>(length);
}

void CurlTransfers::download(const std::string& url, const fs::path& destination,
                             const HttpClient::Progress& progress, std::stop_token stop) {
    // The temporary name begins with a dot and ends apart from the final name, so nothing that looks for
    // the file (or for files by their extension) takes a part for the whole.
    std::string pattern =
        (destination.parent_path() / ("." + destination.filename().string() + ".download-XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw HttpError(HttpError::Code::file,
                        "http: cannot write beside " + destination.string() + ": " + std::strerror(errno), 0, errno);
    const fs::path temporary = pattern;
    try {
        receive(fd, 0, url, destination, progress, stop);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    placeWhole(fd, temporary, destination);
}

void CurlTransfers::downloadKeepingPart(const std::string& url, const fs::path& destination, const fs::path& part,
                                        const HttpClient::Progress& progress, std::stop_token stop) {
    // Never through a link: the part is ours, in a folder of ours, readable by this user only.
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw HttpError(HttpError::Code::file, "http: cannot write " + part.string() + ": " + std::strerror(errno), 0,
                        errno);
    struct stat about {};
    const off_t have = ::fstat(fd, &about) == 0 && S_ISREG(about.st_mode) ? ::lseek(fd, 0, SEEK_END) : -1;
    if (have < 0) {
        const int error = S_ISREG(about.st_mode) ? errno : EINVAL;
        ::close(fd);
        throw HttpError(HttpError::Code::file, "http: cannot write " + part.string() + ": " + std::strerror(error), 0,
                        error);
    }
    try {
        receive(fd, have, url, destination, progress, stop);
    } catch (const HttpError& error) {
        // A cut connection or a stop keeps what has arrived for the next call; anything else (a refusal, a
        // full disk) lets it go, so that the next call starts afresh.
        const bool kept = error.code() == HttpError::Code::transport || error.code() == HttpError::Code::cancelled;
        if (kept)
            ::fsync(fd);
        ::close(fd);
        if (!kept)
            ::unlink(part.c_str());
        throw;
    } catch (...) {
        ::close(fd);
        ::unlink(part.c_str());
        throw;
    }
    placeWhole(fd, part, destination);
}

} // namespace
} // namespace corvanel::platform

// The module's one entry: HttpTransfers::shared opens the module and calls it once.
extern "C" __attribute__((visibility("default"))) corvanel::platform::HttpTransfers*
corvanel_http_transfers() {
    static corvanel::platform::CurlTransfers transfers;
    return &transfers;
}
