#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"

namespace corvanel {
namespace {

constexpr const char* transcriptFileName = "transcript.json";

} // namespace

// --- Helpers

void MeetingStore::saveTranscript(const TranscriptDocument& document, const UUID& meetingID) {
    // Dropped before anything can fail: whatever happens below, the next header read looks at the file.
    transcriptHeaders_.erase(meetingID);
    std::string bytes = document.encoded();
    writeFile(transcriptURL(meetingID), bytes);
    markForIndexing(meetingID);
}

std::optional<TranscriptDocument> MeetingStore::readTranscriptIfPresent(const UUID& meetingID) {
    std::filesystem::path file = transcriptURL(meetingID);
    if (!FileStamp::of(file))
        return std::nullopt;
    return TranscriptDocument::decoded(AtomicFile::read(file));
}

std::optional<TranscriptHeader> MeetingStore::cachedTranscriptHeader(const UUID& meetingID) {
    std::filesystem::path file = transcriptURL(meetingID);
    std::optional<FileStamp> stamp = stampOrNothing(file);
    if (!stamp) {
        // No entry is kept for a missing file, so a file that appears later is read at once.
        transcriptHeaders_.erase(meetingID);
        return std::nullopt;
    }
    if (auto cached = transcriptHeaders_.find(meetingID);
        cached != transcriptHeaders_.end() && cached->second.stamp == *stamp) {
        return cached->second.header;
    }
    std::optional<std::string> bytes = bytesOrNothing(file);
    if (!bytes)
        return std::nullopt;
    std::optional<TranscriptHeader> header;
    try {
        header = TranscriptHeader::decoded(*bytes);
    } catch (const DecodingError& error) {
        // Kept as absent until the file changes, so a damaged file is not decoded (nor logged) again on
        // every read.
        logDropped("the transcript header of " + meetingID.uuidString() + " is damaged and left as it is",
                   error);
    }
    // The stamp was taken before the read: a write that lands in between changes the stamp again, and the
    // next read decodes the new file instead of keeping the older header.
    transcriptHeaders_.insert_or_assign(meetingID, TranscriptHeaderEntry{*stamp, header});
    return header;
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
    std::lock_guard lock(mutex_);
    try {
        return readTranscriptIfPresent(meetingID);
    } catch (const FileError& error) {
        logDropped("the transcript of " + meetingID.uuidString() + " could not be read, taken for none",
                   error);
    } catch (const DecodingError& error) {
        logDropped("the transcript of " + meetingID.uuidString() + " is damaged, taken for none", error);
    }
    return std::nullopt;
}

std::optional<TranscriptHeader> MeetingStore::transcriptHeader(const UUID& meetingID) {
    std::lock_guard lock(mutex_);
    return cachedTranscriptHeader(meetingID);
}

bool MeetingStore::replaceTranscript(const TranscriptDocument& document, const UUID& meetingID,
                                     const std::optional<TranscriptDocument>& ifCurrentIs) {
    std::lock_guard lock(mutex_);
    // A file that cannot be read is an error here, not "no transcript": the caller expected something on
    // disk, and writing over a damaged file would lose it for good.
    std::optional<TranscriptDocument> current = readTranscriptIfPresent(meetingID);
    if (current.has_value() != ifCurrentIs.has_value() || (current && *current != *ifCurrentIs))
        return false;
    if (current && *current == document)
        return true;
    saveTranscript(document, meetingID);
    return true;
}

std::optional<UUID> MeetingStore::assignGenerationIfMissing(const UUID& to) {
    std::lock_guard lock(mutex_);
    if (auto header = cachedTranscriptHeader(to); header && header->generation)
        return header->generation;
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
