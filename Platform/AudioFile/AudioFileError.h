#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace corvanel::platform {

// A failure of reading or writing an audio file. A missing file is its own case, apart from one that
// exists but cannot be opened, and both apart from a file whose contents are not audio we can decode,
// so callers can tell a lost segment from a damaged one. `what()` is the sentence shown to the user as
// the reason.
class AudioFileError : public std::runtime_error {
public:
    enum class Code {
        notFound,     // nothing at the path
        noPermission, // the file exists but may not be opened
        notAudio,     // not an audio file, or damaged so that it does not decode
        unsupported,  // an audio file of a kind or layout this build does not handle
        readFailed,   // an I/O error while reading an opened file
        writeFailed,  // an I/O error while creating or writing a file
    };

    AudioFileError(Code code, std::string message) : std::runtime_error(std::move(message)), code_(code) {}

    // The case for an errno value of a failed open or stat of `path`.
    static AudioFileError fromErrno(int errorNumber, const std::filesystem::path& path);

    Code code() const noexcept { return code_; }

private:
    Code code_;
};

} // namespace corvanel::platform
