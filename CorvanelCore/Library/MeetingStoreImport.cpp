/*
 * Runs library import operations through a LibraryImport built afresh for each call from the
 * store's root and seams. The store's lock is held for the whole call, so a long copy keeps other
 * locked operations waiting until it ends.
 */
#include "CorvanelCore/Library/MeetingStore.h"

namespace corvanel {

MeetingLibraryImportPreview MeetingStore::previewImport(const std::filesystem::path& from) {
    std::lock_guard lock(mutex_);
    return LibraryImport(rootDirectory_, importSeams_).preview(from);
}

MeetingLibraryImportResult MeetingStore::importLibrary(const MeetingLibraryImportPreview& preview,
                                                       const std::function<void(std::int64_t, std::int64_t)>& progress,
                                                       std::stop_token stop) {
    std::lock_guard lock(mutex_);
    // Counted before the copy starts, so an import that throws counts too.
    ++writes_;
    return LibraryImport(rootDirectory_, importSeams_).copyMeetings(preview, progress, stop);
}

void MeetingStore::recoverInterruptedImport() {
    std::lock_guard lock(mutex_);
    LibraryImport(rootDirectory_, importSeams_).tidyStaging();
}

void MeetingStore::setImportSeams(LibraryImport::Seams seams) {
    std::lock_guard lock(mutex_);
    importSeams_ = std::move(seams);
}

} // namespace corvanel
