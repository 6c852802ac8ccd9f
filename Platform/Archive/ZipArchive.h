#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanel::platform {

class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Zip archives of a few files, as the support log collection hands them to the user. libzip is loaded
// only when an archive is first written or read: its code lives in a module of ours (Platform/Modules/Zip).
class ZipArchive {
public:
    struct Entry {
        std::string name;           // the name inside the archive
        std::filesystem::path file; // where its bytes come from
    };

    // Writes a new archive at `archive` holding the entries, compressed; refuses to replace an existing
    // file. On failure nothing is left at `archive` and ZipError says why (also when libzip's module cannot be
    // opened).
    static void write(const std::filesystem::path& archive, const std::vector<Entry>& entries);

    struct ReadEntry {
        std::string name;
        std::string contents;
    };
    // What a reader of an archive from outside lets it hold: the entries are counted and their sizes summed
    // from the central directory before anything is inflated, and each is then inflated in bounded pieces to
    // exactly the size its header gives (an entry inflating past it is refused as it is met).
    struct ReadLimits {
        std::size_t entries = 1024;
        std::uint64_t bytes = 64ull << 20; // all entries together, inflated
    };
    // Every entry of an archive, in its order; ZipError when it is no readable zip archive or holds more
    // than `limits` allow.
    static std::vector<ReadEntry> read(const std::filesystem::path& archive, const ReadLimits& limits);
    // With the default limits (a support log's archive).
    static std::vector<ReadEntry> read(const std::filesystem::path& archive);

    // What the module hands out.
    class Library {
    public:
        virtual void write(const std::filesystem::path& archive, const std::vector<Entry>& entries) = 0;
        virtual std::vector<ReadEntry> read(const std::filesystem::path& archive, const ReadLimits& limits) = 0;

    protected:
        ~Library() = default;
    };
};

} // namespace corvanel::platform
