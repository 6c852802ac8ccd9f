#include "CorvanelSync/Media/MediaTransfer.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelSync/Transport/MediaError.h"
#include "CorvanelSync/Transport/OfflineRetry.h"

#include <cmath>
#include <string>

namespace corvanel {

namespace {

std::string described(const std::exception_ptr& error) {
    return describeError(error, "an unknown failure");
}

std::optional<MediaError> mediaError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MediaError& media) {
        return media;
    } catch (...) {
        return std::nullopt;
    }
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<SyncSendFailure::Code> failureCode(const MediaError& error) {
    if (error.code() != MediaError::Code::uploadFailed || !error.failure())
        return std::nullopt;
    return error.failure()->code();
}

} // namespace

bool MediaTransfer::handleFailure(const std::exception_ptr& error, const UUID& meeting) {
    auto media = mediaError(error);
    if (media && failureCode(*media) == SyncSendFailure::Code::quotaExceeded) {
        // Uploads stay stopped until the engine hears that there is room again.
        sync_.noteAudioWaitsForSpace();
        return false;
    }
    if ((media && (media->code() == MediaError::Code::retryLater ||
                   failureCode(*media) == SyncSendFailure::Code::retryLater)) ||
        OfflineRetry::isOffline(error)) {
        std::lock_guard lock(mutex_);
        scheduleRetry(error);
        return false;
    }
    // A stop during a file ends the pass as a stop before the meeting would.
    if (isCancellation(error))
        return false;
    FileLog::write("sync: audio of " + meeting.uuidString() + " waits: " + described(error));
    return true;
}

// For holders of the field lock: counting, the generation and the newest task change in one step.
void MediaTransfer::scheduleRetry(const std::exception_ptr& error) {
    const int attempt = retries_;
    if (attempt >= static_cast<int>(retryDelays.size())) {
        FileLog::write("sync: audio waits for the next change: " + described(error));
        return;
    }
    double delay = retryDelays[static_cast<std::size_t>(attempt)];
    if (auto media = mediaError(error);
        media && media->code() == MediaError::Code::retryLater && media->after())
        delay = *media->after();
    ++retries_;
    const std::uint64_t generation = ++retryGeneration_;
    FileLog::write("sync: audio goes again in " +
                   std::to_string(static_cast<std::int64_t>(std::trunc(delay))) + " s: " + described(error));

    // A retry stored before is dropped, not stopped: when it wakes it finds another generation.
    std::uint64_t worker = startWorkerLocked([this, delay, generation](std::stop_token stop) {
        wait_(delay, stop);
        if (stop.stop_requested())
            return;
        {
            std::lock_guard lock(mutex_);
            if (retryGeneration_ != generation)
                return;
            scheduledRetry_.reset();
        }
        uploadPending(stop);
    });
    if (worker != 0)
        scheduledRetry_ = worker;
}

} // namespace corvanel
