#pragma once

#include "CorvanelCore/Foundation/Error.h"

#include <stop_token>

namespace corvanel {

// What a cancelled task ends with. Work that takes time checks its task's stop token between steps and
// throws this, so the owner that asked for the stop can tell it from a failure.
class CancellationError : public Error {
public:
    CancellationError() : Error("The operation was cancelled.") {}
};

inline void checkCancellation(const std::stop_token& token) {
    if (token.stop_requested())
        throw CancellationError();
}

} // namespace corvanel
