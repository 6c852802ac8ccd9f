#pragma once

#include "CorvanelCore/Foundation/Error.h"

#include <string>

namespace corvanel {

// Why the speech models could not be downloaded.
class ModelDownloadError : public Error {
public:
    enum class Code {
        cancelled,      // the download was stopped
        invalidSetting, // the hub, owner or a repository setting cannot be used
        missingFile,    // the hub has no such file
        failed,         // the transfer or writing the file failed
    };

    ModelDownloadError(Code code, std::string message) : Error(std::move(message)), code_(code) {}

    Code code() const noexcept { return code_; }

private:
    Code code_;
};

} // namespace corvanel
