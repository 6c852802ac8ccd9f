#pragma once

#include "CorvanelCore/Foundation/Error.h"

#include <string>

namespace corvanel {

// Why the playback file of a meeting did not load. The message is the sentence shown wherever the error
// is; `reason` is what the player said for an unreadable file (for the log), empty otherwise.
class PlaybackError : public Error {
public:
    enum class Code { unreadable, missingFile, invalidAudio, preparationFailed };

    explicit PlaybackError(Code code, std::string reason = {});

    Code code() const noexcept { return code_; }
    const std::string& reason() const noexcept { return reason_; }

    static const char* description(Code code);

private:
    Code code_;
    std::string reason_;
};

} // namespace corvanel
