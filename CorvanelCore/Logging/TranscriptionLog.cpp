#include "CorvanelCore/Logging/TranscriptionLog.h"

#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/Logging/Log.h"

#include <cstdio>

namespace corvanel {

void TranscriptionLog::write(const std::string& line) {
    Log::transcription().notice(line);
    FileLog::write(line);
    // Without a journal the notice above went to standard error already: the terminal shows a line once.
    if (platform::Journal::isAvailable())
        std::fprintf(stderr, "\u00b7 %s\n", line.c_str());
}

} // namespace corvanel
