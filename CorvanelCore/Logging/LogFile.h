#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace corvanel {

// The open file of the diagnostic log, with its size kept in memory and the move aside of a full file.
// Not thread-safe: the file log touches its one instance only from its serial queue. Nothing here fails
// towards the caller; a line that cannot be written is dropped and the next line tries again.
class LogFile {
public:
    // A file that would grow past this many bytes is moved aside first.
    static constexpr std::int64_t limit = 5'000'000;

    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Writes the bytes to the end of the target, first (re)opening it when the target changed or the open
    // file is no longer the one at the target's path (deleted, moved away or replaced), and moving a file
    // that the bytes would push past `limit` to its previous generation. An empty target drops the bytes.
    void append(std::string_view bytes, const std::filesystem::path& target);
    // Closes the current file, remembers the target, and opens it for appending, creating it (mode 0600)
    // and its folders (mode 0700) when missing. A failed open leaves the file closed.
    void open(const std::filesystem::path& target);
    // The remembered target stays.
    void close();
    // Whether the open file is still the file at the remembered target's path.
    bool isSameFile() const;

    // "debug.log" -> "debug.1.log": the name of the previous generation, beside the file.
    static std::filesystem::path previousGeneration(const std::filesystem::path& file);

    const std::optional<std::filesystem::path>& url() const noexcept { return url_; }
    bool isOpen() const noexcept { return descriptor_ >= 0; }
    std::int64_t size() const noexcept { return size_; }

private:
    std::optional<std::filesystem::path> url_;
    int descriptor_ = -1;
    std::int64_t size_ = 0;
};

} // namespace corvanel
