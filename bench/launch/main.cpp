// The first launch task of the session controller over a generated library of 10,000 meetings (each with
// its two track folders), beside the store's bare librarySnapshot of the same library. The launch task
// reads the user's name and the library and then settles what an earlier run may have left: cut-short
// compactions, stray playback exports, pass scratch folders and an interrupted import. The snapshot is
// the floor: the part of the launch that makes the library list.
#include "Corvanel/App/ProductionServices.h"
#include "Corvanel/Session/SessionController.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "../common/GeneratedLibrary.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace corvanel;
namespace fs = std::filesystem;

namespace {

constexpr int meetingCount = 10000;
constexpr int rounds = 7;

template <typename Body> double millisecondsOf(Body body) {
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The best round: the one least disturbed by whatever else the machine was doing.
double best(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// One launch: a store and a controller as a new run makes them, and launch task A played to its end on
// this thread as the main thread. Answers the number of meetings the controller lists.
std::size_t launchOnce(const fs::path& root, const fs::path& scratch, UserDefaults& defaults) {
    MeetingStore store(root);
    ManualMainQueue queue;
    SessionServices services = ProductionServices::bind(queue, defaults, store);
    services.startsLaunchWork = false;
    services.temporaryDirectory = [scratch] { return scratch; };
    SessionController controller(store, std::move(services), true, true);
    bool done = false;
    struct Runner {
        static Task<void> run(SessionController& controller, bool& done) {
            co_await controller.openLibraryAtLaunch();
            done = true;
        }
    };
    controller.tasks().start([&](std::stop_token) { return Runner::run(controller, done); });
    while (!done) {
        if (queue.runDue() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return controller.meetings().size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    char pattern[] = "/tmp/corvanel-bench-launch-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path base(pattern);
    const fs::path root = base / "Library";
    const fs::path scratch = base / "tmp";
    fs::create_directories(root);
    fs::create_directories(scratch);
    FileLog::configure(base / "logs");
    UserDefaults defaults(base / "defaults.json");

    for (const Meeting& meeting : bench::writeGeneratedLibrary(root, meetingCount)) {
        for (const char* track : {"microphone", "system"}) {
            fs::path folder = root / (meeting.id.uuidString() + ".meeting") / "audio" / track;
            fs::create_directories(folder);
            std::ofstream(folder / "track.caf") << "track";
        }
    }

    std::vector<double> ours;
    std::vector<double> reference;
    std::size_t launched = 0;
    std::size_t listed = 0;
    // One untimed round of each warms the page cache; the rounds after alternate the two.
    launchOnce(root, scratch, defaults);
    MeetingStore(root).librarySnapshot();
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(millisecondsOf([&] { launched = launchOnce(root, scratch, defaults); }));
        reference.push_back(millisecondsOf([&] { listed = MeetingStore(root).librarySnapshot().meetings.size(); }));
    }
    FileLog::flush();
    fs::remove_all(base);

    if (launched != meetingCount || listed != meetingCount) {
        std::fprintf(stderr, "launch: the launch listed %zu and the snapshot %zu of %d meetings\n", launched, listed,
                     meetingCount);
        return 1;
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    double oursMs = best(ours);
    double referenceMs = best(reference);
    std::printf("launch task A over %d meetings: %.1f ms (best of %d)\n", meetingCount, oursMs, rounds);
    std::printf("librarySnapshot alone: %.1f ms (best of %d)\n", referenceMs, rounds);
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("result launch: ours %.1f ms reference %.1f ms ratio %.2f\n", oursMs, referenceMs,
                oursMs / referenceMs);
    return 0;
}
