// The library import beside `cp -a` of the same meeting folders on the same disk: 200 generated meetings
// of about 2 MB each (meeting.json, a transcript and eight audio segments), copied into an empty library.
// Ours checks every source tree before and after each copy, keeps files private and has every copy on disk
// before moving it into place; `cp -a` does none of that, so a second comparison times `cp -a` followed by
// `sync -f` of the destination, which makes its copies as durable as ours.
// Goal: within 1.5 times `cp -a`.
// Usage: bench/run library-import [meetings] [folder]   (default 200, the system's temporary folder)
#include "CorvanelCore/Library/MeetingStore.h"

#include "bench/common/GeneratedLibrary.h"
#include "bench/common/Harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int segmentsPerTrack = 4;
constexpr std::size_t segmentBytes = 250'000;

// Random bytes, so that no file system can share or shrink them.
std::string noise(std::mt19937_64& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = random();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j)
            bytes[i + j] = static_cast<char>(word >> (8 * j));
    }
    return bytes;
}

std::int64_t generate(const fs::path& library, int count) {
    fs::create_directories(library);
    const std::vector<corvanel::Meeting> meetings = bench::writeGeneratedLibrary(library, count);
    std::mt19937_64 random(7);
    std::int64_t bytes = 0;
    for (const corvanel::Meeting& meeting : meetings) {
        const fs::path folder = library / (meeting.id.uuidString() + ".meeting");
        std::string transcript = "{\"lines\":[";
        for (int line = 0; line < 300; ++line)
            transcript += std::string(line ? "," : "") + "{\"text\":\"We will look at the plan for the next quarter " +
                          std::to_string(line) + "\"}";
        transcript += "]}";
        bench::writePlain(folder / "transcript.json", transcript);
        for (const char* track : {"microphone", "system"}) {
            fs::create_directories(folder / "audio" / track);
            for (int segment = 0; segment < segmentsPerTrack; ++segment) {
                char name[32];
                std::snprintf(name, sizeof name, "segment-%04d.caf", segment + 1);
                bench::writePlain(folder / "audio" / track / name, noise(random, segmentBytes));
            }
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                bytes += static_cast<std::int64_t>(entry.file_size());
    }
    return bytes;
}

// Runs a program to its end; false when it failed.
bool runProgram(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int meetingFolders(const fs::path& library) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(library))
        count += entry.path().extension() == ".meeting" ? 1 : 0;
    return count;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const fs::path base = (argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path()) /
                          ("bench-library-import-" + std::to_string(::getpid()));
    const fs::path source = base / "Other" / "Library";
    const std::int64_t bytes = generate(source, count);
    std::vector<std::string> copy{"cp", "-a"};
    for (const auto& entry : fs::directory_iterator(source))
        copy.push_back(entry.path().string());

    std::vector<double> ours, reviews, plain, synced;
    bool complete = true;
    for (int round = 0; round < 4; ++round) { // the first round warms the caches and is not counted
        const fs::path active = base / ("Active-" + std::to_string(round)) / "Library";
        corvanel::MeetingStore store(active);
        store.ensureRootDirectory();
        auto start = std::chrono::steady_clock::now();
        const corvanel::MeetingLibraryImportPreview preview = store.previewImport(source.parent_path());
        const double reviewSeconds = bench::secondsSince(start);
        start = std::chrono::steady_clock::now();
        const corvanel::MeetingLibraryImportResult result = store.importLibrary(preview, nullptr);
        const double oursSeconds = bench::secondsSince(start);
        complete = complete && result.importedMeetingCount == count && meetingFolders(active) == count;
        fs::remove_all(active.parent_path());

        const fs::path target = base / ("Copy-" + std::to_string(round));
        fs::create_directories(target);
        copy.push_back(target.string());
        start = std::chrono::steady_clock::now();
        complete = runProgram(copy) && complete;
        const double plainSeconds = bench::secondsSince(start);
        complete = runProgram({"sync", "-f", target.string()}) && complete;
        const double syncedSeconds = bench::secondsSince(start);
        copy.pop_back();
        complete = complete && meetingFolders(target) == count;
        fs::remove_all(target);

        if (round > 0) {
            ours.push_back(oursSeconds);
            reviews.push_back(reviewSeconds);
            plain.push_back(plainSeconds);
            synced.push_back(syncedSeconds);
        }
    }
    fs::remove_all(base);

    std::printf("%d meetings, %.1f MB: review %.0f ms, import %.0f ms; cp -a %.0f ms, cp -a then sync -f %.0f ms%s\n",
                count, bytes / 1e6, bench::median(reviews) * 1000, bench::median(ours) * 1000,
                bench::median(plain) * 1000, bench::median(synced) * 1000, complete ? "" : " (INCOMPLETE COPIES)");
    const double oursMs = bench::median(ours) * 1000;
    std::printf("result library-import: ours %.0f ms reference %.0f ms ratio %.2f\n", oursMs,
                bench::median(plain) * 1000, oursMs / (bench::median(plain) * 1000));
    std::printf("result library-import-synced: ours %.0f ms reference %.0f ms ratio %.2f\n", oursMs,
                bench::median(synced) * 1000, oursMs / (bench::median(synced) * 1000));
    return complete ? 0 : 1;
}
