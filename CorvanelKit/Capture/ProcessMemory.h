#pragma once

#include <cstdint>
#include <filesystem>

namespace corvanel {

// The process's memory use, read afresh at every call from the kernel's status file: the resident set
// ("VmRSS") as the current footprint, its high-water mark ("VmHWM") as the peak. Any thread; no lock.
// A file that cannot be read, or lacks the line, reads as 0, which callers cannot tell from empty.
class ProcessMemory {
public:
    ProcessMemory() = delete;

    static std::uint64_t footprint();
    static std::uint64_t peakFootprint();

    // The same readings from another status file of that form.
    static std::uint64_t footprint(const std::filesystem::path& statusFile);
    static std::uint64_t peakFootprint(const std::filesystem::path& statusFile);
};

} // namespace corvanel
