#pragma once

// What the file benchmarks share: timing a piece of work, its peak memory growth, a file of pseudo-random
// bytes, and the outside tools they are measured beside (`openssl speed`, shell commands and their output).
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace filebench {

namespace fs = std::filesystem;

inline constexpr std::uint64_t mebibyte = 1024 * 1024;

inline double seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

// The peak resident size reached during `work`, above the resident size before it, in MiB.
inline double peakGrowthMiB(const std::function<void()>& work) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    long before = statusKiB("VmRSS:");
    work();
    return static_cast<double>(statusKiB("VmHWM:") - before) / 1024.0;
}

inline void generate(const fs::path& path, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path.string());
    std::vector<std::uint64_t> block(mebibyte / 8);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t written = 0; written < size; written += mebibyte) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        if (::write(fd, block.data(), mebibyte) != static_cast<ssize_t>(mebibyte))
            throw std::runtime_error("cannot write " + path.string());
    }
    ::fsync(fd);
    ::close(fd);
}

inline void run(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

inline std::string output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        throw std::runtime_error("cannot run: " + command);
    std::string text;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        text.append(buffer.data(), n);
    return text;
}

// The bytes per second of `openssl speed` for 1 MiB blocks: its last line ends in thousands of bytes per
// second, written with a "k".
inline double opensslGcmBytesPerSecond() {
    std::string text = output("openssl speed -evp aes-256-gcm -bytes 1048576 -seconds 3 2>/dev/null");
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line)) {
        if (!line.empty())
            last = line;
    }
    auto k = last.rfind('k');
    auto space = last.rfind(' ', k);
    if (k == std::string::npos || space == std::string::npos)
        throw std::runtime_error("cannot read openssl speed's output: " + last);
    return std::stod(last.substr(space + 1, k - space - 1)) * 1000.0;
}

// One line of figures in the form the bench runner reads.
inline void result(const char* what, double ours, double reference, const char* unit) {
    std::printf("result %s: ours %.1f %s reference %.1f %s ratio %.3f\n", what, ours, unit, reference, unit,
                ours / reference);
}

// A new folder of the run's own under `base`, named `prefix` and six random characters; none, said on the
// standard error, when it cannot be made.
inline std::optional<fs::path> workFolder(const fs::path& base, const std::string& prefix) {
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        std::perror((prefix + ": mkdtemp").c_str());
        return std::nullopt;
    }
    return fs::path(pattern);
}

} // namespace filebench
