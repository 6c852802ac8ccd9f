#include "CorvanelCore/Logging/FileLog.h"

#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/SerialQueue.h"
#include "CorvanelCore/Logging/LogFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits.h>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace corvanel {

struct FileLog::Destination {
    std::mutex mutex;
    std::optional<std::filesystem::path> configuredURL;
};

namespace {

// The command line and the application it starts, programs of their own, write one log.
constexpr std::string_view applicationExecutables[] = {"corvanel", "corvanel-app"};

// The log queue and the file it alone touches.
struct Writer {
    SerialQueue queue{std::string(AppPaths::bundleIdentifier) + ".filelog",
                      SerialQueue::QualityOfService::utility};
    LogFile file;
    // A child made by fork inherits the queue but not its thread; waiting on it there would never end.
    pid_t owner = ::getpid();
};

Writer& writer();

void flushAtExit() {
    if (writer().owner == ::getpid() && !writer().queue.isCurrent())
        writer().queue.flush();
}

// Made once and never destroyed, so that code running while the process exits can still log; the lines
// queued by then are written before exit.
Writer& writer() {
    static Writer* made = [] {
        auto* shared = new Writer;
        std::atexit(flushAtExit);
        return shared;
    }();
    return *made;
}

} // namespace

FileLog::Destination& FileLog::destination() {
    static Destination* made = new Destination;
    return *made;
}

void FileLog::write(std::string message) {
    try {
        writer().queue.async([message = std::move(message)] { writeLine(message); });
    } catch (...) {
        // Out of memory or no thread for the queue: the line is lost, the caller carries on.
    }
}

void FileLog::writeLine(std::string_view message) {
    Writer& shared = writer();
    if (!shared.queue.isCurrent()) {
        shared.queue.sync([message] { writeLine(message); });
        return;
    }
    // The time is taken here, when the line is written, not when it was submitted.
    shared.file.append(formatLine(message, std::chrono::system_clock::now()), url());
}

void FileLog::flush() {
    writer().queue.flush();
}

std::filesystem::path FileLog::url() {
    {
        Destination& shared = destination();
        std::lock_guard lock(shared.mutex);
        if (shared.configuredURL)
            return *shared.configuredURL;
    }
    return defaultURL();
}

void FileLog::configure(const std::filesystem::path& directory) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(directory, ignored);
    if (absolute.empty())
        absolute = directory;
    std::filesystem::path file = absolute.lexically_normal() / "debug.log";
    Destination& shared = destination();
    std::lock_guard lock(shared.mutex);
    shared.configuredURL = std::move(file);
}

std::filesystem::path FileLog::previousURL() {
    std::filesystem::path current = url();
    return current.empty() ? current : LogFile::previousGeneration(current);
}

std::array<std::filesystem::path, 2> FileLog::urls() {
    std::filesystem::path current = url();
    if (current.empty())
        return {};
    return {LogFile::previousGeneration(current), current};
}

std::filesystem::path FileLog::defaultURL() {
    return defaultURL(processName());
}

std::filesystem::path FileLog::defaultURL(std::string_view processName) {
    if (std::find(std::begin(applicationExecutables), std::end(applicationExecutables), processName) !=
        std::end(applicationExecutables))
        return AppPaths::corvanelSupport() / "debug.log";
    try {
        return AppPaths::temporaryDirectory() / "Corvanel" /
               (std::string(processName) + "-" + std::to_string(::getpid()) + ".log");
    } catch (...) {
        // The per-user temporary folder is refused as unsafe: no file, so the lines are dropped.
        return {};
    }
}

std::string FileLog::processName() {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return program_invocation_short_name;
    std::string name =
        std::filesystem::path(std::string(buffer, static_cast<std::size_t>(length))).filename();
    // An executable replaced by an update while it runs reads as "name (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (name.size() > deleted.size() && name.ends_with(deleted))
        name.resize(name.size() - deleted.size());
    return name;
}

std::string FileLog::formatLine(std::string_view message, std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto wholeSeconds = floor<seconds>(time);
    auto milliseconds = duration_cast<std::chrono::milliseconds>(time - wholeSeconds).count();
    std::time_t seconds = system_clock::to_time_t(wholeSeconds);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(milliseconds));
    std::string line;
    line.reserve(std::char_traits<char>::length(stamp) + message.size() + 1);
    line += stamp;
    line += message;
    line += '\n';
    return line;
}

} // namespace corvanel
