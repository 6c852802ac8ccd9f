/*
 * Replaces a track's segment files with one mono FLAC file, and gives up the segments only after
 * the new file has been read back and flushed. The new file is built in a work folder beside the
 * track; two renames then set the segments aside and put the work folder in their place. A run cut
 * short leaves one or both of these side folders, and the next settlement tells from which folders
 * exist whether to go back, finish or leave things alone. Settling and swapping both need the
 * track lock, which compactTrack holds from before settling until it returns.
 */
#include "CorvanelCore/Library/RecordingCompactor.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/TrackReader.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "Platform/AudioFile/AudioFileError.h"
#include "Platform/AudioFile/AudioFileReader.h"
#include "Platform/AudioFile/CafFlacWriter.h"
#include "Platform/Crypto/Sha256.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

static_assert(std::endian::native == std::endian::little, "the digest hashes samples in memory order");

constexpr std::size_t verifyBlockFrames = 65536;

// Uses lstat, so a dangling symbolic link counts as something there. Any failure of the call, not
// only a missing path, reads as nothing there.
bool somethingAt(const std::filesystem::path& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

void removeIgnoringErrors(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void move(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw FileError::fromErrno(errno, from, "move");
}

// A folder's entries become durable only when the folder itself is flushed.
void flushFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw FileError::fromErrno(errno, folder, "flush");
    int result = ::fsync(fd);
    // Saved before close, which may change errno.
    int error = errno;
    ::close(fd);
    // EINVAL is let through because some file systems cannot flush a folder at all; any other
    // error counts as a failed flush.
    if (result != 0 && error != EINVAL)
        throw FileError::fromErrno(error, folder, "flush");
}

// Accepts digits only, so "0012" gives 12 while "12a" and an empty stem give nothing. With at most
// 18 digits the value always fits 64 bits, so stoull cannot throw for overflow.
std::optional<std::uint64_t> numberOf(const std::string& stem) {
    if (stem.empty() || stem.size() > 18 ||
        !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoull(stem);
}

struct ProcessingFormat {
    double sampleRate = 0;
    int channels = 0;
    bool operator==(const ProcessingFormat&) const = default;
};

} // namespace

// --- Errors

RecordingCompactor::CompactionError::CompactionError(Code code, std::string message, std::int64_t expected,
                                                     std::int64_t found)
    : Error(std::move(message)), code_(code), expected_(expected), found_(found) {}

// Carries both counts as fields besides the message, so a caller can read them without parsing
// text.
RecordingCompactor::CompactionError RecordingCompactor::CompactionError::mismatch(std::int64_t expected,
                                                                                  std::int64_t found) {
    return CompactionError(Code::mismatch,
                           "The compacted track holds " + std::to_string(found) + " frames where " +
                               std::to_string(expected) + " were expected; the originals were kept.",
                           expected, found);
}

RecordingCompactor::CompactionError RecordingCompactor::CompactionError::format() {
    return CompactionError(Code::format, "The compact audio format could not be created.");
}

RecordingCompactor::CompactionError RecordingCompactor::CompactionError::mixedFormats() {
    return CompactionError(
        Code::mixedFormats,
        "The track's segments were recorded in different formats; the originals were kept.");
}

RecordingCompactor::CompactionError RecordingCompactor::CompactionError::leftover() {
    return CompactionError(Code::leftover,
                           "An earlier version of the track is still beside it; both were kept.");
}

RecordingCompactor::CompactionError RecordingCompactor::CompactionError::corrupt() {
    return CompactionError(Code::corrupt,
                           "The compacted track did not read back as written; the originals were kept.");
}

// --- The lock

RecordingCompactor::TrackLock& RecordingCompactor::TrackLock::operator=(TrackLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        // Leaves the other lock with -1, so its destructor does not close the descriptor now owned
        // here.
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

RecordingCompactor::TrackLock::~TrackLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Locks the parent folder rather than the track folder, because the track folder is itself renamed
// during the swap. All tracks under one parent therefore share one lock. The call never waits: a
// lock held elsewhere, even through another descriptor of this process, gives nothing, as does a
// parent that cannot be opened. Closing the descriptor releases the lock.
std::optional<RecordingCompactor::TrackLock>
RecordingCompactor::lockTrack(const std::filesystem::path& trackFolder) {
    int fd = ::open(trackFolder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return TrackLock(fd);
}

// --- Files of a track

std::filesystem::path RecordingCompactor::workFolder(const std::filesystem::path& trackFolder,
                                                     WorkFolder kind) {
    // The suffix is appended to the folder's own name, so both side folders are siblings of the
    // track and a plain rename can swap them.
    std::filesystem::path folder = trackFolder;
    folder += kind == WorkFolder::compacting ? ".compacting" : ".original";
    return folder;
}

// Sorts by number, not by text: "2.caf" comes before "10.caf", and numbered files come before all
// others. Equal numbers such as "01.caf" and "1.caf" fall back to the name, which keeps the order
// strict as std::sort requires.
bool RecordingCompactor::recordedBefore(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::string nameA = a.filename().string(), nameB = b.filename().string();
    auto numberA = numberOf(a.stem().string()), numberB = numberOf(b.stem().string());
    if (numberA && numberB && *numberA != *numberB)
        return *numberA < *numberB;
    if (numberA.has_value() != numberB.has_value())
        return numberA.has_value();
    return nameA < nameB;
}

std::vector<std::filesystem::path>
RecordingCompactor::listAudioFiles(const std::filesystem::path& trackFolder) {
    DIR* directory = ::opendir(trackFolder.c_str());
    if (!directory)
        throw FileError::fromErrno(errno, trackFolder, "list");
    std::vector<std::filesystem::path> files;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (dirent* entry = ::readdir(directory)) {
        std::filesystem::path name(entry->d_name);
        if (name.extension() == ".caf")
            files.push_back(trackFolder / name);
        errno = 0;
    }
    int error = errno;
    ::closedir(directory);
    if (error != 0)
        throw FileError::fromErrno(error, trackFolder, "list");
    std::sort(files.begin(), files.end(), recordedBefore);
    return files;
}

// A missing track folder counts as a track without segments, whereas a folder that exists but
// cannot be listed throws.
std::vector<std::filesystem::path>
RecordingCompactor::segmentFiles(const std::filesystem::path& trackFolder) {
    if (!somethingAt(trackFolder))
        return {};
    return listAudioFiles(trackFolder);
}

// The name alone is not enough: the single file must also open as mono FLAC at no more than the
// target rate. A second .caf file beside it makes the answer false.
bool RecordingCompactor::isCompactedTrack(const std::vector<std::filesystem::path>& files) {
    if (files.size() != 1 || files.front().filename() != fileName)
        return false;
    try {
        auto reader = platform::AudioFileReader::open(files.front());
        const auto& info = reader->info();
        return info.formatID == "flac" && info.channels == 1 && info.sampleRate <= sampleRate;
    } catch (const std::exception&) {
        // A file that does not open is not known to be a compacted track; whoever plays it reports why.
        return false;
    }
}

bool RecordingCompactor::isCompact(const std::filesystem::path& trackFolder) {
    try {
        return isCompactedTrack(segmentFiles(trackFolder));
    } catch (const std::exception&) {
        // A track that cannot be listed is not known to be compact, so it is compacted (and fails) anew.
        return false;
    }
}

// A file whose size cannot be read adds nothing, so the total may come out low but the call never
// fails.
std::int64_t RecordingCompactor::byteCount(const std::vector<std::filesystem::path>& files) {
    std::int64_t total = 0;
    for (const auto& file : files) {
        struct stat status;
        if (::stat(file.c_str(), &status) == 0)
            total += status.st_size;
    }
    return total;
}

// --- Settling

std::optional<bool>
RecordingCompactor::settleInterruptedCompaction(const std::filesystem::path& trackFolder) {
    auto compacting = workFolder(trackFolder, WorkFolder::compacting);
    auto original = workFolder(trackFolder, WorkFolder::original);
    if (somethingAt(trackFolder)) {
        // While the track folder is in place, a work folder is only an unfinished attempt and can
        // be made again.
        removeIgnoringErrors(compacting);
        if (!somethingAt(original))
            return std::nullopt;
        std::vector<std::filesystem::path> files;
        try {
            files = segmentFiles(trackFolder);
        } catch (const std::exception&) {
            // A track that cannot be listed cannot be judged: both folders stay, as below.
            return false;
        }
        if (!isCompactedTrack(files))
            return false; // neither is known to be the good one: both stay for the user to look at
        removeIgnoringErrors(original);
        return true;
    }
    // With the track folder gone, the work folder is removed only after the segments are back; if
    // that rename fails, both side folders stay for another try.
    if (somethingAt(original)) {
        // Cut short between the two moves: the segments go back, the unused new file goes.
        if (::rename(original.c_str(), trackFolder.c_str()) == 0)
            removeIgnoringErrors(compacting);
    }
    return std::nullopt;
}

void RecordingCompactor::recover(const std::filesystem::path& trackFolder) {
    // Without the lock nothing is touched, since another holder may be in the middle of a swap.
    if (auto lock = lockTrack(trackFolder))
        settleInterruptedCompaction(trackFolder);
}

// --- Writing and checking

RecordingCompactor::Written RecordingCompactor::write(const std::vector<std::filesystem::path>& files,
                                                      const std::filesystem::path& out,
                                                      std::stop_token stopToken) {
    // Survey: every segment with frames must share the first one's format; the empty ones say nothing.
    std::optional<ProcessingFormat> trackFormat;
    // Stays zero for an empty list of files, which the rate check below turns into a format error.
    double inputRate = 0;
    std::int64_t inputFrames = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        checkCancellation(stopToken);
        auto file = platform::AudioFileReader::open(files[i]);
        ProcessingFormat format{file->info().sampleRate, file->info().channels};
        // A provisional rate, so that a track whose segments are all empty still has one; the
        // first segment with frames replaces it.
        if (i == 0)
            inputRate = format.sampleRate;
        if (file->length() < 1)
            continue;
        if (!trackFormat)
            trackFormat = format;
        else if (*trackFormat != format)
            throw CompactionError::mixedFormats();
        inputFrames += file->length();
    }
    if (trackFormat)
        inputRate = trackFormat->sampleRate;
    // Written as a negation so that a NaN rate is refused as well as zero and negative ones.
    if (!(inputRate > 0))
        throw CompactionError::format();

    // Only ever lowers the rate: a recording at or below the target keeps its own.
    const double outputRate = inputRate > sampleRate ? sampleRate : inputRate;
    const auto flacRate = static_cast<std::uint32_t>(std::llround(outputRate));
    TrackReader reader(files, outputRate, stopToken);
    std::optional<platform::CafFlacWriter> writer;
    try {
        writer.emplace(out, flacRate);
    } catch (const platform::AudioFileError& error) {
        if (error.code() == platform::AudioFileError::Code::unsupported)
            throw CompactionError::format();
        throw;
    }

    // Taken over the 16-bit samples rather than the file's bytes. Since FLAC is lossless, decoding
    // must give the same digest, and the block sizes used for writing and reading need not agree.
    platform::Sha256 hash;
    std::int64_t framesWritten = 0;
    std::vector<std::int16_t> pcm;
    while (auto buffer = reader.nextBuffer()) {
        pcm.resize(buffer->size());
        for (std::size_t i = 0; i < buffer->size(); ++i) {
            // Full scale is uneven: -1.0 becomes -32768, but 1.0 would become 32768, which a
            // 16-bit sample cannot hold, so it is clamped to 32767. A sample of 0.5 gives 16384.
            float scaled = std::clamp((*buffer)[i] * 32768.0f, -32768.0f, 32767.0f);
            pcm[i] = static_cast<std::int16_t>(std::lrintf(scaled));
        }
        hash.update({reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size() * sizeof(std::int16_t)});
        framesWritten += static_cast<std::int64_t>(pcm.size());
        writer->write(pcm.data(), pcm.size());
    }
    // Our writer's packet table counts exactly the frames given, a short last packet included, so a
    // track shorter than one packet needs no padding and no trimming afterwards.
    writer->finish();

    // Scales the surveyed frame count to the output rate. If the output rate were a third of the
    // input rate, 48,001 frames would give 16,000.33, so 16,000 are expected.
    const auto expected =
        static_cast<std::int64_t>(std::llround(outputRate * static_cast<double>(inputFrames) / inputRate));
    const std::int64_t difference = std::llabs(framesWritten - expected);
    // Resampling may round the end differently, so one frame either way is accepted; without it
    // the count must match exactly.
    if (inputRate > sampleRate ? difference >= 2 : difference != 0)
        throw CompactionError::mismatch(expected, framesWritten);
    return Written{framesWritten, hash.finish()};
}

// Reads the finished file back through the ordinary reader and compares frame count, channel count
// and digest with what write recorded. An error while decoding is reported as corrupt, but one
// from opening the file passes through unchanged.
void RecordingCompactor::verify(const std::filesystem::path& out, const Written& written,
                                std::stop_token stopToken) {
    auto file = platform::AudioFileReader::open(out);
    if (file->length() != written.frames)
        throw CompactionError::mismatch(written.frames, file->length());
    if (file->info().channels != 1)
        throw CompactionError::corrupt();
    std::vector<std::int16_t> block(verifyBlockFrames);
    platform::Sha256 hash;
    std::int64_t total = 0;
    while (file->position() < file->length()) {
        checkCancellation(stopToken);
        std::size_t frames = 0;
        try {
            frames = file->readInt16(block.data(), block.size());
        } catch (const platform::AudioFileError&) {
            throw CompactionError::corrupt();
        }
        // A reader that stops early would otherwise loop here forever; the shortfall is caught by
        // the total below.
        if (frames == 0)
            break;
        hash.update({reinterpret_cast<const std::uint8_t*>(block.data()), frames * sizeof(std::int16_t)});
        total += static_cast<std::int64_t>(frames);
    }
    if (total != file->length() || hash.finish() != written.digest)
        throw CompactionError::corrupt();
}

// --- Compaction

std::optional<std::pair<std::int64_t, std::int64_t>>
RecordingCompactor::compactTrack(const std::filesystem::path& trackFolder, std::stop_token stopToken,
                                 const StepObserver& observer) {
    auto lock = lockTrack(trackFolder);
    if (!lock)
        return std::nullopt;
    auto reached = [&](Step step) {
        if (observer)
            observer(step);
    };

    std::optional<bool> settled = settleInterruptedCompaction(trackFolder);
    reached(Step::settled);
    std::vector<std::filesystem::path> files = segmentFiles(trackFolder);
    // A settlement that answered false is not treated as compact here; it goes on to the leftover
    // check, which throws rather than disturb either version.
    if (files.empty() || settled == true || (!settled && isCompactedTrack(files)))
        return std::nullopt;

    const auto compacting = workFolder(trackFolder, WorkFolder::compacting);
    const auto original = workFolder(trackFolder, WorkFolder::original);
    if (somethingAt(original))
        throw CompactionError::leftover();
    // Removal ignores errors, so the mkdir below is the real check: it fails if anything is still
    // there, and no old file can mix with the new one.
    removeIgnoringErrors(compacting);
    if (::mkdir(compacting.c_str(), 0700) != 0)
        throw FileError::fromErrno(errno, compacting, "create folder");
    reached(Step::workFolderMade);

    const auto out = compacting / fileName;
    // Measured now, because these paths no longer lead to the segments after the swap.
    const std::int64_t bytesBefore = byteCount(files);
    try {
        Written written = write(files, out, stopToken);
        reached(Step::written);
        verify(out, written, stopToken);
        reached(Step::verified);
        // The file's data first, then its entry in the work folder: both must be on the device
        // before a rename can make this the track.
        syncToDisk(out);
        flushFolder(compacting);
        reached(Step::synced);
    } catch (...) {
        removeIgnoringErrors(compacting);
        throw;
    }

    move(trackFolder, original); // a failure leaves the work folder for the next settlement to clear
    reached(Step::movedOriginal);
    try {
        move(compacting, trackFolder);
    } catch (...) {
        ::rename(original.c_str(), trackFolder.c_str());
        throw;
    }
    // The swap must be on the device before the segments go, or a power cut could bring them back
    // beside an empty track folder.
    try {
        flushFolder(trackFolder.parent_path());
    } catch (const FileError&) {
        // The new track is in place and checked; only the clean-up waits for a later settlement.
        return std::pair{bytesBefore, byteCount({trackFolder / fileName})};
    }
    reached(Step::movedCompacted);
    // An error here is ignored; a later settlement finds the compacted track beside the original
    // and removes the rest.
    removeIgnoringErrors(original);
    reached(Step::removedOriginal);
    return std::pair{bytesBefore, byteCount({trackFolder / fileName})};
}

// Adds up only the tracks compacted in this call and gives nothing if there were none. Each track
// takes and releases the lock on its own. An error or cancellation ends the loop, but tracks
// already swapped stay compacted.
std::optional<RecordingCompactor::Result>
RecordingCompactor::compactRecording(const std::filesystem::path& audioFolder, std::stop_token stopToken) {
    std::optional<Result> result;
    for (AudioSource source : allAudioSources) {
        auto bytes = compactTrack(audioFolder / std::string(rawValue(source)), stopToken);
        if (!bytes)
            continue;
        if (!result)
            result = Result{};
        result->bytesBefore += bytes->first;
        result->bytesAfter += bytes->second;
    }
    return result;
}

// Flushes through a read-only descriptor, which fsync accepts on Linux, so the writer need not
// still be open. Unlike the folder flush, it treats EINVAL as a failure, because the segments are
// given up on the strength of this call.
void syncToDisk(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileError::fromErrno(errno != 0 ? errno : EIO, file, "flush");
    // On Linux fsync is the full flush to the device (there is no separate "full" variant).
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (result != 0)
        throw FileError::fromErrno(error != 0 ? error : EIO, file, "flush");
}

} // namespace corvanel
