#include "CorvanelCore/Logging/Log.h"

#include "CorvanelCore/Foundation/AppPaths.h"

namespace corvanel {

void Log::Logger::send(platform::Journal::Priority priority, std::string_view message) const {
    platform::Journal::send(subsystem_, category_, priority, message);
}

Log::Logger Log::makeLogger(std::string_view category) {
    return Logger(std::string(AppPaths::bundleIdentifier), std::string(category));
}

// The shared loggers live until the process ends, so that code running during exit can still log.
Log::Logger Log::capture() {
    static const Logger* shared = new Logger(makeLogger("capture"));
    return *shared;
}

Log::Logger Log::transcription() {
    static const Logger* shared = new Logger(makeLogger("transcription"));
    return *shared;
}

Log::Logger Log::diarization() {
    static const Logger* shared = new Logger(makeLogger("diarization"));
    return *shared;
}

Log::Logger Log::library() {
    static const Logger* shared = new Logger(makeLogger("library"));
    return *shared;
}

} // namespace corvanel
