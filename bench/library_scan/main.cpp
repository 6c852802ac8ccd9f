// Reads a generated library of 10,000 meetings with MeetingStore::librarySnapshot, and beside it a plain
// loop that only reads and parses the same meeting.json files with nlohmann-json. The snapshot does more
// (the folder checks, the typed decode, the order), so the loop is the floor it is measured against.
#include "CorvanelCore/Library/MeetingStore.h"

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

// A library shaped like a real one: most meetings came from an app, many matched an event, some paused.
Meeting generated(std::mt19937_64& random, int index) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    static const char* apps[] = {"zoom", "teams", "meet", "slack", "webex", "facetime"};
    Meeting meeting{
        .id = UUID::random(),
        .title = "Meeting " + std::to_string(index) + " about the Q" + std::to_string(1 + pick(4)) + "/plan",
        .createdAt = Date::fromTimeIntervalSince1970(1700000000.0 + pick(60 * 86400)),
        .duration = 60.0 * (5 + pick(90)) + pick(1000) / 1000.0,
        .localeIdentifier = "en_US",
        .state = Meeting::State::transcribed,
        .trackStartOffsets = std::map<std::string, double>{{"microphone", 0.02 * pick(10)}, {"system", 0}},
    };
    if (pick(10) < 8) {
        const char* app = apps[pick(6)];
        meeting.origin =
            Meeting::Origin{.app = app, .name = std::string(app) + " call", .bundleID = "com.example.app"};
        meeting.automaticTitle = meeting.title;
    }
    if (pick(10) < 5) {
        meeting.event = Meeting::Event{.title = meeting.title,
                                       .invited = {"Ada Lovelace", "Grace Hopper", "Katherine Johnson"},
                                       .series = "series-" + std::to_string(pick(50))};
    }
    if (pick(10) < 3)
        meeting.pauses = std::vector<Meeting::Pause>{{.at = 120.5, .duration = 30}};
    if (pick(10) < 4) {
        meeting.state = Meeting::State::enhanced;
        meeting.playbackRevision = 2;
        meeting.playbackGeneration = UUID::random();
        meeting.capture = Meeting::captureText(Meeting::Capture::call);
    }
    return meeting;
}

void writePlain(const fs::path& path, const std::string& bytes) {
    // Setting up needs no flush to the device; only the reading is measured.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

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

    std::mt19937_64 random(42);
    for (int i = 0; i < meetingCount; ++i) {
        Meeting meeting = generated(random, i);
        fs::path folder = root / (meeting.id.uuidString() + ".meeting");
        fs::create_directory(folder);
        writePlain(folder / "meeting.json", meeting.encoded());
    }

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
