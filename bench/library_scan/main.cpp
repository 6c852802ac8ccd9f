// Reads a generated library of 10,000 meetings with MeetingStore::librarySnapshot, and beside it a plain
// loop that only reads and parses the same meeting.json files with nlohmann-json. The snapshot does more
// (the folder checks, the typed decode, the order), so the loop is the floor it is measured against.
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

template <typename Body> double millisecondsOf(Body body) {
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The best round: the one least disturbed by whatever else the machine was doing.
double best(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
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
    std::vector<double> ours;
    std::vector<double> reference;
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
    double oursMs = best(ours);
    double referenceMs = best(reference);
    std::printf("librarySnapshot over %d meetings: %.1f ms (best of %d)\n", meetingCount, oursMs, rounds);
    std::printf("read and parse with nlohmann-json: %.1f ms (best of %d)\n", referenceMs, rounds);
    std::printf("result library_scan: ours %.1f ms reference %.1f ms ratio %.2f\n", oursMs, referenceMs,
                oursMs / referenceMs);
    return 0;
}
