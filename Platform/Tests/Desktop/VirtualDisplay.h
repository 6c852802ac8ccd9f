#pragma once

#include "CorvanelSync/Tests/Encryption/KeyringSandbox.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanel::test {

// An X server of its own for the test. The server picks its display number itself (-displayfd) and tells
// it through a pipe once clients can connect: numbers chosen here from what /tmp showed could be taken by
// another test's server starting at the same moment.
//
// Once, in a run of the end-to-end cases two at a time, a server started while another test's server was
// stopping, and the new one's first client could not connect to it ("could not connect to display"). So the
// servers of this computer's tests start and stop one at a time, under a lock every test process takes:
// a lock on a file, let go of when its process ends, however it ends.
class VirtualDisplay {
public:
    ~VirtualDisplay() {
        if (pid_ <= 0)
            return;
        const int lock = takeStartAndStopLock();
        stopChild(pid_);
        giveBack(lock);
    }

    // `screen` is Xvfb's width x height x depth.
    std::optional<std::string> start(const std::string& screen = "800x600x24") {
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return std::string("/usr/bin/Xvfb is not installed (scripts/bootstrap installs it)");
        const int lock = takeStartAndStopLock();
        std::optional<std::string> failed = startServer(screen);
        giveBack(lock);
        return failed;
    }

    const std::string& display() const { return display_; }

private:
    // The lock's descriptor, or -1 when the lock file cannot be opened: then the servers start as before.
    static int takeStartAndStopLock() {
        const int fd = ::open("/tmp/corvanel-test-displays.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return -1;
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        return fd;
    }
    static void giveBack(int lock) {
        if (lock >= 0)
            ::close(lock);
    }

    std::optional<std::string> startServer(const std::string& screen) {
        int told[2] = {-1, -1};
        if (::pipe(told) != 0)
            return std::string("no pipe for Xvfb's display number");
        // Only the write end goes to the server; the read end stays here.
        ::fcntl(told[0], F_SETFD, FD_CLOEXEC);
        pid_ = spawnChild({"/usr/bin/Xvfb", "-displayfd", std::to_string(told[1]), "-screen", "0", screen,
                           "-nolisten", "tcp"},
                          {"PATH=/usr/bin:/bin"}, std::nullopt);
        ::close(told[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd wait{told[0], POLLIN, 0};
            if (::poll(&wait, 1, 200) <= 0)
                continue;
            char buffer[32];
            ssize_t got = ::read(told[0], buffer, sizeof buffer);
            if (got <= 0)
                break; // the server ended without a number
            number.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(told[0]);
        if (number.find('\n') == std::string::npos || number.find_first_not_of("0123456789\n") != std::string::npos) {
            stopChild(pid_);
            pid_ = -1;
            return std::string("Xvfb did not start a display within a minute");
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        return std::nullopt;
    }

    pid_t pid_ = -1;
    std::string display_;
};

} // namespace corvanel::test
