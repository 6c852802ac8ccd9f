/*
 * Settles which launch becomes the running instance and carries messages from later launches to
 * it. claim() takes the file lock, tries handOver() on an existing socket and otherwise calls
 * listen(). In the listening process, accept() checks who connected and read() gathers the line,
 * answers it and emits the message.
 */
#include "Corvanel/App/SingleInstance.h"

#include "CorvanelCore/Foundation/UTF8.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvanel {

namespace {

// A reader that connects and never finishes its line is cut off after this.
constexpr int readLimitMilliseconds = 3000;

// Holds an exclusive lock on a file for as long as it lives.
class FileLock {
public:
    // Waits until any other holder lets go. A symbolic link at the path is refused, and a failure
    // leaves the descriptor at -1 for isHeld() to report.
    explicit FileLock(const std::filesystem::path& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        // Closing the descriptor releases the lock too.
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isHeld() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace

SingleInstance::SingleInstance(std::filesystem::path folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr)
        server_->close();
}

bool SingleInstance::isValidMessage(const std::string& message) {
    if (message.empty() || message.size() > maximumMessageBytes || !UTF8::isValid(message))
        return false;
    // Unsigned, because the bytes of multi-byte UTF-8 characters would be negative as signed chars
    // and be taken for control characters.
    for (unsigned char c : message)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

SingleInstance::Claim SingleInstance::claim(const std::string& message) {
    // Held until this function returns, so of two launches at once the second looks for the socket
    // only after the first has begun to listen.
    FileLock lock(folder_ / "instance.lock");
    if (!lock.isHeld()) {
        FileLog::write("app: the instance lock could not be taken — " + std::string(std::strerror(errno)));
        return Claim::failed;
    }
    if (std::filesystem::exists(std::filesystem::symlink_status(socketPath())) && handOver(socketPath(), message))
        return Claim::handedOver;
    return listen() ? Claim::primary : Claim::failed;
}

bool SingleInstance::handOver(const std::filesystem::path& socketPath, const std::string& message,
                              std::chrono::milliseconds limit) {
    if (!isValidMessage(message))
        return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath.string()));
    const int milliseconds = static_cast<int>(limit.count());
    if (!socket.waitForConnected(milliseconds))
        return false;
    socket.write(QByteArray::fromStdString(message + "\n"));
    if (!socket.waitForBytesWritten(milliseconds))
        return false;
    QByteArray answer;
    // The answer may arrive in pieces. A timeout or a closed connection ends the loop, and an
    // incomplete answer then fails the check below.
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(milliseconds))
            break;
        answer += socket.readAll();
    }
    return answer.startsWith("ok\n");
}

// Must follow a failed handOver() with the lock held: it removes the socket file, which would cut
// a live instance off from later launches.
bool SingleInstance::listen() {
    // What is left at the socket's path belongs to an instance that has ended: nothing answered.
    QLocalServer::removeServer(QString::fromStdString(socketPath().string()));
    server_ = new QLocalServer(this);
    if (!server_->listen(QString::fromStdString(socketPath().string()))) {
        FileLog::write("app: the instance socket could not be opened — " + server_->errorString().toStdString());
        delete server_;
        // The destructor closes the server unless this is null.
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection())
            accept(socket);
    });
    return true;
}

void SingleInstance::accept(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    struct ucred peer {};
    socklen_t length = sizeof peer;
    // Checked before a byte is read, so a stranger's data never reaches read().
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.uid != ::getuid()) {
        FileLog::write("app: refused a message from a process of user " + std::to_string(peer.uid));
        socket->abort();
        socket->deleteLater();
        return;
    }
    // With the socket as context, the timer dies with it and cannot touch a deleted one.
    QTimer::singleShot(readLimitMilliseconds, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    // Bytes that came before the connection above would not be signalled again.
    if (socket->bytesAvailable() > 0)
        read(socket);
}

// Keeps the partial line on the socket, so each connection has its own. "reo" followed by "pen\n"
// makes 7 bytes with the line feed at 6, and the message "reopen" is taken.
void SingleInstance::read(QLocalSocket* socket) {
    const QByteArray buffer = socket->property("corvanelMessage").toByteArray() + socket->readAll();
    socket->setProperty("corvanelMessage", buffer);
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) {
        // Bounds what a peer can make us store while no line feed comes.
        if (static_cast<std::size_t>(buffer.size()) > maximumMessageBytes) {
            FileLog::write("app: dropped an over-long message from another launch");
            socket->abort();
        }
        return;
    }
    const std::string message = buffer.left(end).toStdString();
    // One message per connection: whatever follows the line is not read.
    if (end + 1 != buffer.size() || !isValidMessage(message)) {
        FileLog::write("app: dropped a malformed message from another launch");
        socket->abort();
        return;
    }
    // Answered before the message is emitted, so the waiting launch does not depend on how long
    // the receivers take.
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    emit messageReceived(QString::fromStdString(message));
}

} // namespace corvanel
