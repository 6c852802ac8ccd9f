/*
 * Provides read-only bytes under a name, either from a file mapped into memory or from a vector
 * held in the process. Both factories return a shared pointer to a const source that owns its
 * storage, so spans taken from bytes() must not outlive the last such pointer. A mapped source can
 * also give pages back to the system while it stays usable.
 */
#include "CorvanelKit/Inference/ByteSource.h"

#include "CorvanelKit/Inference/InferenceError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {

namespace {

class MappedFile final : public ByteSource {
public:
    MappedFile(void* address, std::size_t size, std::string name)
        : address_(address), size_(size), name_(std::move(name)) {}
    ~MappedFile() override {
        if (address_)
            ::munmap(address_, size_);
    }
    std::span<const std::uint8_t> bytes() const override {
        return {static_cast<const std::uint8_t*>(address_), size_};
    }
    const std::string& name() const override { return name_; }
    void release(std::span<const std::uint8_t> range) const override {
        const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        // Clamped to the mapping, so that madvise never touches pages that belong to something
        // else.
        const auto begin = std::max(reinterpret_cast<std::uintptr_t>(range.data()), reinterpret_cast<std::uintptr_t>(address_));
        const auto end = std::min(reinterpret_cast<std::uintptr_t>(range.data() + range.size()),
                                  reinterpret_cast<std::uintptr_t>(address_) + size_);
        // Rounds inward to whole pages, because a partly covered page also holds bytes outside the
        // range. With 4096-byte pages, offsets 100 to 10000 give 4096 to 8192, so one page is
        // dropped; a range within a single page drops nothing.
        const std::uintptr_t first = (begin + page - 1) / page * page, last = end / page * page;
        // A read-only private mapping of a file: its dropped pages come back from the file when read.
        if (first < last)
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }

private:
    void* address_;
    std::size_t size_;
    std::string name_;
};

class MemoryBytes final : public ByteSource {
public:
    MemoryBytes(std::vector<std::uint8_t> bytes, std::string name) : bytes_(std::move(bytes)), name_(std::move(name)) {}
    std::span<const std::uint8_t> bytes() const override { return bytes_; }
    const std::string& name() const override { return name_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::string name_;
};

} // namespace

std::shared_ptr<const ByteSource> ByteSource::map(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw InferenceError(InferenceError::Code::missingFile, name + ": no such file");
        throw InferenceError(InferenceError::Code::unreadableFile, name + ": cannot be opened: " + std::strerror(error));
    }
    struct stat status {};
    // open() also succeeds on a directory, so the type is checked before st_size is used as a
    // length.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw InferenceError(InferenceError::Code::unreadableFile, name + ": is not a regular file");
    }
    const auto size = std::size_t(status.st_size);
    // mmap rejects a length of zero, so an empty file keeps a null address: bytes() is then an
    // empty span and the destructor unmaps nothing.
    void* address = nullptr;
    if (size > 0) {
        address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            throw InferenceError(InferenceError::Code::unreadableFile,
                                 name + ": cannot be mapped: " + std::strerror(error));
        }
    }
    ::close(fd);
    // The mapping stays valid after its descriptor is closed.
    return std::make_shared<MappedFile>(address, size, name);
}

std::shared_ptr<const ByteSource> ByteSource::memory(std::vector<std::uint8_t> bytes, std::string name) {
    return std::make_shared<MemoryBytes>(std::move(bytes), std::move(name));
}

} // namespace corvanel
