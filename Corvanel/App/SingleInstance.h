#pragma once

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#endif

class QLocalServer;
class QLocalSocket;

namespace corvanel {

// One running application per user. The first instance listens on a local socket, "instance" in the
// per-user temporary folder (0700); a later launch hands it its message (a meeting link, or "reopen"
// when it has none) and ends.
//
// A message is one line of UTF-8 without control characters, at most `maximumMessageBytes`, ended by a
// line feed; the listener answers "ok" and closes. Anything else, and any peer whose user id is not
// ours (the kernel's SO_PEERCRED), is dropped with one log line.
//
// Main thread: `messageReceived` arrives through the event loop. `handOver` blocks and may run on any
// thread.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Claim { primary, handedOver, failed };
    static constexpr std::size_t maximumMessageBytes = 8192;
    static constexpr const char* reopenMessage = "reopen";

    explicit SingleInstance(std::filesystem::path folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    std::filesystem::path socketPath() const { return folder_ / "instance"; }

    // Hands `message` to the running instance, or, when none answers, starts listening. Two launches at
    // the same moment settle it under a lock file, so exactly one of them listens.
    Claim claim(const std::string& message);
    // Sends `message` to the instance listening at `socket`; whether it took it within `limit`.
    static bool handOver(const std::filesystem::path& socket, const std::string& message,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // Whether `message` is one the listener takes.
    static bool isValidMessage(const std::string& message);

signals:
    void messageReceived(const QString& message);

private:
    bool listen();
    void accept(QLocalSocket* socket);
    void read(QLocalSocket* socket);

    std::filesystem::path folder_;
    QLocalServer* server_ = nullptr;
};

} // namespace corvanel
