#include "Platform/Archive/ZipArchive.h"

#include <zip.h>

#include <memory>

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
    std::vector<ZipArchive::ReadEntry> read(const std::filesystem::path& archive) override;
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

std::vector<ZipArchive::ReadEntry> ZipLibrary::read(const std::filesystem::path& archive) {
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (zip == nullptr)
        throw ZipError("The archive could not be opened: " + openFailure(code));
    std::unique_ptr<zip_t, decltype(&zip_discard)> owned(zip, zip_discard);
    std::vector<ZipArchive::ReadEntry> entries;
    zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(zip, i, 0, &stat) != 0)
            throw ZipError(std::string("The archive could not be read: ") + zip_strerror(zip));
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(zip, i, 0), zip_fclose);
        if (!file)
            throw ZipError(std::string("The archive could not be read: ") + zip_strerror(zip));
        ZipArchive::ReadEntry entry{stat.name, std::string(stat.size, '\0')};
        if (zip_fread(file.get(), entry.contents.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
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
