#pragma once

#include <string>
#include <sys/prctl.h>
#include <csignal>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvanel::test {

// A program's arguments and environment as execve() takes them, made before the child is started: a child of
// vfork() may only make system calls until its exec.
class ChildCommand {
public:
    ChildCommand(std::vector<std::string> words, std::vector<std::string> environment)
        : words_(std::move(words)), variables_(std::move(environment)) {
        for (auto& word : words_)
            argv_.push_back(word.data());
        argv_.push_back(nullptr);
        for (auto& variable : variables_)
            envp_.push_back(variable.data());
        envp_.push_back(nullptr);
    }
    ChildCommand(const ChildCommand&) = delete;
    ChildCommand& operator=(const ChildCommand&) = delete;

    // In the child: becomes the program, or ends with 127.
    [[noreturn]] void exec() const {
        ::execve(argv_[0], argv_.data(), envp_.data());
        ::_exit(127);
    }

private:
    std::vector<std::string> words_, variables_;
    std::vector<char*> argv_, envp_;
};

// The child's standard input, output and errors; -1 leaves it the one this process has.
struct ChildDescriptors {
    int input = -1;
    int output = -1;
    int errors = -1;
};

// Starts `command` by vfork(). A fork() of a sanitised test program copies its page tables only for the exec to
// drop them, and a case may start hundreds of programs; the child of vfork() borrows this process's memory
// until its exec, and makes system calls only. With `endWithTheTest` it is told to end when the thread that
// started it ends, so that a test killed (by ctest's time limit, say) takes its servers and players with it.
// Answers the child's pid, or -1.
inline pid_t startChild(const ChildCommand& command, ChildDescriptors descriptors, bool endWithTheTest) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::vfork();
    if (pid == 0) {
        if (endWithTheTest) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(127);
        }
        if (descriptors.input >= 0)
            ::dup2(descriptors.input, STDIN_FILENO);
        if (descriptors.output >= 0)
            ::dup2(descriptors.output, STDOUT_FILENO);
        if (descriptors.errors >= 0)
            ::dup2(descriptors.errors, STDERR_FILENO);
        command.exec();
    }
    return pid;
}

} // namespace corvanel::test
