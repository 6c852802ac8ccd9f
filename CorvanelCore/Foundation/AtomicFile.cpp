#include "CorvanelCore/Foundation/AtomicFile.h"

#include "CorvanelCore/Foundation/FileDescriptor.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/UUID.h"

#include <atomic>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvanel {
namespace {

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw FileError::fromErrno(errno, path, "write");
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// The temporary file that will replace `destination`, filled, flushed and closed; removed again when any of
// that fails.
template <typename Fill>
std::filesystem::path writeTemporaryFor(const std::filesystem::path& destination, mode_t mode, Fill fill,
                                        bool flushes = true) {
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty())
        folder = ".";
    std::filesystem::path temporary =
        folder / ("." + destination.filename().string() + "." + UUID::random().uuidString() + ".tmp");

    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd.get() < 0) {
        int error = errno;
        // A missing folder is reported for the destination the caller named.
        throw FileError::fromErrno(error, error == ENOENT ? destination : temporary, "create");
    }
    try {
        fill(fd.get(), temporary);
        if (flushes) {
            if (::fsync(fd.get()) != 0)
                throw FileError::fromErrno(errno, temporary, "flush");
        } else {
            // Only a start: the device writes the file meanwhile, so the caller's flush later finds it
            // written. A failure here is the later flush's to report.
            ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        if (::close(fd.release()) != 0)
            throw FileError::fromErrno(errno, temporary, "close");
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    return temporary;
}

void flushFolderOf(const std::filesystem::path& destination) {
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty())
        folder = ".";
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) {
        // The new file counts as written once its name is on the device too.
        if (::fsync(directory.get()) != 0 && errno != EINVAL)
            throw FileError::fromErrno(errno, folder, "flush");
    }
}

template <typename Fill>
void replaceAtomically(const std::filesystem::path& destination, mode_t mode, Fill fill,
                       AtomicFile::Durability durability = AtomicFile::Durability::flushed) {
    const std::filesystem::path temporary =
        writeTemporaryFor(destination, mode, fill, durability != AtomicFile::Durability::started);
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw FileError::fromErrno(error, destination, "replace");
    }
    if (durability == AtomicFile::Durability::flushed)
        flushFolderOf(destination);
}

} // namespace

void AtomicFile::write(const std::filesystem::path& destination, std::string_view bytes, mode_t mode,
                       Durability durability) {
    replaceAtomically(
        destination, mode, [&](int fd, const std::filesystem::path& temporary) { writeAll(fd, bytes, temporary); },
        durability);
}

std::filesystem::path AtomicFile::writeTemporary(const std::filesystem::path& destination, std::string_view bytes,
                                                 mode_t mode, bool flushes) {
    return writeTemporaryFor(
        destination, mode, [&](int fd, const std::filesystem::path& temporary) { writeAll(fd, bytes, temporary); },
        flushes);
}

bool AtomicFile::moveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& destination,
                               bool flushesFolder) {
    if (::rename(temporary.c_str(), destination.c_str()) != 0)
        return false;
    if (flushesFolder)
        flushFolderOf(destination);
    return true;
}

void AtomicFile::flush(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        throw FileError::fromErrno(errno, path, "flush");
    // A folder on a file system that cannot flush one answers EINVAL, as in flushFolderOf.
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        throw FileError::fromErrno(errno, path, "flush");
}

void AtomicFile::flushTogether(const std::vector<std::filesystem::path>& paths, bool missingIsFlushed) {
    std::vector<std::exception_ptr> failures(paths.size());
    std::atomic<std::size_t> next = 0;
    auto flushSome = [&] {
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            try {
                flush(paths[i]);
            } catch (const FileError& error) {
                if (!missingIsFlushed || error.code() != FileError::Code::noSuchFile)
                    failures[i] = std::current_exception();
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    // Flushes waiting together share one journal commit, and a commit of many small files costs about
    // what one of a single file does: the more in flight, the fewer commits. A fetched batch's 250 small
    // files took half as long with 32 as with 8; more gained nothing. A handful of paths is not worth a
    // thread.
    const std::size_t helpers = std::min<std::size_t>(31, paths.size() / 8);
    {
        std::vector<std::jthread> threads;
        threads.reserve(helpers);
        for (std::size_t i = 0; i < helpers; ++i)
            threads.emplace_back(flushSome);
        flushSome();
    }
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

void AtomicFile::copy(const std::filesystem::path& source, const std::filesystem::path& destination,
                      mode_t mode) {
    FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0)
        throw FileError::fromErrno(errno, source, "open");
    struct stat status;
    if (::fstat(input.get(), &status) != 0)
        throw FileError::fromErrno(errno, source, "stat");
    if (S_ISDIR(status.st_mode))
        throw FileError::fromErrno(EISDIR, source, "read");
    replaceAtomically(destination, mode, [&](int fd, const std::filesystem::path& temporary) {
        char buffer[65536];
        for (;;) {
            ssize_t got = ::read(input.get(), buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw FileError::fromErrno(errno, source, "read");
            }
            if (got == 0)
                break;
            writeAll(fd, std::string_view(buffer, static_cast<std::size_t>(got)), temporary);
        }
    });
}

std::string AtomicFile::read(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw FileError::fromErrno(errno, path, "open");
    struct stat status;
    if (::fstat(fd.get(), &status) != 0)
        throw FileError::fromErrno(errno, path, "stat");
    if (S_ISDIR(status.st_mode))
        throw FileError::fromErrno(EISDIR, path, "read");
    std::string bytes;
    if (status.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw FileError::fromErrno(errno, path, "read");
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

} // namespace corvanel
