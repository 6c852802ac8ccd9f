#include "CorvanelCore/Logging/LogFile.h"

#include "CorvanelCore/Foundation/AppPaths.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {

LogFile::~LogFile() {
    close();
}

void LogFile::append(std::string_view bytes, const std::filesystem::path& target) {
    if (target.empty())
        return;
    // Checking the path on every line is what lets the log survive its file being deleted or rotated by
    // someone else: the next line simply starts a new file.
    if (!url_ || *url_ != target || !isSameFile())
        open(target);

    auto count = static_cast<std::int64_t>(bytes.size());
    // An empty file never moves aside, or a single huge line would rotate forever.
    if (size_ >= 1 && size_ + count > limit) {
        close();
        // One rename replaces the older generation, so there is never a moment without either file. When
        // it fails the full file stays, is reopened, and the next line tries again.
        ::rename(target.c_str(), previousGeneration(target).c_str());
        open(target);
    }

    if (descriptor_ < 0)
        return;
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(descriptor_, next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            close(); // the line is lost; the next one reopens the file
            return;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    size_ += count;
}

void LogFile::open(const std::filesystem::path& target) {
    close();
    url_ = target;
    try {
        AppPaths::createPrivateDirectories(target.parent_path());
    } catch (...) {
        // The open below fails too and the line is dropped; the next line tries again.
    }
    // Private to the user: the lines can tell who met whom and when.
    int descriptor = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    descriptor_ = descriptor;
    struct stat status;
    size_ = ::fstat(descriptor_, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
}

void LogFile::close() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
    size_ = 0;
}

bool LogFile::isSameFile() const {
    if (descriptor_ < 0 || !url_)
        return false;
    struct stat open, atPath;
    if (::fstat(descriptor_, &open) != 0 || ::stat(url_->c_str(), &atPath) != 0)
        return false;
    return open.st_dev == atPath.st_dev && open.st_ino == atPath.st_ino;
}

std::filesystem::path LogFile::previousGeneration(const std::filesystem::path& file) {
    return file.parent_path() / (file.stem().string() + ".1" + file.extension().string());
}

} // namespace corvanel
