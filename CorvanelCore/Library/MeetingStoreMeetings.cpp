/*
 * Keeps each meeting's record as a JSON file in the meeting's folder and changes it by reading,
 * modifying and writing it back. Public operations take the store's lock and then call the
 * helpers, which expect it to be held; the lock is not recursive, so a helper must not call a
 * locking operation. Only the plain read of one meeting works without the lock. Writes of the
 * record go through one helper that also marks the meeting for indexing.
 */
#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"

#include <cerrno>
#include <sys/stat.h>

namespace corvanel {
namespace {

constexpr const char* metadataFileName = "meeting.json";

// A record whose id differs from the one asked for counts as corrupt. Saving picks the folder from
// the record's own id, so accepting it here could send a later change to another meeting.
Meeting meetingIn(const std::filesystem::path& folder, const UUID& id) {
    std::filesystem::path file = folder / metadataFileName;
    Meeting meeting = Meeting::decoded(AtomicFile::read(file));
    if (meeting.id != id)
        throw FileError::corruptFile(file);
    return meeting;
}

} // namespace

// --- Helpers

Meeting MeetingStore::readMeeting(const UUID& id) {
    return meetingIn(directory(id), id);
}

void MeetingStore::saveMeeting(const Meeting& meeting) {
    // Encoding comes first, so an encoding error leaves the file untouched. The mark comes last,
    // so a failed write marks nothing.
    std::string bytes = meeting.encoded();
    writeFile(directory(meeting) / metadataFileName, bytes);
    markForIndexing(meeting.id);
}

// Applies the change to a copy and compares, so a change that ends in the same values, such as
// renaming to the present title, writes nothing, marks nothing and returns false. A record that
// cannot be read throws before the change runs.
bool MeetingStore::updateMeeting(const UUID& id, const std::function<void(Meeting&)>& change) {
    Meeting stored = readMeeting(id);
    Meeting changed = stored;
    change(changed);
    if (changed == stored)
        return false;
    saveMeeting(changed);
    return true;
}

void MeetingStore::createMeeting(const Meeting& meeting) {
    std::filesystem::path folder = directory(meeting);
    struct stat status;
    // lstat does not follow links, so even a link that leads nowhere counts as an existing folder.
    bool existed = ::lstat(folder.c_str(), &status) == 0;
    std::optional<std::filesystem::path> staged = existed ? std::nullopt : stageMeetingFolder(meeting.id);
    try {
        if (!staged)
            createPrivateDirectories(folder);
        saveMeeting(meeting);
    } catch (...) {
        if (staged)
            unstage(meeting.id, *staged);
        // Only a folder that this call made is removed; one that was there before may hold a
        // meeting's files. A removal error is ignored so that the caller gets the first failure.
        if (!existed) {
            noteWriteIn(staged ? *staged : folder);
            std::error_code ignored;
            std::filesystem::remove_all(staged ? *staged : folder, ignored);
        }
        throw;
    }
}

// --- Meeting records

void MeetingStore::create(const Meeting& meeting) {
    std::lock_guard lock(mutex_);
    createMeeting(meeting);
}

void MeetingStore::save(const Meeting& meeting) {
    std::lock_guard lock(mutex_);
    saveMeeting(meeting);
}

Meeting MeetingStore::meeting(const UUID& id) {
    // Beside the other operations (see the class comment).
    const std::filesystem::path folder = directory(id);
    try {
        return meetingIn(folder, id);
    } catch (const FileError& error) {
        // The folder can move between working out its path and reading from it. Only a missing
        // file together with such a move leads to a fresh look-up; any other error goes to the
        // caller.
        if (error.code() != FileError::Code::noSuchFile || !movedByLanding(id, folder))
            throw;
    }
    return meeting(id);
}

Meeting MeetingStore::libraryMeeting(const UUID& id) {
    std::lock_guard lock(mutex_);
    std::filesystem::path folder = directory(id);
    struct stat status;
    if (::lstat(folder.c_str(), &status) != 0)
        throw FileError::noSuchFile(folder);
    // Uses the library scan's own check of a folder instead of the plain read. A missing folder is
    // reported as a missing file, a folder that fails the check as a library issue with its
    // reason.
    try {
        return LibraryScan::validateMeetingFolder(folder, std::nullopt, true);
    } catch (const LibraryValidationError& error) {
        throw MeetingLibraryIssue(folder, error.reason());
    }
}

bool MeetingStore::update(const UUID& id, const std::function<void(Meeting&)>& change) {
    std::lock_guard lock(mutex_);
    return updateMeeting(id, change);
}

void MeetingStore::rename(const UUID& id, const std::string& to) {
    std::lock_guard lock(mutex_);
    updateMeeting(id, [&](Meeting& meeting) { meeting.title = to; });
}

bool MeetingStore::replaceAutomaticTitle(const UUID& of, const std::string& expected, const std::string& with,
                                         const std::optional<Meeting::Origin>& origin) {
    // The title is compared and written under one lock, so a rename made in the meantime is seen
    // and kept.
    std::lock_guard lock(mutex_);
    return updateMeeting(of, [&](Meeting& meeting) {
        // Any other title is the user's own choice, and the user's choice wins.
        if (meeting.title != expected)
            return;
        meeting.title = with;
        meeting.automaticTitle = with;
        if (origin)
            meeting.origin = origin;
    });
}

void MeetingStore::saveProcessingState(const Meeting& from) {
    std::lock_guard lock(mutex_);
    // Copies only what processing produces into the record as it is now stored, so a title, event
    // or deletion recorded since the given meeting was read survives.
    updateMeeting(from.id, [&](Meeting& meeting) {
        meeting.duration = from.duration;
        meeting.state = from.state;
        meeting.trackStartOffsets = from.trackStartOffsets;
        meeting.playbackRevision = from.playbackRevision;
        meeting.playbackGeneration = from.playbackGeneration;
        meeting.capture = from.capture;
        // Absent pauses or warnings mean nothing to report and keep the stored ones.
        if (from.pauses)
            meeting.pauses = from.pauses;
        if (from.warnings)
            meeting.warnings = from.warnings;
    });
}

bool MeetingStore::recordEvent(const std::optional<Meeting::Event>& event, const UUID& of) {
    std::lock_guard lock(mutex_);
    // No event clears the stored one.
    return updateMeeting(of, [&](Meeting& meeting) { meeting.event = event; });
}

bool MeetingStore::recordLaterOrigin(const Meeting::Origin& origin, const UUID& of) {
    std::lock_guard lock(mutex_);
    // Each app is listed once, and the first origin's app not at all. If the origin is app A and
    // B, A, B are reported in turn, the list ends as just B, and the last two calls return false.
    return updateMeeting(of, [&](Meeting& meeting) {
        if (!origin.app)
            return;
        if (meeting.origin && meeting.origin->app == origin.app)
            return;
        if (meeting.laterOrigins) {
            for (const Meeting::Origin& later : *meeting.laterOrigins) {
                if (later.app == origin.app)
                    return;
            }
        }
        if (!meeting.laterOrigins)
            meeting.laterOrigins.emplace();
        meeting.laterOrigins->push_back(origin);
    });
}

void MeetingStore::saveTrackStartOffsets(double microphone, double system, const UUID& meetingID) {
    std::lock_guard lock(mutex_);
    // A NaN fails the comparison as well: no track starts before the meeting or at no time at all.
    auto offset = [](double seconds) { return seconds >= 0 ? seconds : 0.0; };
    // Both tracks are replaced together: -0.25 and 1.5 are stored as 0 and 1.5.
    updateMeeting(meetingID, [&](Meeting& meeting) {
        meeting.trackStartOffsets = std::map<std::string, double>{
            {std::string(rawValue(AudioSource::microphone)), offset(microphone)},
            {std::string(rawValue(AudioSource::system)), offset(system)},
        };
    });
}

void MeetingStore::setDeleted(const UUID& id, const std::optional<Date>& at) {
    std::lock_guard lock(mutex_);
    // Sets or, with no date, clears the deletion mark; the meeting's files stay in place either
    // way.
    updateMeeting(id, [&](Meeting& meeting) { meeting.deletedAt = at; });
}

// Writes only if the stored record is still the one the caller last saw, and returns false
// otherwise. No expected record means the caller expects none to be stored.
bool MeetingStore::replace(const Meeting& meeting, const std::optional<Meeting>& ifCurrentIs) {
    std::lock_guard lock(mutex_);
    std::optional<Meeting> current;
    try {
        current = readMeeting(meeting.id);
    } catch (const std::exception&) {
        // Missing, unreadable, undecodable or another meeting's file: none that the caller could have
        // agreed on.
    }
    // Both must be absent, or both present and equal. The second comparison is reached only when
    // both have the same presence, so ifCurrentIs is safe to dereference there.
    if (current.has_value() != ifCurrentIs.has_value() || (current && *current != *ifCurrentIs))
        return false;
    if (!current) {
        createMeeting(meeting);
        return true;
    }
    // The wanted record is already stored, which is success without a write.
    if (meeting == *current)
        return true;
    saveMeeting(meeting);
    return true;
}

void MeetingStore::deleteMeeting(const Meeting& meeting) {
    std::lock_guard lock(mutex_);
    std::filesystem::path folder = directory(meeting);
    struct stat status;
    if (::lstat(folder.c_str(), &status) != 0)
        throw FileError::fromErrno(errno, folder, "remove");
    // The folder goes first. If removing it fails, the error leaves here with the cached data, the
    // index and the remembered voices unchanged.
    noteWriteIn(folder);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error)
        throw FileError::fromErrno(error.value(), folder, "remove");
    // Must come before the mark below, as marking skips a staged meeting. The indexing pass then
    // finds no record and takes the meeting out of the index.
    if (isStaged(meeting.id))
        unstage(meeting.id, folder);
    transcriptHeaders_.erase(meeting.id);
    speakerActivities_.erase(meeting.id);
    voiceprintSets_.erase(meeting.id);
    markForIndexing(meeting.id);

    // The meeting is gone; what remembered voices learned from it goes too. A person known only from
    // this meeting is forgotten with it. Neither failure undoes the deletion.
    std::vector<RememberedVoice> voices;
    try {
        voices = loadRememberedVoices();
    } catch (const std::exception& error) {
        logDropped("voices.json could not be read, so it keeps the samples of deleted meeting " +
                       meeting.id.uuidString(),
                   error);
        return;
    }
    bool learned = false;
    // The |= evaluates its right side each time, so the samples of every voice are searched even
    // after a first match.
    for (RememberedVoice& voice : voices)
        learned |= std::erase_if(voice.samples, [&](const RememberedVoice::Sample& sample) {
                       return sample.meetingID == meeting.id;
                   }) > 0;
    if (!learned)
        return;
    try {
        writeRememberedVoices(voices);
    } catch (const std::exception& error) {
        logDropped("voices.json could not be written, so it keeps the samples of deleted meeting " +
                       meeting.id.uuidString(),
                   error);
    }
}

} // namespace corvanel
