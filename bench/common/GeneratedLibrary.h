#pragma once

// A generated library for the benchmarks that read a whole library: meeting folders with their
// meeting.json files, shaped like a real library.
#include "CorvanelCore/Model/Meeting.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace bench {

using corvanel::Date;
using corvanel::Meeting;
using corvanel::UUID;

// A library shaped like a real one: most meetings came from an app, many matched an event, some paused.
inline Meeting generatedMeeting(std::mt19937_64& random, int index) {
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

inline void writePlain(const std::filesystem::path& path, const std::string& bytes) {
    // Setting up needs no flush to the device; only the reading is measured.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// Writes `count` generated meetings into `root` (which must exist), the same ones for the same seed.
inline std::vector<Meeting> writeGeneratedLibrary(const std::filesystem::path& root, int count,
                                                  std::uint64_t seed = 42) {
    std::mt19937_64 random(seed);
    std::vector<Meeting> meetings;
    for (int i = 0; i < count; ++i) {
        Meeting meeting = generatedMeeting(random, i);
        std::filesystem::path folder = root / (meeting.id.uuidString() + ".meeting");
        std::filesystem::create_directory(folder);
        writePlain(folder / "meeting.json", meeting.encoded());
        meetings.push_back(std::move(meeting));
    }
    return meetings;
}

} // namespace bench
