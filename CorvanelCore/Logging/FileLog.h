#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvanel {

// The application's plain-text diagnostic log, "debug.log": one line per message, "[yyyy-MM-dd
// HH:mm:ss.SSS] message", in the local time zone of the process. The file moves aside to "debug.1.log"
// before it would pass 5,000,000 bytes.
//
// Any thread may call every operation here. The lines are written one at a time, in the order of
// submission, on one serial queue of their own; nothing about logging ever fails towards a caller.
class FileLog {
public:
    FileLog() = delete;

    // Returns at once; the line is stamped and written on the log queue.
    static void write(std::string message);
    // Stamps the message with the current time and appends it to `url()`. Meant for the log queue;
    // called from elsewhere it waits for its turn there, so the file is never written from two threads.
    static void writeLine(std::string_view message);
    // Returns once every line written before the call is in the file. Not from the log queue itself.
    static void flush();

    // The file the next line goes to, worked out on every call: the configured folder's "debug.log",
    // else `defaultURL()`. Other parts of the application keep their files beside it.
    static std::filesystem::path url();
    // Later lines go to "debug.log" in this folder.
    static void configure(const std::filesystem::path& directory);
    // "debug.1.log" beside `url()`.
    static std::filesystem::path previousURL();
    // The previous file first, then the current one, whether or not they exist.
    static std::array<std::filesystem::path, 2> urls();

    // Where the lines go when no folder was configured, for the running process or for a process of the
    // given name. The installed application (an executable named "corvanel", which the command line
    // shares) keeps "debug.log" in its support folder; any other program, a test or a tool, keeps
    // "<name>-<pid>.log" in the folder "Corvanel" of the per-user temporary folder. Empty when that
    // temporary folder is refused as unsafe: the lines are then dropped rather than written somewhere
    // others could reach.
    static std::filesystem::path defaultURL();
    static std::filesystem::path defaultURL(std::string_view processName);
    // The name of the running executable.
    static std::string processName();

    // One line of the file, with its line feed, for a message written at `time`.
    static std::string formatLine(std::string_view message, std::chrono::system_clock::time_point time);

private:
    struct Destination;
    static Destination& destination();
};

} // namespace corvanel
