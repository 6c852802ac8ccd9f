#pragma once

#include "CorvanelCore/Library/LibraryImport.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>

namespace corvanel {

// Brings the meetings of another library folder into this one. The preview carries the file trees the
// import checks again before each copy, so the controller hands the store's own preview back to it.
class LibraryImportService {
public:
    using Preview = MeetingLibraryImportPreview;
    using Result = MeetingLibraryImportResult;

    virtual ~LibraryImportService() = default;
    // Reads the chosen folder and writes nothing.
    virtual Preview preview(const std::filesystem::path& folder) = 0;
    // Copies each previewed meeting, calling `progress` (completed, total) from its thread as it goes;
    // once `stop` is requested it ends before the next meeting.
    virtual Result importLibrary(const Preview& preview, std::function<void(std::int64_t, std::int64_t)> progress,
                                 std::stop_token stop) = 0;
    // At launch: removes the staging folder an interrupted import left in the library, never touching its
    // meetings. Throws when it cannot.
    virtual void tidyImportStaging() {}
};

} // namespace corvanel
