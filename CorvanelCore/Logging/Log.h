#pragma once

#include "Platform/System/Journal.h"

#include <string>
#include <string_view>

namespace corvanel {

// The system loggers of the application, one per category, all under the application's identifier. Code
// that wants its lines in the system log uses these; the file log is separate (FileLog).
class Log {
public:
    // One category of the system log. A plain value: copies are cheap and any thread may use one.
    class Logger {
    public:
        Logger(std::string subsystem, std::string category)
            : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

        const std::string& subsystem() const noexcept { return subsystem_; }
        const std::string& category() const noexcept { return category_; }

        // Never fail towards the caller.
        void debug(std::string_view message) const { send(platform::Journal::Priority::debug, message); }
        void info(std::string_view message) const { send(platform::Journal::Priority::info, message); }
        void notice(std::string_view message) const { send(platform::Journal::Priority::notice, message); }
        // Warnings share the error level, as the system logs of desktops rank them.
        void warning(std::string_view message) const { send(platform::Journal::Priority::error, message); }
        void error(std::string_view message) const { send(platform::Journal::Priority::error, message); }
        void fault(std::string_view message) const { send(platform::Journal::Priority::fault, message); }

    private:
        void send(platform::Journal::Priority priority, std::string_view message) const;

        std::string subsystem_;
        std::string category_;
    };

    Log() = delete;

    // A logger for the category under the application's identifier.
    static Logger makeLogger(std::string_view category);

    // Each made once on first use; the accessors hand out copies.
    static Logger capture();
    static Logger transcription();
    static Logger diarization();
    static Logger library();
};

} // namespace corvanel
