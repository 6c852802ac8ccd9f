#include "CorvanelCore/Library/MeetingStore.h"

namespace corvanel {

LibraryScan MeetingStore::scan(bool settlesRecording) {
    // A missing root is an empty library, not an error.
    ensureRoot();
    return LibraryScan::scanLibrary(rootDirectory_, settlesRecording);
}

MeetingLibrarySnapshot MeetingStore::librarySnapshot() {
    std::lock_guard lock(mutex_);
    LibraryScan listed = scan(true);
    searchIndexing_.setMeetings(listed.meetings);
    searchIndexing_.needsComparing = true;
    scheduleIndexing();
    return MeetingLibrarySnapshot{std::move(listed.meetings), std::move(listed.issues)};
}

std::vector<Meeting> MeetingStore::allMeetings() {
    std::lock_guard lock(mutex_);
    try {
        return scan(true).meetings;
    } catch (const std::exception& error) {
        logDropped("the library could not be listed, taken for empty", error);
        return {};
    }
}

MeetingStore::MeetingsOnDisk MeetingStore::meetingsOnDisk() {
    std::lock_guard lock(mutex_);
    LibraryScan listed = scan(true);
    MeetingsOnDisk onDisk;
    for (const Meeting& meeting : listed.meetings)
        onDisk.folders.insert(meeting.id);
    // An unreadable folder still stands for a meeting of this machine, so sync never takes it for a
    // meeting that is missing here.
    for (const MeetingLibraryIssue& issue : listed.issues) {
        if (auto id = UUID::parse(issue.directoryURL().stem().string()))
            onDisk.folders.insert(*id);
    }
    onDisk.meetings = std::move(listed.meetings);
    return onDisk;
}

} // namespace corvanel
