#include "Platform/Audio/SoundServer.h"

namespace corvanel::platform {

SoundServerError::SoundServerError(Code code, std::string operation, int status, std::string detail)
    : std::runtime_error("sound server: " + operation + " failed (" + std::to_string(status) + ": " + detail + ")"),
      code_(code), operation_(std::move(operation)), status_(status) {}

} // namespace corvanel::platform
