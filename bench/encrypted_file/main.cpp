// Encrypts a large file and decrypts it back to a file, and beside that times the same work done by
// outside tools: the AES-256-GCM throughput that `openssl speed` reports (the cipher), `openssl dgst
// -sha256` of the file (the digest) and `dd ... conv=fsync` copying it (reading and the flushed write).
// Their summed time is the floor our streaming is measured against. Peak memory growth of each operation
// is read from VmHWM after resetting it through /proc/self/clear_refs, for a 64 MiB and the large file:
// it must stay flat, about one chunk, and under 16 MiB for both.
//
//     bench_encrypted_file [size in MiB, default 1024] [folder, default the temporary folder]
#include "CorvanelSync/Encryption/EncryptedFile.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace corvanel;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t mebibyte = 1024 * 1024;
// What peak memory may grow by during one operation, whatever the file's size; the reference of the
// memory lines.
constexpr double growthLimitMiB = 16;
const std::string name = "track.3F2A9C4E-7B1D-4E8A-9F6C-2D5B8E1A4C7F.microphone.0";

double seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

// The peak resident size reached during `work`, above the resident size before it, in MiB.
double peakGrowthMiB(const std::function<void()>& work) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    long before = statusKiB("VmRSS:");
    work();
    return static_cast<double>(statusKiB("VmHWM:") - before) / 1024.0;
}

void generate(const fs::path& path, std::uint64_t size) {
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

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::string output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        throw std::runtime_error("cannot run: " + command);
    std::string text;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        text.append(buffer.data(), n);
    return text;
}

// The bytes per second of `openssl speed` for 1 MiB blocks: its last line ends in thousands of bytes
// per second, written with a "k".
double opensslGcmBytesPerSecond() {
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

struct Measured {
    double encryptSeconds, decryptSeconds, encryptGrowth, decryptGrowth;
};

Measured measure(const fs::path& folder, std::uint64_t size, const LibraryKey& key) {
    fs::path source = folder / "source", encrypted = folder / "source.cvf", back = folder / "back";
    generate(source, size);
    Measured m{};
    m.encryptGrowth = peakGrowthMiB([&] {
        m.encryptSeconds =
            seconds([&] { EncryptedFile::encrypt(source, std::nullopt, encrypted, key, name); });
    });
    m.decryptGrowth = peakGrowthMiB(
        [&] { m.decryptSeconds = seconds([&] { EncryptedFile::decrypt(encrypted, back, key, name); }); });
    return m;
}

void result(const char* what, double ours, double reference, const char* unit) {
    std::printf("result %s: ours %.1f %s reference %.1f %s ratio %.3f\n", what, ours, unit, reference, unit,
                ours / reference);
}

} // namespace

int main(int argc, char** argv) {
    std::uint64_t sizeMiB = argc > 1 ? std::stoull(argv[1]) : 1024;
    fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    std::string pattern = (base / "bench-encrypted-file-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("bench_encrypted_file: mkdtemp");
        return 1;
    }
    fs::path folder = pattern;
    int status = 0;
    try {
        auto key = LibraryKey::generate();
        std::uint64_t size = sizeMiB * mebibyte;
        double megabytes = static_cast<double>(size) / 1e6;

        Measured small = measure(folder, 64 * mebibyte, key);
        Measured large = measure(folder, size, key);

        fs::path source = folder / "source";
        double cipher = static_cast<double>(size) / opensslGcmBytesPerSecond();
        double digest = seconds([&] { run("openssl dgst -sha256 '" + source.string() + "' >/dev/null"); });
        double copy = seconds([&] {
            run("dd if='" + source.string() + "' of='" + (folder / "copy").string() +
                "' bs=1M conv=fsync status=none");
        });
        double reference = cipher + digest + copy;

        std::printf("%llu MiB: encrypt %.2f s, decrypt to a file %.2f s; openssl gcm %.2f s + sha256 %.2f s "
                    "+ dd %.2f s "
                    "= %.2f s\n",
                    static_cast<unsigned long long>(sizeMiB), large.encryptSeconds, large.decryptSeconds,
                    cipher, digest, copy, reference);
        result("encrypt", megabytes / large.encryptSeconds, megabytes / reference, "MB/s");
        result("decrypt_to_file", megabytes / large.decryptSeconds, megabytes / reference, "MB/s");
        std::string sizeLabel = std::to_string(sizeMiB) + "MiB";
        result(("encrypt_peak_growth_" + sizeLabel).c_str(), large.encryptGrowth, growthLimitMiB, "MiB");
        result(("decrypt_peak_growth_" + sizeLabel).c_str(), large.decryptGrowth, growthLimitMiB, "MiB");
        result("encrypt_peak_growth_64MiB", small.encryptGrowth, growthLimitMiB, "MiB");
        result("decrypt_peak_growth_64MiB", small.decryptGrowth, growthLimitMiB, "MiB");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_encrypted_file: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
