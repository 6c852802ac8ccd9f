#pragma once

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

// The executable's arguments and environment, made before the child is started: a child started by vfork()
// may only make system calls until its exec.
struct CorvanelCommand {
    CorvanelCommand(const std::vector<std::string>& words, std::vector<std::string> environment)
        : variables(std::move(environment)) {
        for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
    }
    CorvanelCommand(const CorvanelCommand&) = delete;
    CorvanelCommand& operator=(const CorvanelCommand&) = delete;
    [[noreturn]] void exec() {
        ::execve(CORVANEL_EXECUTABLE, argv.data(), envp.data());
        ::_exit(127);
    }
    std::vector<std::string> variables;
    std::vector<char*> argv{const_cast<char*>(CORVANEL_EXECUTABLE)};
    std::vector<char*> envp;
};

inline int exitStatusOf(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Standard input from /dev/null, standard output and error into pipes: no terminal anywhere.
//
// The child is started by vfork(): a fork() of the sanitised test program would copy its page tables only for
// the exec to drop them, and some cases run the command line dozens of times. Everything the child needs is
// made before, and it makes system calls only.
inline ProcessResult runCorvanel(const std::vector<std::string>& words, const std::vector<std::string>& variables) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    CorvanelCommand command(words, variables);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = ::vfork();
    if (pid == 0) {
        ::dup2(devNull, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        command.exec();
    }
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
    CorvanelCommand command(words, variables);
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
