#pragma once

#include "CorvanelKit/Capture/CorvanelStorage.h"

#include <filesystem>
#include <stop_token>

namespace corvanel {

// How much room the library and the downloaded models take.
class StorageUsageService {
public:
    using Snapshot = CorvanelStorage::Snapshot;
    virtual ~StorageUsageService() = default;
    virtual Snapshot snapshot(const std::filesystem::path& libraryRoot, std::stop_token stop) = 0;
};

} // namespace corvanel
