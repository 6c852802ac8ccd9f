#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/RecordingCompactor.h"
#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/AudioFile/AudioFileReader.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace corvanel {
namespace {

constexpr const char* playbackFileName = "playback.m4a";

// A compaction holds the audio folder's lock for a whole track, but the track folder is missing only
// for the instant between its two moves; this is how long a reader waits for it to come back.
constexpr auto compactionSwapWait = std::chrono::seconds(2);
constexpr auto compactionSwapPoll = std::chrono::milliseconds(10);

bool entryExists(const std::filesystem::path& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

std::vector<std::filesystem::path> meetingFolders(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    std::filesystem::directory_iterator entries(root, error);
    if (error)
        return folders;
    for (const auto& entry : entries) {
        if (entry.path().extension() == ".meeting")
            folders.push_back(entry.path());
    }
    return folders;
}

// Whether a compaction may have left its work in `audioFolder`: a "<track>.compacting" or "<track>.original"
// folder beside the tracks. Without one, settling the tracks does nothing, and this one listing spares
// the lock, the look-ups and the removal each track's settling tries. A folder that cannot be listed
// is left to the settling to judge.
bool mayHoldCompactionWork(const std::filesystem::path& audioFolder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(audioFolder, error);
    if (error)
        return error != std::errc::no_such_file_or_directory;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error)
            return true;
        const std::string name = entries->path().filename().string();
        if (name.ends_with(".compacting") || name.ends_with(".original"))
            return true;
    }
    return static_cast<bool>(error);
}

} // namespace

std::filesystem::path MeetingStore::playbackURL(const Meeting& meeting) const {
    return directory(meeting) / playbackFileName;
}

std::filesystem::path MeetingStore::trackDirectory(const Meeting& meeting, AudioSource source) const {
    return audioDirectory(meeting) / std::string(rawValue(source));
}

std::vector<std::filesystem::path> MeetingStore::trackFiles(const Meeting& meeting, AudioSource source) {
    const auto track = trackDirectory(meeting, source);
    if (!entryExists(track) &&
        entryExists(RecordingCompactor::workFolder(track, RecordingCompactor::WorkFolder::original))) {
        // Either a compaction is between its two moves (it holds the lock and the folder is back in a
        // moment) or one was cut short there (the lock is free and settling puts the segments back).
        const auto deadline = std::chrono::steady_clock::now() + compactionSwapWait;
        while (true) {
            if (auto lock = RecordingCompactor::lockTrack(track)) {
                RecordingCompactor::settleInterruptedCompaction(track);
                break;
            }
            if (entryExists(track) || std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(compactionSwapPoll);
        }
    }
    try {
        return RecordingCompactor::listAudioFiles(track);
    } catch (const FileError& error) {
        if (error.code() == FileError::Code::noSuchFile)
            return {};
        throw;
    }
}

std::vector<std::filesystem::path> MeetingStore::segmentURLs(const Meeting& meeting, AudioSource source) {
    std::lock_guard lock(mutex_);
    return trackFiles(meeting, source);
}

std::optional<std::filesystem::path> MeetingStore::compactedTrackURL(const Meeting& meeting,
                                                                     AudioSource source) {
    std::lock_guard lock(mutex_);
    try {
        auto files = trackFiles(meeting, source);
        if (files.size() == 1 && files.front().filename() == RecordingCompactor::fileName)
            return files.front();
    } catch (const std::exception& error) {
        logDropped("the " + std::string(rawValue(source)) + " track of " + meeting.id.uuidString() +
                       " could not be listed, taken for not compacted",
                   error);
    }
    return std::nullopt;
}

bool MeetingStore::hasOriginalAudio(const Meeting& meeting) {
    // Beside the other operations: the tracks change under the compactor's lock, not the store's.
    const std::filesystem::path folder = directory(meeting);
    for (AudioSource source : allAudioSources) {
        try {
            if (!trackFiles(meeting, source).empty())
                return true;
        } catch (const std::exception& error) {
            logDropped("the " + std::string(rawValue(source)) + " track of " + meeting.id.uuidString() +
                           " could not be listed, taken for empty",
                       error);
        }
    }
    if (movedByLanding(meeting.id, folder))
        return hasOriginalAudio(meeting);
    return false;
}

bool MeetingStore::keepsPlayback(const Meeting& meeting) {
    std::lock_guard lock(mutex_);
    bool anyFiles = false;
    for (AudioSource source : allAudioSources) {
        std::vector<std::filesystem::path> files;
        try {
            files = trackFiles(meeting, source);
        } catch (const std::exception& error) {
            logDropped("the " + std::string(rawValue(source)) + " track of " + meeting.id.uuidString() +
                           " could not be listed, taken for empty",
                       error);
        }
        if (files.empty())
            continue;
        anyFiles = true;
        if (files.size() != 1 || files.front().filename() != RecordingCompactor::fileName)
            return false;
    }
    if (!anyFiles)
        return false;
    try {
        return platform::AudioFileReader::open(playbackURL(meeting))->length() >= 1;
    } catch (const platform::AudioFileError& error) {
        // No playback file yet is the usual answer while the tracks are all there is to play.
        if (error.code() != platform::AudioFileError::Code::notFound)
            logDropped("the playback file of " + meeting.id.uuidString() +
                           " does not open, so the tracks are kept",
                       error);
        return false;
    } catch (const std::exception& error) {
        logDropped("the playback file of " + meeting.id.uuidString() +
                       " does not open, so the tracks are kept",
                   error);
        return false;
    }
}

RecordingAudioAvailability MeetingStore::recordingAudioAvailability(const Meeting& meeting,
                                                                    std::stop_token stopToken) {
    std::lock_guard lock(mutex_);
    std::vector<std::filesystem::path> files = trackFiles(meeting, AudioSource::microphone);
    auto system = trackFiles(meeting, AudioSource::system);
    files.insert(files.end(), system.begin(), system.end());
    // Every file is opened, also after one with frames was found, so a damaged one is never hidden.
    bool found = false;
    for (const auto& file : files) {
        checkCancellation(stopToken);
        auto reader = platform::AudioFileReader::open(file);
        if (!found)
            found = reader->length() >= 1;
    }
    return found ? RecordingAudioAvailability::available : RecordingAudioAvailability::empty;
}

std::filesystem::path MeetingStore::trackDestination(const Meeting& meeting, AudioSource source) {
    std::lock_guard lock(mutex_);
    auto track = trackDirectory(meeting, source);
    createPrivateDirectories(track);
    return track / RecordingCompactor::fileName;
}

void MeetingStore::recoverInterruptedCompactions() {
    std::lock_guard lock(mutex_);
    for (const auto& folder : meetingFolders(rootDirectory_)) {
        const std::filesystem::path audio = folder / "audio";
        if (!mayHoldCompactionWork(audio))
            continue;
        for (AudioSource source : allAudioSources)
            RecordingCompactor::recover(audio / std::string(rawValue(source)));
    }
}

void MeetingStore::removeUnfinishedPlayback() {
    std::lock_guard lock(mutex_);
    for (const auto& folder : meetingFolders(rootDirectory_)) {
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        if (error)
            continue;
        std::vector<std::filesystem::path> unfinished;
        for (const auto& entry : entries) {
            std::string name = entry.path().filename().string();
            if (name.starts_with(".playback-") && entry.path().extension() == ".m4a")
                unfinished.push_back(entry.path());
        }
        for (const auto& path : unfinished) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
}

} // namespace corvanel
