#pragma once

#include <string>

namespace corvanel {

// The diagnostic lines of speech recognition, live captions, echo removal and the passes go three ways:
// the system log's "transcription" category at the default level, the file log, and standard error as
// "· " + the line. Never fails towards the caller; any thread may call it.
class TranscriptionLog {
public:
    TranscriptionLog() = delete;
    static void write(const std::string& line);
};

} // namespace corvanel
