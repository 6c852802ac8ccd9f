#pragma once

#include "CorvanelCore/Foundation/AtomicFile.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace corvanel {

// How the store puts a whole file of the library on disk. The store writes every file through one of
// these, so a test can make any write fail and check that the library is still whole afterwards.
class LibraryFileWriter {
public:
    virtual ~LibraryFileWriter() = default;

    // Replaces the file at `destination` with `bytes`, private to the user: readers see the old file or
    // the new one, and a failure leaves the old one. Never creates the destination's folder. Throws
    // FileError.
    virtual void write(const std::filesystem::path& destination, std::string_view bytes) = 0;
    // As `write`, with the flushes `durability` leaves out left to the caller (AtomicFile::Durability).
    // A writer may flush more than it is asked to: by default this is `write`.
    virtual void writeLeavingFlush(const std::filesystem::path& destination, std::string_view bytes,
                                   AtomicFile::Durability durability) {
        (void)durability;
        write(destination, bytes);
    }

    // The writer of the running application: AtomicFile, flushed to the device.
    static std::shared_ptr<LibraryFileWriter> atomic();
};

} // namespace corvanel
