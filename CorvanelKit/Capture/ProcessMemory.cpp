/*
 * Reads one figure from a status file made of "Key: value kB" lines and answers it in bytes; the
 * public methods only choose the file and the key.
 */
#include "CorvanelKit/Capture/ProcessMemory.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace corvanel {

namespace {

const std::filesystem::path ownStatus = "/proc/self/status";

// "VmRSS:     12345 kB" in bytes; 0 when missing or malformed.
std::uint64_t readKilobytes(const std::filesystem::path& file, std::string_view key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The length check keeps line[key.size()] inside the line, and the colon stops a key from
        // matching a longer one that begins with it.
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':')
            continue;
        const char* text = line.c_str() + key.size() + 1;
        char* end = nullptr;
        long long value = std::strtoll(text, &end, 10);
        if (end == text || value < 0 || std::string_view(end).find("kB") == std::string_view::npos)
            return 0;
        // The first line with the key decides, and 12345 kB becomes 12641280 bytes.
        return static_cast<std::uint64_t>(value) * 1024;
    }
    return 0;
}

} // namespace

std::uint64_t ProcessMemory::footprint() { return footprint(ownStatus); }
std::uint64_t ProcessMemory::peakFootprint() { return peakFootprint(ownStatus); }
std::uint64_t ProcessMemory::footprint(const std::filesystem::path& statusFile) {
    return readKilobytes(statusFile, "VmRSS");
}
std::uint64_t ProcessMemory::peakFootprint(const std::filesystem::path& statusFile) {
    return readKilobytes(statusFile, "VmHWM");
}

} // namespace corvanel
