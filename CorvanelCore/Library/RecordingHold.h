#pragma once

#include <filesystem>
#include <optional>

namespace corvanel {

// A recording's claim on its meeting folder: an exclusive advisory lock (flock) on a descriptor of the
// folder, held by the process that records for as long as it records. A meeting still marked as recording
// whose folder no process holds was cut short (a crash, a kill, the computer switched off) and may be
// settled; one that is held is still being recorded, by this process or another.
//
// The lock goes with the descriptor, so it ends with the process however the process ends. Not the
// compaction's lock: that one is on the audio folder below.
class RecordingHold {
public:
    // Absent when another descriptor holds the folder, or when it cannot be opened.
    static std::optional<RecordingHold> take(const std::filesystem::path& meetingFolder);

    RecordingHold(RecordingHold&& other) noexcept;
    RecordingHold& operator=(RecordingHold&& other) noexcept;
    RecordingHold(const RecordingHold&) = delete;
    RecordingHold& operator=(const RecordingHold&) = delete;
    ~RecordingHold();

private:
    explicit RecordingHold(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace corvanel
