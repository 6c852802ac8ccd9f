#include "Platform/Archive/ZipArchive.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvanel::platform {

namespace {

std::string openFailure(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

class ZipLibrary final : public ZipArchive::Library {
public:
    void write(const std::filesystem::path& archive, const std::vector<ZipArchive::Entry>& entries) override;
    std::vector<ZipArchive::ReadEntry> read(const std::filesystem::path& archive,
                                            const ZipArchive::ReadLimits& limits) override;
};

void ZipLibrary::write(const std::filesystem::path& archive, const std::vector<ZipArchive::Entry>& entries) {
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (zip == nullptr)
        throw ZipError("The archive could not be created: " + openFailure(code));
    auto fail = [&](const std::string& what) {
        std::string reason = what + ": " + zip_strerror(zip);
        zip_discard(zip);
        std::error_code ignored;
        std::filesystem::remove(archive, ignored);
        throw ZipError(reason);
    };
    for (const auto& entry : entries) {
        zip_source_t* source = zip_source_file(zip, entry.file.c_str(), 0, -1);
        if (source == nullptr)
            fail("“" + entry.name + "” could not be read");
        if (zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            fail("“" + entry.name + "” could not be added");
        }
    }
    // The files are read and compressed only now.
    if (zip_close(zip) != 0)
        fail("The archive could not be written");
}

std::vector<ZipArchive::ReadEntry> ZipLibrary::read(const std::filesystem::path& archive,
                                                   const ZipArchive::ReadLimits& limits) {
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (zip == nullptr)
        throw ZipError("The archive could not be opened: " + openFailure(code));
    std::unique_ptr<zip_t, decltype(&zip_discard)> owned(zip, zip_discard);
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0 || std::uint64_t(count) > limits.entries)
        throw ZipError("The archive holds " + std::to_string(count) + " entries, more than the " +
                       std::to_string(limits.entries) + " it may");
    // Every size from the central directory first, so that nothing is inflated from an archive too large.
    std::vector<zip_stat_t> stats(static_cast<std::size_t>(count));
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t& stat = stats[std::size_t(i)];
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            !(stat.valid & ZIP_STAT_NAME))
            throw ZipError(std::string("The archive could not be read: ") + zip_strerror(zip));
        if (stat.size > limits.bytes - total)
            throw ZipError("The archive's entries inflate to more than the " + std::to_string(limits.bytes) +
                           " bytes it may hold");
        total += stat.size;
    }
    // Inflated in pieces, so that an entry whose data goes on past its header's size is stopped there.
    constexpr std::size_t piece = 1 << 20;
    std::vector<ZipArchive::ReadEntry> entries;
    entries.reserve(stats.size());
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_stat_t& stat = stats[std::size_t(i)];
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(zip, zip_uint64_t(i), 0), zip_fclose);
        if (!file)
            throw ZipError(std::string("The archive could not be read: ") + zip_strerror(zip));
        ZipArchive::ReadEntry entry{stat.name, {}};
        while (true) {
            const std::size_t before = entry.contents.size();
            // One byte past the header's size, to see whether the data ends there.
            const std::size_t want = std::size_t(std::min<std::uint64_t>(piece, stat.size + 1 - before));
            entry.contents.resize(before + want);
            const zip_int64_t got = zip_fread(file.get(), entry.contents.data() + before, want);
            if (got < 0)
                throw ZipError("“" + entry.name + "” could not be read from the archive");
            entry.contents.resize(before + std::size_t(got));
            if (entry.contents.size() > stat.size)
                throw ZipError("“" + entry.name + "” inflates past the " + std::to_string(stat.size) +
                               " bytes its header gives");
            if (got == 0)
                break;
        }
        if (entry.contents.size() != stat.size)
            throw ZipError("“" + entry.name + "” could not be read from the archive");
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace
} // namespace corvanel::platform

// The module's one entry: ZipArchive opens the module and calls it once.
extern "C" __attribute__((visibility("default"))) corvanel::platform::ZipArchive::Library* corvanel_zip_library() {
    static corvanel::platform::ZipLibrary library;
    return &library;
}
