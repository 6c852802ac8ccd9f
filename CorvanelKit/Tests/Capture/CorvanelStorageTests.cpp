#include "CorvanelKit/Capture/CorvanelStorage.h"

#include "CorvanelCore/Foundation/Cancellation.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;

std::int64_t allocated(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return std::int64_t(info.st_blocks) * 512;
}

void writeFile(const fs::path& path, std::size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

TEST(CorvanelStorage, countsTheAllocationOfRegularFilesOnlyAndNoLinks) {
    test::TemporaryFolder folder;
    const fs::path library = folder.path() / "Library";
    writeFile(library / "m1" / "microphone" / "0000.caf", 70'000);
    writeFile(library / ".hidden", 5'000);
    writeFile(library / "m2.bundle" / "Contents" / "inside", 9'000);
    fs::create_directories(library / "empty" / "deeper");
    // Far more than everything above, reached only through links.
    writeFile(folder.path() / "outside" / "big", 3'000'000);
    fs::create_symlink(folder.path() / "outside" / "big", library / "link-to-file");
    fs::create_directory_symlink(folder.path() / "outside", library / "link-to-folder");
    ::mkfifo((library / "pipe").c_str(), 0600);
    // A sparse file: 200 MB long, one block written at its end.
    const fs::path sparse = library / "sparse";
    {
        const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "data", 4, 200'000'000), 4);
        ::close(fd);
    }
    ASSERT_LT(allocated(sparse), 1'000'000) << "this file system keeps no sparse files";

    const std::int64_t expected = allocated(library / "m1" / "microphone" / "0000.caf") +
                                  allocated(library / ".hidden") +
                                  allocated(library / "m2.bundle" / "Contents" / "inside") + allocated(sparse);
    EXPECT_EQ(CorvanelStorage::allocatedBytes(library), expected);
    // The library folder may itself be a link: it is measured where it lies.
    fs::create_directory_symlink(library, folder.path() / "moved");
    EXPECT_EQ(CorvanelStorage::allocatedBytes(folder.path() / "moved"), expected);
}

TEST(CorvanelStorage, measuresEachModelFolderOnceAndALibraryNotMadeYetOnItsParentsVolume) {
    test::TemporaryFolder folder;
    const fs::path models = folder.path() / "Models";
    writeFile(models / "models" / "owner" / "name" / "model.safetensors", 40'000);
    const std::int64_t modelBytes = allocated(models / "models" / "owner" / "name" / "model.safetensors");

    const auto snapshot = CorvanelStorage::measure(folder.path() / "not" / "made" / "yet",
                                                   {models, folder.path() / "Models/", folder.path() / "x/../Models",
                                                    folder.path() / "no models here"});
    EXPECT_EQ(snapshot.meetingBytes, 0);
    EXPECT_EQ(snapshot.downloadedModelBytes, modelBytes);
    ASSERT_TRUE(snapshot.availableBytes);
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(folder.path().c_str(), &volume), 0);
    // Other programs write meanwhile; the figure is the parent's volume, not zero and not another disk's.
    EXPECT_NEAR(double(*snapshot.availableBytes), double(volume.f_bavail) * double(volume.f_frsize), 64e6);
    EXPECT_GT(*snapshot.availableBytes, 0);
}

TEST(CorvanelStorage, theDefaultModelsFolderIsMeasuredAndRemoved) {
    test::TemporaryFolder home;
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    // No models downloaded: nothing counted, and removing them does nothing and succeeds.
    EXPECT_EQ(CorvanelStorage::snapshot(home.path() / "Corvanel" / "Library").downloadedModelBytes, 0);
    EXPECT_NO_THROW(CorvanelStorage::removeDownloadedModels());

    writeFile(home.path() / "Corvanel" / "Models" / "silero-vad" / "silero_vad.onnx", 20'000);
    writeFile(home.path() / "Corvanel" / "Library" / "m" / "0000.caf", 10'000);
    const auto before = CorvanelStorage::snapshot(home.path() / "Corvanel" / "Library");
    EXPECT_GT(before.downloadedModelBytes, 0);
    EXPECT_GT(before.meetingBytes, 0);
    CorvanelStorage::removeDownloadedModels();
    EXPECT_FALSE(fs::exists(home.path() / "Corvanel" / "Models"));
    EXPECT_TRUE(fs::exists(home.path() / "Corvanel" / "Library" / "m" / "0000.caf"));
    ::unsetenv("XDG_DATA_HOME");
}

TEST(CorvanelStorage, aCancelledMeasurementEndsTheWalk) {
    test::TemporaryFolder folder;
    for (int i = 0; i < 20; ++i)
        writeFile(folder.path() / "Library" / std::to_string(i), 100);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(CorvanelStorage::snapshot(folder.path() / "Library", stop.get_token()), CancellationError);
    // An empty folder has no file to check at, yet the folder itself is an item of the walk.
    fs::create_directory(folder.path() / "Empty");
    EXPECT_THROW(CorvanelStorage::allocatedBytes(folder.path() / "Empty", stop.get_token()), CancellationError);
}

TEST(CorvanelStorage, removalRefusesPathsNearTheRootAndStopsThere) {
    test::TemporaryFolder folder;
    // Every row is refused before anything is looked at; none of these is ever removed.
    const char* refused[] = {"/", "/x", "//x", "/x/", "/x/y/..", "relative/models/folder", ""};
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        try {
            CorvanelStorage::removeFolders({path});
            ADD_FAILURE() << "not refused";
        } catch (const CorvanelStorage::StorageError& error) {
            EXPECT_EQ(error.code(), CorvanelStorage::StorageError::Code::fileWriteInvalidFileName);
        }
    }

    // In order: the first folder goes, the refusal stops the rest.
    const fs::path first = folder.path() / "first", last = folder.path() / "last";
    writeFile(first / "file", 10);
    writeFile(last / "file", 10);
    EXPECT_THROW(CorvanelStorage::removeFolders({first, "/x", last}), CorvanelStorage::StorageError);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(last / "file"));
    // A link among the folders goes as a link; what it points to stays.
    fs::create_directory_symlink(last, folder.path() / "link");
    CorvanelStorage::removeFolders({folder.path() / "link", folder.path() / "never made"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / "link")));
    EXPECT_TRUE(fs::exists(last / "file"));
}

} // namespace
} // namespace corvanel
