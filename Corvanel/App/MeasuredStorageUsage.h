#pragma once

#include "Corvanel/Session/Services.h"

namespace corvanel {

// The storage settings' figures, measured on this computer's disk (CorvanelStorage).
class MeasuredStorageUsage final : public StorageUsageService {
public:
    Snapshot snapshot(const std::filesystem::path& libraryRoot, std::stop_token stop) override {
        return CorvanelStorage::snapshot(libraryRoot, std::move(stop));
    }
};

} // namespace corvanel
