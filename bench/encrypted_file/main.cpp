// Encrypts a large file and decrypts it back to a file, and beside that times the same work done by
// outside tools: the AES-256-GCM throughput that `openssl speed` reports (the cipher), `openssl dgst
// -sha256` of the file (the digest) and `dd ... conv=fsync` copying it (reading and the flushed write).
// Their summed time is the floor our streaming is measured against. Peak memory growth of each operation
// is read from VmHWM after resetting it through /proc/self/clear_refs, for a 64 MiB and the large file:
// it must stay flat, about one chunk, and under 16 MiB for both.
//
//     bench_encrypted_file [size in MiB, default 1024] [folder, default the temporary folder]
#include "CorvanelSync/Encryption/EncryptedFile.h"

#include "../common/FileBench.h"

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
using namespace filebench;
namespace fs = std::filesystem;

namespace {

// What peak memory may grow by during one operation, whatever the file's size; the reference of the
// memory lines.
constexpr double growthLimitMiB = 16;
const std::string name = "track.3F2A9C4E-7B1D-4E8A-9F6C-2D5B8E1A4C7F.microphone.0";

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

} // namespace

int main(int argc, char** argv) {
    std::uint64_t sizeMiB = argc > 1 ? std::stoull(argv[1]) : 1024;
    const std::optional<fs::path> made = workFolder(argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path(), "bench-encrypted-file");
    if (!made)
        return 1;
    const fs::path folder = *made;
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
