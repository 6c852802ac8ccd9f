#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace corvanel {

// The bytes a weight reader works on: a file mapped into memory, or bytes held in memory (tests, embedded
// weights). Readers keep the source alive as long as tensors point into it.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::span<const std::uint8_t> bytes() const = 0;
    // What messages call the source: the file's name, or the name given to memory.
    virtual const std::string& name() const = 0;
    // Gives back the memory that `range` (within bytes()) holds while nothing reads it: a mapped file drops the
    // whole pages inside it, to be read from the file again if they are touched; bytes in memory stay as they
    // are. The values seen never change.
    virtual void release(std::span<const std::uint8_t> range) const { (void)range; }

    // Maps a file read-only. Throws InferenceError: missingFile when nothing is at the path, unreadableFile
    // when it cannot be opened or mapped (a folder, no permission).
    static std::shared_ptr<const ByteSource> map(const std::filesystem::path& path);
    static std::shared_ptr<const ByteSource> memory(std::vector<std::uint8_t> bytes, std::string name);
};

} // namespace corvanel
