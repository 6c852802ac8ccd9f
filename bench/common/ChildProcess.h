#pragma once

// Runs what a benchmark measures in a process of its own, so that its peak resident size is its own and not
// what the benchmark or an earlier run left behind: a program, or a function in a forked child.

#include "CpuTime.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

struct Measured {
    double wall = 0;
    double cpu = 0; // user and system seconds
    double peakMiB = 0;
};

namespace detail {

inline Measured waitFor(pid_t pid, std::chrono::steady_clock::time_point start, const std::string& what) {
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            throw std::runtime_error("cannot wait for " + what);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + what);
    return {wall, cpuSeconds(usage), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

} // namespace detail

// A program (looked up on PATH) to its end; one that fails ends the benchmark.
inline Measured runProgram(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const auto& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + words.front());
    return detail::waitFor(pid, start, words.front() + (words.size() > 1 ? " " + words[1] : std::string()));
}

// `work` in a forked child to its end, its result the child's exit code. A child holds at first what this
// process holds, so call it before this process makes anything large.
inline Measured runInChild(const std::function<int()>& work, const std::string& what) {
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork for " + what);
    if (pid == 0) {
        int code = 1;
        try {
            code = work();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", what.c_str(), error.what());
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    return detail::waitFor(pid, start, what);
}

// The resident size of this process now, in MiB.
inline double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The files of a folder in name order.
inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace bench
