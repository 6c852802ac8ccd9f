#include "CorvanelCore/Logging/Log.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace corvanel
