#include "CorvanelCore/Logging/Log.h"
#include "CorvanelCore/Logging/TranscriptionLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>

namespace corvanel {
namespace {

TEST(LogTests, EachLoggerCarriesTheApplicationIdentifierAndItsCategory) {
    const std::pair<Log::Logger, const char*> loggers[] = {
        {Log::capture(), "capture"},
        {Log::transcription(), "transcription"},
        {Log::diarization(), "diarization"},
        {Log::library(), "library"},
        {Log::makeLogger("speakers"), "speakers"},
    };
    for (const auto& [logger, category] : loggers) {
        EXPECT_EQ(logger.subsystem(), "app.corvanel.Corvanel");
        EXPECT_EQ(logger.category(), category);
    }
    Log::library().info("library: logger test");
}

// With a journal the line goes there and once to the terminal; without one, the journal's stand-in is
// the terminal, and the line must not come a second time.
TEST(LogTests, ATranscriptionLineReachesTheTerminalOnce) {
    std::fflush(stderr);
    FILE* captured = std::tmpfile();
    ASSERT_NE(captured, nullptr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(captured), STDERR_FILENO);
    TranscriptionLog::write("final pass: terminal test line");
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    std::string text;
    std::rewind(captured);
    for (int c; (c = std::fgetc(captured)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(captured);
    std::size_t count = 0;
    for (std::size_t at = text.find("terminal test line"); at != std::string::npos;
         at = text.find("terminal test line", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << text;
}

} // namespace
} // namespace corvanel
