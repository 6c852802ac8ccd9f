#include "CorvanelCore/Foundation/ThreadGuard.h"

#include "CorvanelCore/Logging/FileLog.h"

namespace corvanel::ThreadGuard {

void logFailure(std::string_view name, std::exception_ptr failure) noexcept {
    try {
        std::string what = "an exception of an unknown kind";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            what = error.what();
        } catch (...) {
        }
        FileLog::write(std::string(name) + ": a background task stopped — " + what);
    } catch (...) {
        // Nothing is left to tell it with.
    }
}

} // namespace corvanel::ThreadGuard
