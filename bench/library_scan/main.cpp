// Reads a generated library of 10,000 meetings with MeetingStore::librarySnapshot, and beside it a plain
// single-threaded loop that only reads and parses the same meeting.json files with nlohmann-json. The
// snapshot does more (the folder checks, the typed decode, the order) on as many threads as the scan
// takes here (`taskset -c 0` gives it one), so the loop is the floor it is measured against.
#include "CorvanelCore/Library/LibraryScan.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "../common/GeneratedLibrary.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace corvanel;
namespace fs = std::filesystem;

namespace {

constexpr int meetingCount = 10000;
constexpr int rounds = 7;

std::string readWhole(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat status;
    std::string bytes;
    if (::fstat(fd, &status) == 0)
        bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

// The reference: list the root, read each meeting.json, parse it. Nothing else.
std::size_t parseAll(const fs::path& root) {
    std::size_t parsed = 0;
    DIR* directory = ::opendir(root.c_str());
    while (dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name.size() <= 8 || name.compare(name.size() - 8, 8, ".meeting") != 0)
            continue;
        nlohmann::json value = nlohmann::json::parse(readWhole(root / name / "meeting.json"));
        parsed += value.is_object();
    }
    ::closedir(directory);
    return parsed;
}

double processorMilliseconds() {
    timespec now;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Wall time, and beside it the processor time of every thread of the process: on a machine that others
// load, the second still tells how much work each side does.
struct Timing {
    double wall;
    double processor;
};

template <typename Body> Timing millisecondsOf(Body body) {
    auto start = std::chrono::steady_clock::now();
    double processorStart = processorMilliseconds();
    body();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            processorMilliseconds() - processorStart};
}

// The best round: the one least disturbed by whatever else the machine was doing.
Timing best(const std::vector<Timing>& values) {
    return *std::min_element(values.begin(), values.end(),
                             [](const Timing& a, const Timing& b) { return a.wall < b.wall; });
}

} // namespace

int main() {
    char pattern[] = "/tmp/corvanel-bench-library-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = fs::path(pattern) / "Library";
    fs::create_directories(root);

    bench::writeGeneratedLibrary(root, meetingCount);

    MeetingStore store(root);
    std::vector<Timing> ours;
    std::vector<Timing> reference;
    std::size_t listed = 0;
    std::size_t parsed = 0;
    // One untimed round of each warms the page cache; the rounds after alternate the two.
    store.librarySnapshot();
    parseAll(root);
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(millisecondsOf([&] { listed = store.librarySnapshot().meetings.size(); }));
        reference.push_back(millisecondsOf([&] { parsed = parseAll(root); }));
    }
    fs::remove_all(pattern);

    if (listed != meetingCount || parsed != meetingCount) {
        std::fprintf(stderr, "library_scan: listed %zu and parsed %zu of %d meetings\n", listed, parsed,
                     meetingCount);
        return 1;
    }
    Timing oursMs = best(ours);
    Timing referenceMs = best(reference);
    std::printf("librarySnapshot over %d meetings on %zu threads: %.1f ms, processor %.1f ms (best of %d)\n",
                meetingCount, LibraryScan::scanWorkerCount(), oursMs.wall, oursMs.processor, rounds);
    std::printf("read and parse with nlohmann-json: %.1f ms, processor %.1f ms (best of %d)\n", referenceMs.wall,
                referenceMs.processor, rounds);
    std::printf("result library_scan: ours %.1f ms reference %.1f ms ratio %.2f\n", oursMs.wall, referenceMs.wall,
                oursMs.wall / referenceMs.wall);
    std::printf("result library_scan-processor: ours %.1f ms reference %.1f ms ratio %.2f\n", oursMs.processor,
                referenceMs.processor, oursMs.processor / referenceMs.processor);
    return 0;
}
