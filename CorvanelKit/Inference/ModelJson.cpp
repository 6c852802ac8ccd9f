/*
 * Reads and parses JSON with limits on size and nesting, so that a huge or deeply nested document
 * costs little. Refused text gives a discarded value, whereas failures of the file system throw
 * FileError, so callers have to handle both.
 */
#include "CorvanelKit/Inference/ModelJson.h"

#include "CorvanelCore/Foundation/FileDescriptor.h"
#include "CorvanelCore/Foundation/FileError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

// A type of its own, so the catch in parse takes the depth stop and nothing else.
struct TooDeep {};

} // namespace

nlohmann::json ModelJson::parse(std::string_view text) {
    if (text.size() > maxBytes)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    // Refused as the parser reaches the level, before anything below it is built.
    const auto bounded = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > maxDepth)
            throw TooDeep{};
        return true;
    };
    try {
        // The final false turns the parser's exceptions off: a syntax error gives a discarded
        // value.
        return nlohmann::json::parse(text.begin(), text.end(), bounded, false);
    } catch (const TooDeep&) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
}

std::optional<std::string> ModelJson::readText(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw FileError::fromErrno(errno, path, "open");
    struct stat status;
    if (::fstat(fd.get(), &status) != 0)
        throw FileError::fromErrno(errno, path, "stat");
    // Opening a directory read-only succeeds on Linux, so it is refused here by hand.
    if (S_ISDIR(status.st_mode))
        throw FileError::fromErrno(EISDIR, path, "read");
    if (status.st_size > 0 && std::uint64_t(status.st_size) > maxBytes)
        return std::nullopt;
    std::string text;
    if (status.st_size > 0)
        text.reserve(std::size_t(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw FileError::fromErrno(errno, path, "read");
        }
        if (got == 0)
            return text;
        // The text never exceeds maxBytes, so this subtraction cannot wrap. A file of exactly
        // maxBytes is accepted; one more byte gives nothing.
        if (std::size_t(got) > maxBytes - text.size())
            return std::nullopt;
        text.append(buffer, std::size_t(got));
    }
}

nlohmann::json ModelJson::parseFile(const std::filesystem::path& path) {
    const std::optional<std::string> text = readText(path);
    if (!text)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return parse(*text);
}

} // namespace corvanel
