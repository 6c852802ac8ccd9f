#pragma once

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Library/LibraryFileWriter.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>

namespace corvanel::test {

// The application's atomic writer with the faults a test asks for: the write numbered `failAt` (counting
// from 1; 0 for none) and every write of a file named `failing` throw as a full disk would. Every write
// is counted, the failed ones too.
class TestLibraryWriter final : public LibraryFileWriter {
public:
    static std::shared_ptr<TestLibraryWriter> failingAt(int write) {
        auto writer = std::make_shared<TestLibraryWriter>();
        writer->failAt = write;
        return writer;
    }
    static std::shared_ptr<TestLibraryWriter> failingFile(std::string name) {
        auto writer = std::make_shared<TestLibraryWriter>();
        writer->failing = std::move(name);
        return writer;
    }

    void write(const std::filesystem::path& destination, std::string_view bytes) override {
        const int number = ++writes;
        if (number == failAt || (!failing.empty() && destination.filename() == failing)) {
            ++faults;
            throw FileError::fromErrno(ENOSPC, destination, "write");
        }
        atomic_->write(destination, bytes);
    }

    std::atomic<int> writes{0};
    std::atomic<int> faults{0};
    int failAt = 0;
    std::string failing;

private:
    std::shared_ptr<LibraryFileWriter> atomic_ = LibraryFileWriter::atomic();
};

} // namespace corvanel::test
