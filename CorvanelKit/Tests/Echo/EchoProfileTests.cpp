#include "CorvanelKit/Echo/EchoProfile.h"
#include "CorvanelKit/Echo/EchoSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace corvanel {
namespace {

using EchoCanceller::EchoProfile;
using EchoCanceller::ResidualEchoModel;

std::vector<bool> flags(const std::string& pattern) {
    std::vector<bool> values;
    for (char c : pattern)
        values.push_back(c == '1');
    return values;
}

TEST(EchoProfile, CleaningFlagsFillsSingleGapsThenDropsShortRuns) {
    struct Case {
        const char* flags;
        const char* cleaned;
    };
    for (Case c : {Case{"101", "000"}, Case{"1110111", "1111111"}, Case{"110011111", "000011111"},
                   Case{"11110", "00000"}, Case{"11111", "11111"}, Case{"0101010", "0111110"},
                   Case{"", ""}}) {
        auto values = flags(c.flags);
        EchoSignal::cleanRuns(values, 5);
        EXPECT_EQ(values, flags(c.cleaned)) << c.flags;
    }
}

TEST(EchoProfile, QuantilesTakeTheTruncatedIndex) {
    EXPECT_EQ(EchoSignal::quantile({}, 0.5), 0.0f);
    EXPECT_EQ(EchoSignal::quantile({4, 1, 3, 2}, 0.5), 2.0f); // the lower middle of an even count
    EXPECT_EQ(EchoSignal::quantile({5, 1, 4, 2, 3}, 0.3), 2.0f);
    EXPECT_EQ(EchoSignal::quantile({5, 1, 4, 2, 3}, 1.0), 5.0f);
}

TEST(ResidualEchoModel, OneClassUnderEightyFramesAndEightFromThere) {
    std::vector<float> echo, residual;
    for (int k = 0; k < 79; ++k) {
        echo.push_back(float(k + 1));
        residual.push_back(float(k + 1) * (k < 40 ? 0.01f : 0.2f));
    }
    echo.push_back(0.5f); // at the floor: not a pair
    residual.push_back(0.5f);
    const auto one = ResidualEchoModel::fit(echo, residual, 0.5f);
    EXPECT_EQ(one.boundaries, std::vector<float>{INFINITY});
    EXPECT_FLOAT_EQ(one.ratios.at(0), 0.01f);

    echo.back() = 100; // the eightieth pair
    residual.back() = 500;
    const auto eight = ResidualEchoModel::fit(echo, residual, 0.5f);
    ASSERT_EQ(eight.boundaries.size(), 8u);
    EXPECT_EQ(eight.boundaries[0], 10.0f);
    EXPECT_EQ(eight.boundaries[7], INFINITY);
    EXPECT_FLOAT_EQ(eight.ratios[0], 0.01f);
    EXPECT_FLOAT_EQ(eight.ratios[7], 0.2f); // ratios above 1 are capped only by their quantile
    EXPECT_FLOAT_EQ(eight.ratio(5), 0.01f);
    EXPECT_FLOAT_EQ(eight.ratio(1e9f), 0.2f);

    const auto none = ResidualEchoModel::fit({0, 0}, {1, 1}, 1e-9f);
    EXPECT_EQ(none.ratios, std::vector<float>{0.05f});
    EXPECT_EQ(std::lround(10 * std::log10(double(none.ratios[0]))), -13);
    EXPECT_EQ(ResidualEchoModel{}.ratio(1), 0.0f);
}

// A profile of 20 ms frames over a silent stretch, in which tests light up frames: echo 1 with the ratio
// 0.1 everywhere, so a frame of microphone 10 and residual r has the value r / 0.2 and is heard from r = 1.
struct Frames {
    EchoProfile profile;
    explicit Frames(std::size_t count) {
        profile.microphone.assign(count, 0);
        profile.echo.assign(count, 1);
        profile.residual.assign(count, 0);
        profile.speakers.assign(count, 1);
        profile.residualModel = {{INFINITY}, {0.1f}};
        profile.audibleFloor = 1;
    }
    Frames& audible(std::size_t from, std::size_t to, float residual) {
        for (std::size_t k = from; k < to; ++k) {
            profile.microphone[k] = 10;
            profile.residual[k] = residual;
        }
        return *this;
    }
};

TEST(EchoProfile, RatioNeedsThreeAudibleFrames) {
    EXPECT_EQ(EchoProfile{}.residualRatio(0, 10), INFINITY);
    Frames two(100);
    two.audible(10, 12, 4);
    EXPECT_EQ(two.profile.residualRatio(0.2, 0.24), 0.0f);
    Frames three(100);
    three.audible(10, 11, 1).audible(11, 12, 12).audible(12, 13, 4);
    EXPECT_FLOAT_EQ(three.profile.residualRatio(0.2, 0.26), 20.0f);
    // Frames outside the profile: none, so 0.
    EXPECT_EQ(three.profile.residualRatio(5, 6), 0.0f);
}

TEST(EchoProfile, WhichLinesKeep) {
    struct Case {
        const char* name;
        float residual; // of the line's frames: ratio = residual / 0.2
        bool speakersSilent;
        const char* text;
        bool keeps;
    };
    for (Case c : {Case{"ratio 60, stock phrase", 12, false, "Thank you.", true},
                   Case{"ratio 20, stock phrase", 4, false, "Thank you.", false},
                   Case{"ratio 20, other text", 4, false, "Let us start.", true},
                   Case{"ratio 5", 1, false, "Let us start.", false},
                   Case{"ratio 5, speakers silent", 1, true, "Let us start.", true},
                   Case{"ratio 5, speakers silent, stock phrase", 1, true, "Thank you.", false}}) {
        Frames frames(200);
        frames.audible(50, 80, c.residual);
        if (c.speakersSilent)
            std::fill(frames.profile.speakers.begin() + 20, frames.profile.speakers.begin() + 110, 0.0f);
        EXPECT_EQ(frames.profile.keepsLine(c.text, 1.0, 1.6), c.keeps) << c.name;
        EXPECT_EQ(frames.profile.trimmedLine(c.text, 1.0, 1.6).has_value(), c.keeps) << c.name;
    }
    // Silence around the line reaches 0.5 s (25 frames) to either side.
    Frames frames(200);
    frames.audible(50, 80, 1);
    std::fill(frames.profile.speakers.begin() + 26, frames.profile.speakers.begin() + 105, 0.0f);
    EXPECT_FALSE(frames.profile.speakerSilentAround(1.0, 1.6));
    std::fill(frames.profile.speakers.begin() + 25, frames.profile.speakers.begin() + 106, 0.0f);
    EXPECT_TRUE(frames.profile.speakerSilentAround(1.0, 1.6));
}

TEST(EchoProfile, TrimsToThePartWhereSomeoneIsHeard) {
    // A line of 2 s (frames 0 to 99) of echo with a person heard in frames 40 to 69.
    Frames frames(150);
    frames.audible(0, 100, 0.2f).audible(40, 70, 12);
    const auto trimmed = frames.profile.trimmedLine("Let us start.", 0, 2.0);
    ASSERT_TRUE(trimmed);
    EXPECT_NEAR(trimmed->first, 0.8 - 0.15, 1e-9);
    EXPECT_NEAR(trimmed->second, 1.4 + 0.15, 1e-9);
    // The padding never reaches past the line itself.
    const auto inside = frames.profile.trimmedLine("Let us start.", 0.7, 2.0);
    ASSERT_TRUE(inside);
    EXPECT_DOUBLE_EQ(inside->first, 0.7);
    EXPECT_NEAR(inside->second, 1.55, 1e-9);

    // Up to 15 unheard frames keep two heard stretches in one run; 16 split them, and the larger wins.
    Frames joined(200);
    joined.audible(0, 150, 0.2f).audible(10, 40, 12).audible(55, 85, 12);
    const auto one = joined.profile.trimmedLine("Let us start with the budget.", 0, 3.0);
    ASSERT_TRUE(one);
    EXPECT_NEAR(one->first, 10 * 0.02 - 0.15, 1e-9);
    EXPECT_NEAR(one->second, 85 * 0.02 + 0.15, 1e-9);
    Frames split(200);
    split.audible(0, 150, 0.2f).audible(10, 15, 12).audible(31, 71, 12);
    const auto larger = split.profile.trimmedLine("Let us start.", 0, 3.0);
    ASSERT_TRUE(larger);
    EXPECT_NEAR(larger->first, 31 * 0.02 - 0.15, 1e-9);
    EXPECT_NEAR(larger->second, 71 * 0.02 + 0.15, 1e-9);

    // A heard part shorter than the text can be spoken in drops the line.
    Frames brief(150);
    brief.audible(0, 100, 0.2f).audible(40, 44, 12);
    EXPECT_FALSE(brief.profile.trimmedLine("Let us start with the budget for next year.", 0, 2.0));
    // Nothing heard at all: the line is echo.
    Frames echo(150);
    echo.audible(0, 100, 0.2f);
    EXPECT_FALSE(echo.profile.trimmedLine("Let us start.", 0, 2.0));
}

TEST(EchoProfile, ShortestLineDurations) {
    struct Case {
        const char* text;
        double seconds;
    };
    for (Case c : {Case{"", 0.3}, Case{"Yes.", 0.3}, Case{"Let us start with the budget.", 1.2}, Case{"你好", 0.3},
                   Case{"我们开始吧", 0.6}, Case{"我们 meet today", 0.24 + 0.4}})
        EXPECT_NEAR(EchoCanceller::shortestLineDuration(c.text), c.seconds, 1e-9) << c.text;
}

} // namespace
} // namespace corvanel
