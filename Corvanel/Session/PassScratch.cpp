#include "Corvanel/Session/PassScratch.h"

#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

namespace corvanel {

PassScratch::PassScratch(const std::filesystem::path& temporaryDirectory)
    : folder_(temporaryDirectory / (std::string(namePrefix) + UUID::random().uuidString())) {
    AppPaths::createPrivateDirectories(folder_);
    lock_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ >= 0)
        (void)::flock(lock_, LOCK_EX);
}

PassScratch::~PassScratch() { remove(); }

void PassScratch::remove() noexcept {
    if (removed_)
        return;
    removed_ = true;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    if (lock_ >= 0)
        ::close(lock_);
    lock_ = -1;
}

int PassScratch::removeLeftovers(const std::filesystem::path& temporaryDirectory) noexcept {
    std::vector<std::filesystem::path> entries;
    try {
        std::error_code failed;
        std::filesystem::directory_iterator listing(temporaryDirectory, failed);
        if (failed)
            return 0;
        for (const auto& entry : listing)
            entries.push_back(entry.path());
    } catch (const std::exception&) {
        // Tidying only: scratch files that cannot be listed now are tried again at the next launch.
        return 0;
    }
    int removed = 0;
    const std::string prefix = namePrefix;
    for (const auto& path : entries) {
        if (path.filename().string().rfind(prefix, 0) != 0)
            continue;
        // A link planted under the name is never followed, so the clean-up removes nothing outside.
        int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
            FileLog::write("final pass: removed the scratch files of a pass cut short");
            ++removed;
        }
        ::close(descriptor);
    }
    return removed;
}

} // namespace corvanel
