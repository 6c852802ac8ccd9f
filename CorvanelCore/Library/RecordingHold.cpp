/*
 * Ties a non-blocking flock on a directory descriptor to one movable value: `take` opens and
 * locks, and whichever object owns the descriptor at the end closes it, which drops the lock.
 */
#include "CorvanelCore/Library/RecordingHold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace corvanel {

std::optional<RecordingHold> RecordingHold::take(const std::filesystem::path& meetingFolder) {
    const int fd = ::open(meetingFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // LOCK_NB makes a held folder fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return RecordingHold(fd);
}

RecordingHold::RecordingHold(RecordingHold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RecordingHold& RecordingHold::operator=(RecordingHold&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

RecordingHold::~RecordingHold() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace corvanel
