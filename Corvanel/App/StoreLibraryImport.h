#pragma once

#include "Corvanel/Session/Services.h"
#include "CorvanelCore/Library/MeetingStore.h"

namespace corvanel {

// The library import over the application's store, which holds its lock for the whole of a review, a copy
// or the tidying of a cut-short import's staging folder.
class StoreLibraryImport final : public LibraryImportService {
public:
    explicit StoreLibraryImport(MeetingStore& store) : store_(store) {}

    Preview preview(const std::filesystem::path& folder) override { return store_.previewImport(folder); }
    Result importLibrary(const Preview& preview, std::function<void(std::int64_t, std::int64_t)> progress,
                         std::stop_token stop) override {
        return store_.importLibrary(preview, progress, std::move(stop));
    }
    void tidyImportStaging() override { store_.recoverInterruptedImport(); }

private:
    MeetingStore& store_;
};

} // namespace corvanel
