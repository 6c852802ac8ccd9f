// The storage snapshot's walk beside `du -s -B1` over one generated folder of 10,000 files: both must
// find the same bytes, and the walk should take no more than 1.5 times du's time.
// Usage: bench/run storage [files]   (default 10000)
#include "CorvanelKit/Capture/CorvanelStorage.h"

#include "bench/common/Harness.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::int64_t allocated(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return std::int64_t(info.st_blocks) * 512;
}

// A library-like tree: meetings of a few folders each, files of many sizes, some hidden, some sparse, some
// links. Answers the allocation of the folders themselves, which du counts and the snapshot does not.
std::int64_t generate(const fs::path& root, int files) {
    std::mt19937 random(61);
    std::uniform_int_distribution<int> size(0, 200'000);
    std::int64_t folderBytes = 0;
    int written = 0;
    for (int meeting = 0; written < files; ++meeting) {
        const fs::path folder = root / ("meeting-" + std::to_string(meeting));
        for (const char* track : {"microphone", "system"}) {
            fs::create_directories(folder / track);
            for (int segment = 0; segment < 20 && written < files; ++segment, ++written) {
                const fs::path file = folder / track / ("000" + std::to_string(segment) + ".caf");
                std::ofstream(file, std::ios::binary) << std::string(std::size_t(size(random)), 'a');
            }
        }
        if (written < files) {
            std::ofstream(folder / ".meeting.json") << "{}";
            ++written;
        }
        if (meeting % 10 == 0) {
            fs::resize_file(folder / "microphone" / "0000.caf", 50'000'000); // sparse beyond its end
            fs::create_symlink(folder / "system", folder / "link");
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory() && !entry.is_symlink())
            folderBytes += allocated(entry.path());
    return folderBytes + allocated(root);
}

// du's figure for the folder, from its own output, with the time the whole command took.
std::int64_t du(const fs::path& folder, double& seconds) {
    const fs::path output = fs::temp_directory_path() / ("bench-storage-du-" + std::to_string(::getpid()));
    const std::string command = "du -s -B1 '" + folder.string() + "' > '" + output.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    if (::posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::perror("bench storage: du");
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    seconds = bench::secondsSince(start);
    std::int64_t bytes = -1;
    std::ifstream(output) >> bytes;
    fs::remove(output);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const fs::path root = fs::temp_directory_path() / ("bench-storage-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const std::int64_t folderBytes = generate(root, files);

    std::vector<double> ours, reference;
    std::int64_t oursBytes = 0, duBytes = 0;
    for (int round = 0; round < 11; ++round) { // the first round warms the caches and is not counted
        auto start = std::chrono::steady_clock::now();
        oursBytes = corvanel::CorvanelStorage::allocatedBytes(root);
        const double oursSeconds = bench::secondsSince(start);
        double duSeconds = 0;
        duBytes = du(root, duSeconds);
        if (round > 0) {
            ours.push_back(oursSeconds);
            reference.push_back(duSeconds);
        }
    }
    fs::remove_all(root);

    // du counts the folders' own blocks too; the snapshot counts files only, so those are added back.
    std::printf("files %d: snapshot %lld bytes + folders %lld = %lld; du -s -B1 %lld: %s\n", files,
                (long long)oursBytes, (long long)folderBytes, (long long)(oursBytes + folderBytes),
                (long long)duBytes, oursBytes + folderBytes == duBytes ? "equal" : "DIFFERENT");
    const double oursMs = bench::median(ours) * 1000, referenceMs = bench::median(reference) * 1000;
    std::printf("result storage: ours %.2f ms reference %.2f ms ratio %.2f\n", oursMs, referenceMs,
                oursMs / referenceMs);
    return oursBytes + folderBytes == duBytes ? 0 : 1;
}
