#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <functional>
#include <memory>
#include <unistd.h>
#include <utility>

namespace corvanel {
namespace {

constexpr const char* transcriptFileName = "transcript.json";
// Beside the meeting folders, on their file system, so that a staged transcript is renamed into place;
// a meeting's own folder may not exist yet when its transcript is staged.
constexpr const char* transcriptsStagingFolderName = ".transcripts-staging";

// Absent when no file is there, also one removed (with its meeting) while it was being opened.
std::optional<std::string> transcriptBytesIfPresent(const std::filesystem::path& file) {
    if (!FileStamp::of(file))
        return std::nullopt;
    try {
        return AtomicFile::read(file);
    } catch (const FileError& error) {
        if (error.code() == FileError::Code::noSuchFile)
            return std::nullopt;
        throw;
    }
}

// Absent, logged, for a damaged header. Kept as absent until the file changes, so a damaged file is not
// decoded (nor logged) again on every read.
std::optional<TranscriptHeader> decodedHeader(std::string_view bytes, const UUID& meetingID) {
    try {
        return TranscriptHeader::decoded(bytes);
    } catch (const DecodingError& error) {
        FileLog::write("library: the transcript header of " + meetingID.uuidString() +
                       " is damaged and left as it is \u2014 " + error.what());
        return std::nullopt;
    }
}

// Absent only when no file is there; a file that cannot be read or decoded throws.
std::optional<TranscriptDocument> transcriptIn(const std::filesystem::path& file) {
    std::optional<std::string> bytes = transcriptBytesIfPresent(file);
    if (!bytes)
        return std::nullopt;
    return TranscriptDocument::decoded(*bytes);
}

std::function<std::optional<TranscriptHeader>(std::string_view)> headerDecoder(const UUID& meetingID) {
    return [meetingID](std::string_view bytes) { return decodedHeader(bytes, meetingID); };
}

} // namespace

// --- Helpers

void MeetingStore::saveTranscript(const TranscriptDocument& document, const UUID& meetingID) {
    saveEncodedTranscript(document, document.encoded(), meetingID);
}

void MeetingStore::saveEncodedTranscript(const TranscriptDocument& document, std::string_view bytes,
                                         const UUID& meetingID, StagedTranscript* staged) {
    // Dropped before anything can fail: whatever happens below, the next header read looks at the file.
    transcriptHeaders_.erase(meetingID);
    std::filesystem::path file = transcriptURL(meetingID);
    if (!staged || !staged->holdsFile() || !placeStaged(*staged, file))
        writeFile(file, bytes);
    markForIndexing(meetingID);
    keepWrittenHeader(TranscriptHeader(document), bytes.size(), meetingID, file);
}

void MeetingStore::keepWrittenHeader(TranscriptHeader header, std::size_t size, const UUID& meetingID,
                                     const std::filesystem::path& file) {
    // The header of what was just written, under the stamp it now has, so the next read need not decode
    // the file again. A stamp whose size is not that of these bytes is another write's: nothing is kept.
    try {
        if (std::optional<FileStamp> stamp = FileStamp::of(file);
            stamp && stamp->size == static_cast<std::int64_t>(size)) {
            transcriptHeaders_.insert_or_assign(
                meetingID, StampedDecode<std::optional<TranscriptHeader>>{
                               *stamp, std::make_shared<const std::optional<TranscriptHeader>>(std::move(header))});
        }
    } catch (const FileError&) {
        // Left to the next read, which looks at the file and logs what it finds.
    }
}

bool MeetingStore::placeStaged(StagedTranscript& staged, const std::filesystem::path& destination) {
    // Across folders: the destination's is flushed, as for any write (in a batch, when it lands). The
    // staging folder is not: should the crash bring the staged name back, it is one more name of the
    // complete new file, and the next run's first staging removes that name only.
    // Named in place before its bytes are on the device, a crash could leave the name on an empty file.
    if (!staged.flushed_)
        return false;
    const bool batched = batchesWrites();
    noteWriteIn(destination.parent_path());
    if (!AtomicFile::moveIntoPlace(staged.path_, destination, !batched))
        return false;
    staged.path_.clear();
    if (batched && !writeBatch_->staged.contains(destination.parent_path().string()))
        writeBatch_->folders.insert(destination.parent_path());
    return true;
}

MeetingStore::StagedTranscript::StagedTranscript(StagedTranscript&& other) noexcept
    : path_(std::move(other.path_)), flushed_(std::exchange(other.flushed_, false)) {
    other.path_.clear();
}

MeetingStore::StagedTranscript& MeetingStore::StagedTranscript::operator=(StagedTranscript&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        flushed_ = std::exchange(other.flushed_, false);
        other.path_.clear();
    }
    return *this;
}

MeetingStore::StagedTranscript::~StagedTranscript() { remove(); }

void MeetingStore::StagedTranscript::flush() {
    if (path_.empty() || flushed_)
        return;
    AtomicFile::flush(path_);
    flushed_ = true;
}

void MeetingStore::StagedTranscript::remove() noexcept {
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
    flushed_ = false;
}

MeetingStore::StagedTranscript MeetingStore::stageTranscript(std::string_view bytes, bool flushes) {
    const std::filesystem::path folder = rootDirectory_ / transcriptsStagingFolderName;
    // Every staged file of an earlier run was left by a crash or a failure: none is used any more.
    std::call_once(stagingCleared_, [&] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    // Made only when missing: a fetch stages a thousand transcripts into the same folder.
    try {
        return StagedTranscript(AtomicFile::writeTemporary(folder / transcriptFileName, bytes, 0600, flushes),
                                flushes);
    } catch (const FileError& error) {
        if (error.code() != FileError::Code::noSuchFile)
            throw;
    }
    createPrivateDirectories(folder);
    return StagedTranscript(AtomicFile::writeTemporary(folder / transcriptFileName, bytes, 0600, flushes), flushes);
}

// Every write replaces transcript.json in one step (LibraryFileWriter), so a file opened here is one
// whole version of it, whatever writes go on meanwhile: reading it needs no lock.
std::optional<TranscriptDocument> MeetingStore::readTranscriptIfPresent(const UUID& meetingID) const {
    return transcriptIn(transcriptURL(meetingID));
}

std::optional<TranscriptHeader> MeetingStore::cachedTranscriptHeader(const UUID& meetingID) {
    return cachedDecode(transcriptHeaders_, meetingID, transcriptFileName, headerDecoder(meetingID));
}

// --- Transcripts

std::filesystem::path MeetingStore::transcriptURL(const UUID& meetingID) const {
    return directory(meetingID) / transcriptFileName;
}

void MeetingStore::save(const TranscriptDocument& document, const UUID& meetingID) {
    std::lock_guard lock(mutex_);
    saveTranscript(document, meetingID);
}

std::optional<TranscriptDocument> MeetingStore::transcript(const UUID& meetingID) {
    // Off the lock: decoding a long transcript would hold every other operation of the store up.
    const std::filesystem::path folder = directory(meetingID);
    try {
        if (std::optional<TranscriptDocument> document = transcriptIn(folder / transcriptFileName))
            return document;
        if (movedByLanding(meetingID, folder))
            return transcript(meetingID);
    } catch (const FileError& error) {
        logDropped("the transcript of " + meetingID.uuidString() + " could not be read, taken for none",
                   error);
    } catch (const DecodingError& error) {
        logDropped("the transcript of " + meetingID.uuidString() + " is damaged, taken for none", error);
    }
    return std::nullopt;
}

std::optional<TranscriptHeader> MeetingStore::transcriptHeader(const UUID& meetingID) {
    return cachedDecodeBesideOthers(transcriptHeaders_, meetingID, transcriptFileName,
                                    headerDecoder(meetingID));
}

bool MeetingStore::replaceTranscript(const TranscriptDocument& document, const UUID& meetingID,
                                     const std::optional<TranscriptDocument>& ifCurrentIs) {
    // The encoding happens off the lock.
    return replaceEncodedTranscript(document, document.encoded(), meetingID, ifCurrentIs);
}

bool MeetingStore::replaceEncodedTranscript(const TranscriptDocument& document, std::string_view bytes,
                                            const UUID& meetingID,
                                            const std::optional<TranscriptDocument>& ifCurrentIs) {
    StagedTranscript none;
    return replaceEncodedTranscript(document, bytes, meetingID, ifCurrentIs, none);
}

bool MeetingStore::replaceEncodedTranscript(const TranscriptDocument& document, std::string_view bytes,
                                            const UUID& meetingID,
                                            const std::optional<TranscriptDocument>& ifCurrentIs,
                                            StagedTranscript& staged) {
    // A first read of the current file happens off the lock; under it, that read is used only while the
    // file still has the stamp taken before it, and the file is read again otherwise.
    const std::filesystem::path file = transcriptURL(meetingID);
    std::optional<FileStamp> readStamp;
    std::optional<TranscriptDocument> current;
    try {
        readStamp = FileStamp::of(file);
        if (readStamp)
            current = readTranscriptIfPresent(meetingID);
    } catch (const std::exception&) {
        // Told under the lock, where the file is read again.
        readStamp.reset();
        current.reset();
    }
    std::lock_guard lock(mutex_);
    // A file that cannot be read is an error here, not "no transcript": the caller expected something on
    // disk, and writing over a damaged file would lose it for good.
    if (!readStamp || FileStamp::of(file) != readStamp)
        current = readTranscriptIfPresent(meetingID);
    if (current.has_value() != ifCurrentIs.has_value() || (current && *current != *ifCurrentIs))
        return false;
    if (current && *current == document)
        return true;
    saveEncodedTranscript(document, bytes, meetingID, &staged);
    return true;
}

bool MeetingStore::placeFirstTranscript(const TranscriptHeader& header, std::size_t size, const UUID& meetingID,
                                       StagedTranscript& staged) {
    const std::filesystem::path file = transcriptURL(meetingID);
    std::lock_guard lock(mutex_);
    std::error_code error;
    if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found || !staged.holdsFile())
        return false;
    transcriptHeaders_.erase(meetingID);
    if (!placeStaged(staged, file))
        return false;
    markForIndexing(meetingID);
    keepWrittenHeader(header, size, meetingID, file);
    return true;
}

std::optional<UUID> MeetingStore::assignGenerationIfMissing(const UUID& to) {
    // A generation in the header is the answer as the file stood when it was read; without one, the
    // transcript is read again under the lock, where it is given one.
    if (auto header = transcriptHeader(to); header && header->generation)
        return header->generation;
    std::lock_guard lock(mutex_);
    Meeting meeting = readMeeting(to);
    std::optional<TranscriptDocument> document = readTranscriptIfPresent(to);
    if (!document)
        return std::nullopt;
    if (document->generation)
        return document->generation;
    UUID generation = UUID::random();
    document->generation = generation;
    saveTranscript(*document, to);
    // A playback file prepared before generations existed was prepared from these very lines.
    if (meeting.state == Meeting::State::enhanced && !meeting.playbackGeneration) {
        meeting.playbackGeneration = generation;
        saveMeeting(meeting);
    }
    return generation;
}

} // namespace corvanel
