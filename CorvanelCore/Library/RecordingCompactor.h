#pragma once

#include "CorvanelCore/Foundation/Error.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace corvanel {

// Replaces a recorded track's segment files by one losslessly compressed "track.caf" (CAF holding mono
// FLAC, at most 16 kHz). The new file is written in a work folder beside the track, read back and checked
// against the frame count and SHA-256 digest of what was written, flushed to the device, and only then
// swapped in through a second work folder, so a run cut short anywhere leaves the segments or the
// checked file, and `settleInterruptedCompaction` finishes or undoes it.
//
// No state: every function may run on any thread. An exclusive advisory lock on the meeting's audio
// folder (flock, per open descriptor, so it separates two runs in one process as well as two processes)
// keeps one compaction or settlement at a time per meeting. Failures: CompactionError, the file system's
// FileError, the audio layer's errors, CancellationError. None of them writes a diagnostic line.
class RecordingCompactor {
public:
    static constexpr const char* fileName = "track.caf";
    static constexpr double sampleRate = 16000;

    struct Written {
        std::int64_t frames = 0;
        std::array<std::uint8_t, 32> digest{}; // SHA-256 of the 16-bit samples, little-endian, in order
        bool operator==(const Written&) const = default;
    };

    struct Result {
        std::int64_t bytesBefore = 0;
        std::int64_t bytesAfter = 0;
        bool operator==(const Result&) const = default;
    };

    class CompactionError : public Error {
    public:
        enum class Code { mismatch, format, mixedFormats, leftover, corrupt };

        static CompactionError mismatch(std::int64_t expected, std::int64_t found);
        static CompactionError format();
        static CompactionError mixedFormats();
        static CompactionError leftover();
        static CompactionError corrupt();

        Code code() const noexcept { return code_; }
        std::int64_t expected() const noexcept { return expected_; }
        std::int64_t found() const noexcept { return found_; }
        const std::string& errorDescription() const noexcept { return message(); }
        bool operator==(const CompactionError& other) const {
            return code_ == other.code_ && expected_ == other.expected_ && found_ == other.found_;
        }

    private:
        CompactionError(Code code, std::string message, std::int64_t expected = 0, std::int64_t found = 0);
        Code code_;
        std::int64_t expected_;
        std::int64_t found_;
    };

    enum class WorkFolder { compacting, original };

    // The points a track's compaction passes, in order; `compactTrack` reports each as it is reached so
    // that a test can stop the run there.
    enum class Step {
        settled,
        workFolderMade,
        written,
        verified,
        synced,
        movedOriginal,
        movedCompacted,
        removedOriginal
    };
    using StepObserver = std::function<void(Step)>;

    // The exclusive lock on a track's audio folder, released when the value goes away.
    class TrackLock {
    public:
        explicit TrackLock(int fd) noexcept : fd_(fd) {}
        TrackLock(TrackLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
        TrackLock& operator=(TrackLock&& other) noexcept;
        TrackLock(const TrackLock&) = delete;
        TrackLock& operator=(const TrackLock&) = delete;
        ~TrackLock();

    private:
        int fd_;
    };

    // "<track folder>.compacting" or "<track folder>.original", beside the track folder.
    static std::filesystem::path workFolder(const std::filesystem::path& trackFolder, WorkFolder kind);

    // Both tracks of the meeting, microphone first; an error stops the run (the system track is then not
    // tried). Absent when neither track was compacted.
    static std::optional<Result> compactRecording(const std::filesystem::path& audioFolder,
                                                  std::stop_token stopToken = {});
    // (bytes before, bytes after), or absent when there was nothing to do or the lock is held elsewhere.
    static std::optional<std::pair<std::int64_t, std::int64_t>>
    compactTrack(const std::filesystem::path& trackFolder, std::stop_token stopToken = {},
                 const StepObserver& observer = nullptr);
    // Finishes or undoes a compaction that was cut short. True when a finished compaction only lacked its
    // clean-up, false when an original folder sits beside a track that is not compacted (both are kept),
    // absent otherwise. Call it with the lock held.
    static std::optional<bool> settleInterruptedCompaction(const std::filesystem::path& trackFolder);
    // Takes the lock, settles and releases it; does nothing when the lock is held elsewhere.
    static void recover(const std::filesystem::path& trackFolder);
    // Absent when the audio folder cannot be opened or is locked elsewhere.
    static std::optional<TrackLock> lockTrack(const std::filesystem::path& trackFolder);

    static bool isCompact(const std::filesystem::path& trackFolder);
    // The track's audio files ("caf"), in recording order; empty when the folder does not exist.
    static std::vector<std::filesystem::path> segmentFiles(const std::filesystem::path& trackFolder);
    // Exactly one "track.caf" that opens as FLAC, one channel, at most 16 kHz.
    static bool isCompactedTrack(const std::vector<std::filesystem::path>& files);
    static std::int64_t byteCount(const std::vector<std::filesystem::path>& files);

    static Written write(const std::vector<std::filesystem::path>& files, const std::filesystem::path& out,
                         std::stop_token stopToken = {});
    static void verify(const std::filesystem::path& out, const Written& written,
                       std::stop_token stopToken = {});

    // Recording order of segment names: "%04d.caf" runs past four digits after 9,999 minutes, so names
    // of digits compare by their number; other names come after them, by text.
    static bool recordedBefore(const std::filesystem::path& a, const std::filesystem::path& b);
    // Lists a track folder's "caf" files in recording order. Throws FileError (noSuchFile for a missing
    // folder).
    static std::vector<std::filesystem::path> listAudioFiles(const std::filesystem::path& trackFolder);
};

// Flushes one file to the storage device. Throws FileError.
void syncToDisk(const std::filesystem::path& file);

} // namespace corvanel
