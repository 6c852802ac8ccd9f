#include "Corvanel/Session/PassScratch.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Tests/Capture/LogLines.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace corvanel {
namespace {

namespace fs = std::filesystem;

const std::string leftoverLine = "final pass: removed the scratch files of a pass cut short";

// A scratch folder whose lock only a child process holds: the folder is locked here, the descriptor is
// inherited by a child that waits for its signal, and the parent's copy is closed. Killing the child
// leaves the folder as a crash leaves it.
class LockingChild {
public:
    explicit LockingChild(const fs::path& directory)
        : folder(directory / (std::string(PassScratch::namePrefix) + UUID::random().uuidString())) {
        fs::create_directory(folder);
        std::ofstream(folder / "echo.caf") << "samples";
        int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        EXPECT_EQ(::flock(descriptor, LOCK_EX), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            for (;;)
                ::pause();
        }
        ::close(descriptor);
    }
    ~LockingChild() { kill(); }
    void kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    const fs::path folder;

private:
    pid_t pid_ = -1;
};

TEST(PassScratch, IsALockedPrivateFolderThatRemoveTakesAway) {
    test::TemporaryFolder temporary;
    PassScratch scratch(temporary.path() / "corvanel");
    std::string name = scratch.folder().filename().string();
    EXPECT_EQ(name.rfind("Corvanel-pass-", 0), 0u);
    EXPECT_TRUE(UUID::parse(name.substr(14)).has_value());
    EXPECT_EQ(name.substr(14), UUID::parse(name.substr(14))->uuidString()); // upper case
    EXPECT_EQ(fs::status(scratch.folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_GE(scratch.lock(), 0);

    // Another descriptor of the same folder, in this very process, is refused the lock.
    int other = ::open(scratch.folder().c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    std::ofstream(scratch.folder() / "echo.caf") << "samples";
    scratch.remove();
    scratch.remove();
    EXPECT_FALSE(fs::exists(scratch.folder()));
    EXPECT_EQ(scratch.lock(), -1);
    ::close(other);
}

TEST(PassScratch, AFolderThatCannotBeMadeThrows) {
    test::TemporaryFolder temporary;
    std::ofstream(temporary.path() / "file") << "in the way";
    EXPECT_ANY_THROW(PassScratch(temporary.path() / "file"));
}

TEST(PassScratch, TheLaunchCleanUpRemovesOnlyTheFoldersOfPassesCutShort) {
    test::TemporaryFolder temporary;
    test::LogLines log;
    const fs::path& directory = temporary.path();

    LockingChild crashedFirst(directory), crashedSecond(directory), running(directory);
    crashedFirst.kill();
    crashedSecond.kill();
    PassScratch ownRunning(directory);
    for (const char* name : {"x-Corvanel-pass-1", "corvanel-pass-2", "CORVANEL-PASS-3"})
        fs::create_directory(directory / name);
    // A link under the name is left alone, and so is what it points at.
    fs::create_directory(directory / "elsewhere");
    fs::create_directory_symlink(directory / "elsewhere", directory / "Corvanel-pass-link");

    EXPECT_EQ(PassScratch::removeLeftovers(directory), 2);
    EXPECT_FALSE(fs::exists(crashedFirst.folder));
    EXPECT_FALSE(fs::exists(crashedSecond.folder));
    EXPECT_TRUE(fs::exists(running.folder / "echo.caf"));
    EXPECT_TRUE(fs::exists(ownRunning.folder()));
    for (const char* name : {"x-Corvanel-pass-1", "corvanel-pass-2", "CORVANEL-PASS-3", "elsewhere"})
        EXPECT_TRUE(fs::exists(directory / name)) << name;
    EXPECT_TRUE(fs::is_symlink(directory / "Corvanel-pass-link"));
    EXPECT_EQ(log.starting("final pass: "), (std::vector<std::string>{leftoverLine, leftoverLine}));

    // Once the second instance has ended, its folder goes too.
    running.kill();
    EXPECT_EQ(PassScratch::removeLeftovers(directory), 1);
    EXPECT_FALSE(fs::exists(running.folder));
}

TEST(PassScratch, AnUnreadableTemporaryFolderMakesTheCleanUpANoOp) {
    test::TemporaryFolder temporary;
    EXPECT_EQ(PassScratch::removeLeftovers(temporary.path() / "missing"), 0);
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    fs::create_directory(temporary.path() / "closed");
    LockingChild crashed(temporary.path() / "closed");
    crashed.kill();
    fs::permissions(temporary.path() / "closed", fs::perms::none);
    EXPECT_EQ(PassScratch::removeLeftovers(temporary.path() / "closed"), 0);
    fs::permissions(temporary.path() / "closed", fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(crashed.folder));
}

} // namespace
} // namespace corvanel
