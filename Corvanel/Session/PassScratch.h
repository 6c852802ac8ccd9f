#pragma once

#include <filesystem>

namespace corvanel {

// The scratch folder of one running final pass, for its large intermediate files ("echo.caf" of a call).
//
// The folder carries an exclusive advisory lock (flock) on a read-only descriptor of its own for as long
// as the pass runs. Such a lock belongs to the open descriptor, so any other open of the folder, in this
// process or another instance, is refused it: that is how the launch clean-up tells the folder of a pass
// cut short (the process ended, the lock went with it) from one whose pass still runs.
class PassScratch {
public:
    static constexpr const char* namePrefix = "Corvanel-pass-";

    // Makes "<temporaryDirectory>/Corvanel-pass-<UUID>" (and missing folders above it, private to the
    // user) and locks it. Throws FileError when the folder cannot be made. A folder that cannot be opened
    // for its lock is kept unlocked (`lock` is negative).
    explicit PassScratch(const std::filesystem::path& temporaryDirectory);
    // Removes the folder unless `remove` already did.
    ~PassScratch();
    PassScratch(const PassScratch&) = delete;
    PassScratch& operator=(const PassScratch&) = delete;

    const std::filesystem::path& folder() const noexcept { return folder_; }
    int lock() const noexcept { return lock_; }

    // Removes the folder with its contents (a failure is ignored) and closes the descriptor, which lets go
    // of the lock. Doing it again does nothing.
    void remove() noexcept;

    // The launch clean-up: removes every entry of `temporaryDirectory` whose name begins with the prefix
    // (exactly, letter case included) and whose lock can be taken at once, writing one line of the file
    // log for each. Entries that cannot be opened (links are not followed) or whose lock is held stay. An
    // unreadable folder makes it a no-op. Returns how many it removed.
    static int removeLeftovers(const std::filesystem::path& temporaryDirectory) noexcept;

private:
    std::filesystem::path folder_;
    int lock_ = -1;
    bool removed_ = false;
};

} // namespace corvanel
