#pragma once

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvanel::test {

// An HTTP/1.0 server on 127.0.0.1 for download tests, on a port of its own choosing, serving files
// held in memory, over plain HTTP or over TLS with a certificate for 127.0.0.1 that it makes itself
// (self-signed, a new key each server: a client trusts it only when told to, see TrustedCertificate). A
// file can be served cut short (the announced length, half the bytes, then the connection closes, with no
// TLS close: as a dropped connection ends), cut once (so the first time, then whole, a
// "Range: bytes=N-" request then answered with the rest as 206) or stalled (half the bytes, then nothing
// until the server stops). Stopped and joined by its destructor.
class LoopbackHttpServer {
public:
    enum class Serving { whole, cutShort, cutOnce, stalled };
    enum class Transport { plain, tls };

    explicit LoopbackHttpServer(Transport transport = Transport::plain) {
        if (transport == Transport::tls)
            makeCertificate();
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackHttpServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::string address() const {
        return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
    }
    // The PEM file of the server's certificate; empty over plain HTTP.
    std::filesystem::path certificateFile() const {
        return tls_ ? certificates_->path() / "server.crt" : std::filesystem::path();
    }

    void serve(const std::string& path, std::string bytes, Serving serving = Serving::whole) {
        std::lock_guard lock(mutex_);
        files_[path] = {std::move(bytes), serving};
    }
    // The GET requests received, by path, in order.
    std::vector<std::string> fetched() const {
        std::lock_guard lock(mutex_);
        return fetched_;
    }
    // The byte each GET asked to start from ("Range: bytes=N-"), 0 without a range, in the order of `fetched`.
    std::vector<std::size_t> fetchedFrom() const {
        std::lock_guard lock(mutex_);
        return fetchedFrom_;
    }

private:
    struct File {
        std::string bytes;
        Serving serving;
    };

    struct FreeContext {
        void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
    };
    struct FreeSsl {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

    // One accepted connection, plain or TLS.
    struct Peer {
        int fd = -1;
        std::unique_ptr<SSL, FreeSsl> ssl;
        bool cut = false; // the answer ended the connection as a cut one does: no TLS close

        long receive(char* buffer, int size) {
            return ssl ? SSL_read(ssl.get(), buffer, size) : ::recv(fd, buffer, std::size_t(size), 0);
        }
        bool send(std::string_view bytes) {
            std::size_t sent = 0;
            while (sent < bytes.size()) {
                const long n = ssl ? SSL_write(ssl.get(), bytes.data() + sent, int(bytes.size() - sent))
                                   : ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                sent += static_cast<std::size_t>(n);
            }
            return true;
        }
    };

    // A self-signed certificate for 127.0.0.1 on a fresh P-256 key, written where a client can be pointed at it.
    void makeCertificate() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        if (!key || !certificate)
            throw std::runtime_error("loopback server: no key or certificate");
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 2 * 86400);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(certificate, name);
        X509V3_CTX extensions;
        X509V3_set_ctx_nodb(&extensions);
        X509V3_set_ctx(&extensions, certificate, certificate, nullptr, nullptr, 0);
        for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                         std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &extensions, nid, value);
            X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
        }
        X509_sign(certificate, key, EVP_sha256());
        certificates_.emplace();
        FILE* file = std::fopen((certificates_->path() / "server.crt").c_str(), "w");
        const bool written = file && PEM_write_X509(file, certificate) == 1;
        if (file)
            std::fclose(file);
        context_.reset(SSL_CTX_new(TLS_server_method()));
        const bool used = context_ && SSL_CTX_use_certificate(context_.get(), certificate) == 1 &&
                          SSL_CTX_use_PrivateKey(context_.get(), key) == 1;
        X509_free(certificate);
        EVP_PKEY_free(key);
        if (!written || !used)
            throw std::runtime_error("loopback server: the certificate could not be made");
        tls_ = true;
    }

    void run() {
        // A client that leaves mid-answer must not end the test with SIGPIPE (TLS writes have no MSG_NOSIGNAL).
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            Peer peer;
            peer.fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer.fd < 0)
                continue;
            if (tls_) {
                peer.ssl.reset(SSL_new(context_.get()));
                SSL_set_fd(peer.ssl.get(), peer.fd);
                if (SSL_accept(peer.ssl.get()) == 1) {
                    answer(peer);
                    if (!peer.cut)
                        SSL_shutdown(peer.ssl.get());
                }
                peer.ssl.reset();
            } else {
                answer(peer);
            }
            ::close(peer.fd);
        }
    }

    void answer(Peer& connection) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const long n = connection.receive(buffer, sizeof buffer);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        std::string method = request.substr(0, request.find(' '));
        std::size_t pathStart = method.size() + 1;
        std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
        File file;
        bool found = false;
        {
            std::lock_guard lock(mutex_);
            if (auto it = files_.find(path); it != files_.end()) {
                file = it->second;
                found = true;
                if (method == "GET" && it->second.serving == Serving::cutOnce)
                    it->second.serving = Serving::whole; // cut this time only
            }
            if (method == "GET") {
                fetched_.push_back(path);
                const std::size_t asked = request.find("\r\nRange: bytes=");
                fetchedFrom_.push_back(
                    asked == std::string::npos
                        ? 0
                        : std::stoul(request.substr(asked + std::string_view("\r\nRange: bytes=").size())));
            }
        }
        if (!found) {
            send(connection, "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
            return;
        }
        const std::size_t range = request.find("\r\nRange: bytes=");
        if (range != std::string::npos && file.serving == Serving::whole) {
            const std::size_t from = std::stoul(request.substr(range + std::string_view("\r\nRange: bytes=").size()));
            if (from < file.bytes.size()) {
                send(connection, "HTTP/1.0 206 Partial Content\r\nContent-Length: " +
                                     std::to_string(file.bytes.size() - from) + "\r\nContent-Range: bytes " +
                                     std::to_string(from) + "-" + std::to_string(file.bytes.size() - 1) + "/" +
                                     std::to_string(file.bytes.size()) + "\r\n\r\n");
                if (method == "GET")
                    send(connection, file.bytes.substr(from));
                return;
            }
        }
        send(connection, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(file.bytes.size()) + "\r\n\r\n");
        if (method != "GET")
            return;
        if (file.serving == Serving::whole) {
            send(connection, file.bytes);
            return;
        }
        send(connection, file.bytes.substr(0, file.bytes.size() / 2));
        connection.cut = true;
        if (file.serving == Serving::stalled)
            while (!stopping_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    static void send(Peer& connection, const std::string& bytes) { connection.send(bytes); }

    bool tls_ = false;
    std::optional<TemporaryFolder> certificates_;
    std::unique_ptr<SSL_CTX, FreeContext> context_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, File> files_;
    std::vector<std::string> fetched_;
    std::vector<std::size_t> fetchedFrom_;
    std::thread thread_;
};

// Has this process's HTTPS clients trust a certificate (a test server's own) the way a user has them trust a
// CA of their own: OpenSSL's SSL_CERT_FILE names the CA file in place of the system's. Put back as it was when
// it ends.
class TrustedCertificate {
public:
    explicit TrustedCertificate(const std::filesystem::path& file) {
        if (const char* before = std::getenv(variable))
            before_ = before;
        ::setenv(variable, file.c_str(), 1);
    }
    ~TrustedCertificate() {
        if (before_)
            ::setenv(variable, before_->c_str(), 1);
        else
            ::unsetenv(variable);
    }
    TrustedCertificate(const TrustedCertificate&) = delete;
    TrustedCertificate& operator=(const TrustedCertificate&) = delete;

private:
    static constexpr const char* variable = "SSL_CERT_FILE";
    std::optional<std::string> before_;
};

} // namespace corvanel::test
