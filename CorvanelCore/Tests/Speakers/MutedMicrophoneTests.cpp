#include "CorvanelCore/Speakers/MutedMicrophone.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(MutedMicrophone, ALineIsCoveredWhenMoreThanHalfOfItLiesInMutedSpans) {
    using Spans = std::vector<SpeakerActivity::Span>;
    struct Case {
        const char* name;
        double start, end;
        Spans muted;
        bool covered;
    };
    const Case cases[] = {
        {"no spans", 10, 14, {}, false},
        {"wholly inside", 10, 14, {{5, 20}}, true},
        {"exactly half", 10, 14, {{12, 20}}, false},
        {"just over half", 10, 14, {{11.9, 20}}, true},
        {"two spans together over half", 10, 14, {{10, 11.2}, {13, 14}}, true},
        {"overlapping spans count once", 10, 14, {{10, 11.5}, {10.5, 11.5}}, false},
        {"spans after the line", 10, 14, {{14, 30}}, false},
        {"a moment inside a span", 12, 12, {{10, 14}}, true},
        {"a moment outside", 15, 15, {{10, 14}}, false},
    };
    for (const Case& row : cases) {
        Utterance line;
        line.start = row.start;
        line.end = row.end;
        EXPECT_EQ(MutedMicrophone::coversLine(line, row.muted), row.covered) << row.name;
    }
}

} // namespace
} // namespace corvanel
