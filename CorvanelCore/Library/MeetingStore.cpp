#include "CorvanelCore/Library/MeetingStore.h"

#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Logging/FileLog.h"

#include <cerrno>
#include <unistd.h>

namespace corvanel {
namespace {

// "<UUID>.meeting/<file>" for a meeting's file, the name alone for one of the library's root.
std::string inLibrary(const std::filesystem::path& path) {
    std::string folder = path.parent_path().filename().string();
    std::string file = path.filename().string();
    return folder.ends_with(".meeting") ? folder + "/" + file : file;
}

} // namespace

std::filesystem::path MeetingStore::defaultRootDirectory() {
    return AppPaths::corvanelSupport() / "Library";
}

MeetingStore::MeetingStore(std::optional<std::filesystem::path> rootDirectory,
                           std::shared_ptr<LibraryFileWriter> writer)
    : rootDirectory_(rootDirectory ? std::move(*rootDirectory) : defaultRootDirectory()),
      writer_(writer ? std::move(writer) : LibraryFileWriter::atomic()),
      searchIndexing_(rootDirectory_ / ".search") {}

MeetingStore::~MeetingStore() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (indexingWorker_.joinable()) {
        indexingWorker_.request_stop();
        indexingWorker_.join();
    }
}

std::filesystem::path MeetingStore::directory(const UUID& id) const {
    std::string name = id.uuidString() + ".meeting";
    if (isStaged(id))
        return stagingDirectory() / name;
    return rootDirectory_ / name;
}

std::filesystem::path MeetingStore::audioDirectory(const Meeting& meeting) const {
    return directory(meeting) / "audio";
}

std::filesystem::path MeetingStore::ensureRootDirectory() {
    std::lock_guard lock(mutex_);
    ensureRoot();
    return rootDirectory_;
}

// --- Helpers

void MeetingStore::logDropped(std::string_view what, const std::exception& error) {
    FileLog::write("library: " + std::string(what) + " \u2014 " + error.what());
}

void MeetingStore::createPrivateDirectories(const std::filesystem::path& path) const {
    // The library holds voices and conversations: every folder it makes is the user's alone.
    AppPaths::createPrivateDirectories(path);
}

void MeetingStore::ensureRoot() {
    createPrivateDirectories(rootDirectory_);
}

void MeetingStore::writeFile(const std::filesystem::path& destination, std::string_view bytes) {
    if (batchesWrites())
        writeInBatch(destination, bytes);
    else
        writer_->write(destination, bytes);
}

void MeetingStore::writeListFile(const std::filesystem::path& file, const std::optional<std::string>& bytes) {
    if (!bytes) {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
            throw FileError::fromErrno(errno, file, "remove");
        return;
    }
    ensureRoot();
    writeFile(file, *bytes);
}

// The lenient readers answer without a file whose status or bytes cannot be read (FileStamp::of is
// absent for a missing one); only those failures are logged.
std::optional<FileStamp> MeetingStore::stampOrNothing(const std::filesystem::path& path) {
    try {
        return FileStamp::of(path);
    } catch (const FileError& error) {
        logDropped(inLibrary(path) + " could not be looked at, taken for missing", error);
        return std::nullopt;
    }
}

std::optional<std::string> MeetingStore::bytesOrNothing(const std::filesystem::path& path) {
    try {
        return AtomicFile::read(path);
    } catch (const FileError& error) {
        logDropped(inLibrary(path) + " could not be read, taken for missing", error);
        return std::nullopt;
    }
}

void MeetingStore::keepDamagedCopy(const std::filesystem::path& source, const std::string& fileName) {
    // Written like every library file: an older copy is replaced in one step, and stays whole when the
    // new copy cannot be written.
    writeFile(rootDirectory_ / fileName, AtomicFile::read(source));
}

} // namespace corvanel
