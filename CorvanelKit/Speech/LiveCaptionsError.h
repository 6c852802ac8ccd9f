#pragma once

#include "CorvanelCore/Foundation/Error.h"

namespace corvanel {

// How a live caption stream gives up on its track; the recording itself goes on.
class LiveCaptionsError : public Error {
public:
    enum class Code { couldNotKeepUp };

    explicit LiveCaptionsError(Code code = Code::couldNotKeepUp)
        : Error("Live captions could not keep up with incoming audio. The complete recording remains safe for "
                "final transcription."),
          code_(code) {}

    Code code() const noexcept { return code_; }
    bool operator==(const LiveCaptionsError& other) const noexcept { return code_ == other.code_; }

private:
    Code code_;
};

} // namespace corvanel
