#include "Corvanel/Session/LiveCaptions.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

Utterance line(AudioSource source, double start, double end, const std::string& text) {
    Utterance utterance;
    utterance.id = UUID::random();
    utterance.source = source;
    utterance.start = start;
    utterance.end = end;
    utterance.text = text;
    return utterance;
}

TEST(CaptionUtterance, FindsTheLatestLineOfTheSourceWithinAMillisecond) {
    const std::vector<Utterance> lines = {
        line(AudioSource::system, 0, 2, "first"),
        line(AudioSource::system, 0, 2, "second"),
        line(AudioSource::microphone, 0, 2, "mine"),
        line(AudioSource::system, 4, 6.5, "later"),
    };
    struct Row {
        const char* name;
        AudioSource source;
        double start, end;
        std::optional<std::string> found;
    };
    const Row rows[] = {
        {"the later of two equal lines", AudioSource::system, 0, 2, "second"},
        {"only lines of the source", AudioSource::microphone, 0, 2, "mine"},
        {"just under a millisecond off", AudioSource::system, 4.0009, 6.4991, "later"},
        {"exactly a millisecond off in the start", AudioSource::system, 0.001, 2, std::nullopt},
        {"more than a millisecond off in the end", AudioSource::microphone, 0, 2.0011, std::nullopt},
        {"no line at those times", AudioSource::system, 1, 2, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<Utterance> found = LiveCaptions::findCaptionUtterance(lines, row.source, row.start, row.end);
        EXPECT_EQ(found ? std::optional<std::string>(found->text) : std::nullopt, row.found);
    }
    EXPECT_FALSE(LiveCaptions::findCaptionUtterance({}, AudioSource::system, 0, 2));
}

} // namespace
} // namespace corvanel
