#pragma once

#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "Platform/Tests/ChildProgram.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvanel::test {

// Starts a child with `env` and the given standard input (then closed), output discarded. The child is
// told to end when the thread that started it ends, so a crashing test takes its daemons with it.
inline pid_t spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const std::optional<std::string>& input) {
    const ChildCommand command(argv, env);
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = startChild(command, {pipeFds[0], devNull, devNull}, true);
    ::close(pipeFds[0]);
    if (devNull >= 0)
        ::close(devNull);
    if (input && pid > 0) {
        ssize_t ignored = ::write(pipeFds[1], input->data(), input->size());
        (void)ignored;
    }
    ::close(pipeFds[1]);
    return pid;
}

// Ends a child started here: SIGTERM, then SIGKILL after two seconds.
inline void stopChild(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Polls until `ready` holds, for up to a minute: a daemon on a loaded machine can take many seconds to come up,
// and the wait ends as soon as it has.
template <class Ready> bool waitUntilReady(Ready&& ready) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A private session bus with no service directories, so nothing is activated behind the test's back.
// While it lives, it is this process's session bus. GLib keeps one session bus connection per process
// for as long as that bus is up, so tests share one bus per test suite and start their own keyring
// daemons on it.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        address_ = "unix:path=" + (folder_.path() / "bus").string();
        std::ofstream conf(folder_.path() / "bus.conf");
        conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n  <type>session</type>\n  <listen>"
             << address_
             << "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    }

    ~PrivateSessionBus() {
        stopChild(pid_);
        if (previousAddress_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
        else if (pid_ > 0)
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The reason the bus could not run, or none when it is up.
    std::optional<std::string> start() {
        for (const char* program : {"/usr/bin/dbus-daemon", "/usr/bin/gnome-keyring-daemon", "/usr/bin/dbus-send"}) {
            if (::access(program, X_OK) != 0)
                return std::string(program) + " is not installed (scripts/bootstrap installs it)";
        }
        pid_ = spawnChild({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile",
                           "--config-file=" + (folder_.path() / "bus.conf").string()},
                          {"PATH=/usr/bin:/bin"}, std::nullopt);
        if (pid_ <= 0)
            return "dbus-daemon could not be started";
        // The socket's file appears when the daemon binds it, a moment before it listens: a client that
        // connects in between is refused, which a loaded machine makes likely enough to fail tests.
        if (!waitUntilReady([&] { return acceptsConnections(folder_.path() / "bus"); }))
            return "dbus-daemon did not open its socket within a minute";
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            previousAddress_ = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        return std::nullopt;
    }

    const std::string& address() const { return address_; }

private:
    static bool acceptsConnections(const std::filesystem::path& socketPath) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = socketPath.string();
        if (text.size() >= sizeof address.sun_path)
            return false;
        std::copy(text.begin(), text.end(), address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    TemporaryFolder folder_;
    std::string address_;
    std::optional<std::string> previousAddress_;
    pid_t pid_ = -1;
};

// A GNOME Keyring daemon on a private bus, with its own home and XDG folders; its login keyring is
// created and unlocked from a password given on standard input. Stopped by its process id.
class KeyringDaemon {
public:
    explicit KeyringDaemon(const PrivateSessionBus& bus) : address_(bus.address()) {
        for (const char* sub : {"home", "data", "config", "cache", "run"})
            std::filesystem::create_directory(folder_.path() / sub);
        std::filesystem::permissions(folder_.path() / "run", std::filesystem::perms::owner_all);
    }
    ~KeyringDaemon() { stop(); }

    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    // The reason the keyring could not run, or none when its login keyring is ready.
    std::optional<std::string> start() {
        pid_ = spawnChild({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                          {
                              "HOME=" + (folder_.path() / "home").string(),
                              "XDG_DATA_HOME=" + (folder_.path() / "data").string(),
                              "XDG_CONFIG_HOME=" + (folder_.path() / "config").string(),
                              "XDG_CACHE_HOME=" + (folder_.path() / "cache").string(),
                              "XDG_RUNTIME_DIR=" + (folder_.path() / "run").string(),
                              "DBUS_SESSION_BUS_ADDRESS=" + address_,
                              "PATH=/usr/bin:/bin",
                          },
                          std::string("corvanel-test-password"));
        if (pid_ <= 0)
            return "gnome-keyring-daemon could not be started";
        if (!waitUntilReady([&] {
                return call("/org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default")
                           .find("/collection/login") != std::string::npos;
            }))
            return "gnome-keyring-daemon did not offer an unlocked login keyring within a minute";
        return std::nullopt;
    }

    void stop() {
        stopChild(pid_);
        pid_ = -1;
    }

    void lockLoginKeyring() {
        call("/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
             "array:objpath:/org/freedesktop/secrets/collection/login");
    }

    // The labels of every item holding these attributes, locked or not.
    std::vector<std::string> itemLabels(const std::map<std::string, std::string>& attributes) {
        std::string dict = "dict:string:string:";
        bool first = true;
        for (const auto& [name, value] : attributes) {
            dict += (first ? "" : ",") + name + "," + value;
            first = false;
        }
        std::string reply = call("/org/freedesktop/secrets org.freedesktop.Secret.Service.SearchItems " + dict);
        std::vector<std::string> labels;
        for (std::size_t at = reply.find("object path \""); at != std::string::npos;
             at = reply.find("object path \"", at + 1)) {
            auto start = at + 13;
            std::string path = reply.substr(start, reply.find('"', start) - start);
            std::string label = call(path + " org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Item "
                                            "string:Label");
            auto open = label.find("string \"");
            labels.push_back(open == std::string::npos ? "" : label.substr(open + 8, label.rfind('"') - open - 8));
        }
        return labels;
    }

private:
    // One method call on the keyring through dbus-send; its printed reply, empty on failure.
    std::string call(const std::string& pathMethodAndArguments) {
        std::string command = "/usr/bin/dbus-send --bus=" + address_ +
                              " --print-reply --dest=org.freedesktop.secrets " + pathMethodAndArguments + " 2>/dev/null";
        std::string reply;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
                reply.append(buffer, got);
            ::pclose(pipe);
        }
        return reply;
    }

    TemporaryFolder folder_;
    std::string address_;
    pid_t pid_ = -1;
};

} // namespace corvanel::test
