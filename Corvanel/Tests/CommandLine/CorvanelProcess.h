#pragma once

#include "Platform/Tests/ChildProgram.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvanel::test {

// The built executable run as a user would run it, with only the environment given.
struct ProcessResult {
    int status = -1;
    std::string out, err;
};

// The executable's path, then `words`: the arguments it is run with.
inline std::vector<std::string> corvanelWords(const std::vector<std::string>& words) {
    std::vector<std::string> made{CORVANEL_EXECUTABLE};
    made.insert(made.end(), words.begin(), words.end());
    return made;
}

inline int exitStatusOf(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Standard input from /dev/null, standard output and error into pipes: no terminal anywhere. Some cases run
// the command line dozens of times, which is why startChild() uses vfork().
inline ProcessResult runCorvanel(const std::vector<std::string>& words, const std::vector<std::string>& variables) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const ChildCommand command(corvanelWords(words), variables);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = startChild(command, {devNull, out[1], err[1]}, false);
    if (devNull >= 0) ::close(devNull);
    ::close(out[1]);
    ::close(err[1]);
    ProcessResult result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, 30'000) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    result.status = exitStatusOf(pid);
    return result;
}

// Everything on a pseudo-terminal, as in a shell.
inline ProcessResult runCorvanelInTerminal(const std::vector<std::string>& words,
                                           const std::vector<std::string>& variables) {
    int master = -1;
    const ChildCommand command(corvanelWords(words), variables);
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) command.exec();
    ProcessResult result;
    for (;;) {
        char buffer[4096];
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            result.out.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the child has closed the terminal
    }
    ::close(master);
    result.status = exitStatusOf(pid);
    return result;
}

} // namespace corvanel::test
