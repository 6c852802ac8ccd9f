/*
 * Puts library files on disk through AtomicFile, with both write paths passing mode 0600, so that
 * the owner alone can read and write them.
 */
#include "CorvanelCore/Library/LibraryFileWriter.h"

#include "CorvanelCore/Foundation/AtomicFile.h"

namespace corvanel {
namespace {

class AtomicLibraryFileWriter final : public LibraryFileWriter {
public:
    void write(const std::filesystem::path& destination, std::string_view bytes) override {
        AtomicFile::write(destination, bytes, 0600);
    }
    // Without this override the base class would ignore `durability` and call plain `write`.
    void writeLeavingFlush(const std::filesystem::path& destination, std::string_view bytes,
                           AtomicFile::Durability durability) override {
        AtomicFile::write(destination, bytes, 0600, durability);
    }
};

} // namespace

std::shared_ptr<LibraryFileWriter> LibraryFileWriter::atomic() {
    return std::make_shared<AtomicLibraryFileWriter>();
}

} // namespace corvanel
