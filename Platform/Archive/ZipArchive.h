#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanel::platform {

class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Zip archives of a few files, as the support log collection hands them to the user.
class ZipArchive {
public:
    struct Entry {
        std::string name;           // the name inside the archive
        std::filesystem::path file; // where its bytes come from
    };

    // Writes a new archive at `archive` holding the entries, compressed; refuses to replace an existing
    // file. On failure nothing is left at `archive` and ZipError says why.
    static void write(const std::filesystem::path& archive, const std::vector<Entry>& entries);

    struct ReadEntry {
        std::string name;
        std::string contents;
    };
    // Every entry of an archive, in its order; ZipError when it is no readable zip archive.
    static std::vector<ReadEntry> read(const std::filesystem::path& archive);
};

} // namespace corvanel::platform
