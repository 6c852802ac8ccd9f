/*
 * Tests how command-line words are split into a ParsedArguments, and how the limit, time and since
 * values are read from its options afterwards. Splitting checks the shape of the words, while the
 * later readers judge the values. Both refuse input by throwing UsageError, which usageMessage
 * turns into text so that the exact wording can be compared. The since tests pass in both the
 * current time and the zone, so their results don't depend on when or where they run.
 */
#include "Corvanel/CommandLine/ParsedArguments.h"

#include "Platform/Text/LocalCalendar.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

using Words = std::vector<std::string>;

// Catches only UsageError, so another exception still fails the test. If nothing is thrown, the
// text returned matches no expected message, and a missing refusal fails as well.
std::string usageMessage(const std::function<void()>& body) {
    try {
        body();
    } catch (const UsageError& error) {
        return error.message();
    }
    return "(no error)";
}

TEST(ParsedArgumentsTest, SplitsCommandPositionalsOptionsAndFlags) {
    struct Case {
        Words words;
        std::optional<std::string> command;
        Words positionals;
        std::map<std::string, Words> options;
        std::set<std::string> flags;
    };
    // The first free word becomes the command, lowercased and even if unknown, but after -- none
    // is looked for. An option takes the next word whatever it looks like: --since --json stores
    // --json as the value and sets no flag. Only the first = splits, so --app=a=b gives a=b.
    // Negative numbers and a lone - are positionals.
    const std::vector<Case> cases{
        {{"search", "budget", "--json"}, "search", {"budget"}, {}, {"--json"}},
        {{"--json", "search", "budget"}, "search", {"budget"}, {}, {"--json"}},
        {{"SEARCH", "budget"}, "search", {"budget"}, {}, {}},
        {{"serch", "budget"}, "serch", {"budget"}, {}, {}},
        {{"search", "--", "--json", "-h"}, "search", {"--json", "-h"}, {}, {}},
        {{"--", "search"}, std::nullopt, {"search"}, {}, {}},
        {{"search", "--person", "Daz", "--person", "Ben"}, "search", {}, {{"--person", {"Daz", "Ben"}}}, {}},
        {{"search", "--since", "--json"}, "search", {}, {{"--since", {"--json"}}}, {}},
        {{"--person", "list"}, std::nullopt, {}, {{"--person", {"list"}}}, {}},
        {{"--since", "7d", "list"}, "list", {}, {{"--since", {"7d"}}}, {}},
        {{"list", "--limit=7"}, "list", {}, {{"--limit", {"7"}}}, {}},
        {{"list", "--limit="}, "list", {}, {{"--limit", {""}}}, {}},
        {{"list", "--app=a=b"}, "list", {}, {{"--app", {"a=b"}}}, {}},
        {{"search", "-5", "-", "-1e3", "-0.5"}, "search", {"-5", "-", "-1e3", "-0.5"}, {}, {}},
        {{"list", "--json", "--json"}, "list", {}, {}, {"--json"}},
        {{"show", "x", "y"}, "show", {"x", "y"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        ParsedArguments parsed = parseArguments(c.words);
        EXPECT_EQ(parsed.command, c.command);
        EXPECT_EQ(parsed.positionals, c.positionals);
        EXPECT_EQ(parsed.options, c.options);
        EXPECT_EQ(parsed.flags, c.flags);
    }
}

TEST(ParsedArgumentsTest, RefusesWrongWords) {
    // A flag takes no = value, and --help doesn't keep later words from being checked. The number
    // exception needs the whole word to match: -5 passes as a positional, but with a trailing
    // space it is refused as an option.
    const std::vector<std::pair<Words, std::string>> cases{
        {{"list", "--since"}, "--since needs a value."},
        {{"--json=1"}, "There's no option --json=1."},
        {{"search", "-h=1"}, "There's no option -h=1."},
        {{"search", "--verbose"}, "There's no option --verbose."},
        {{"search", "--limit5"}, "There's no option --limit5."},
        {{"search", "- 5"}, "There's no option - 5."},
        {{"search", "-5 "}, "There's no option -5 ."},
        {{"--help", "--bogus"}, "There's no option --bogus."},
    };
    for (const auto& [words, message] : cases)
        EXPECT_EQ(usageMessage([&] { parseArguments(words); }), message) << ::testing::PrintToString(words);
}

TEST(ParsedArgumentsTest, ReadsLimitsAndTimes) {
    // The tested value follows a 1, so these cases also show that the last --limit wins.
    auto limit = [](std::string value) { return parseLimit({{"--limit", {"1", value}}}); };
    EXPECT_EQ(parseLimit({}), 20);
    EXPECT_EQ(limit("+5"), 5);
    EXPECT_EQ(limit("9223372036854775807"), INT64_MAX);
    for (std::string bad : {"0", "-3", "2.5", "", " 5", "9223372036854775808", "5x"})
        EXPECT_EQ(usageMessage([&] { limit(bad); }), "--limit takes a number above 0.") << bad;

    auto time = [](std::string value) { return parseTime("--from", {{"--from", {value}}}); };
    EXPECT_EQ(parseTime("--to", {{"--from", {"1"}}}), std::nullopt);
    // Each colon multiplies what stands before it by 60, and a part may exceed 59: 1:90 is 60 + 90
    // = 150, 1:02:03 is 3600 + 120 + 3 = 3723.
    const std::vector<std::pair<std::string, double>> good{
        {"754", 754}, {"12:30", 750}, {"1:02:03", 3723}, {"0", 0}, {"1:90", 150}, {"1.5", 1.5}, {"0:0.25", 0.25}};
    for (const auto& [text, seconds] : good) EXPECT_EQ(time(text), seconds) << text;
    for (std::string bad : {"", "1::3", "1:2:3:4", "-5", "1:-5", "x", "1:", " 1", "nan"})
        EXPECT_EQ(usageMessage([&] { time(bad); }), "--from takes a time such as 12:30, 1:02:03, or 754.") << bad;
}

class SinceTest : public ::testing::Test {
protected:
    platform::LocalCalendar berlin{"Europe/Berlin"};

    static Date at(const char* iso) { return *Date::fromISO8601(iso); }
    std::optional<Date> since(const std::string& value, Date now) {
        ParsedArguments arguments;
        arguments.options["--since"] = {"ignored", value};
        return parseSince(arguments, now, berlin);
    }
};

TEST_F(SinceTest, CountsCalendarUnitsBackInTheLocalZone) {
    // 2026-03-29 is the spring change in Berlin (02:00 becomes 03:00), 2026-10-25 the autumn one.
    const Date afterSpring = at("2026-03-29T10:00:00+02:00");
    // Across the spring change 1d spans only 23 elapsed hours. A month step onto a missing day
    // stops at the month's last one: 31 March less 1m is 28 February, or the 29th in 2024. A plain
    // date means local midnight and may lie after now.
    const std::vector<std::tuple<std::string, Date, Date>> cases{
        {"24H", afterSpring, at("2026-03-28T09:00:00+01:00")}, // 24 hours of elapsed time
        {"1d", afterSpring, at("2026-03-28T10:00:00+01:00")},  // the same wall-clock time a day back
        {"0d", afterSpring, afterSpring},
        {"1d", at("2026-10-25T10:00:00+01:00"), at("2026-10-24T10:00:00+02:00")},
        {"1w", afterSpring, at("2026-03-22T10:00:00+01:00")},
        {"1m", at("2026-03-31T12:00:00+02:00"), at("2026-02-28T12:00:00+01:00")},
        {"1m", at("2024-03-31T12:00:00+02:00"), at("2024-02-29T12:00:00+01:00")},
        {"3m", at("2026-05-31T12:00:00+02:00"), at("2026-02-28T12:00:00+01:00")},
        {"+2y", at("2026-02-28T12:00:00+01:00"), at("2024-02-28T12:00:00+01:00")},
        {"2026-10-01", afterSpring, at("2026-10-01T00:00:00+02:00")},
        {"2026-12-01", afterSpring, at("2026-12-01T00:00:00+01:00")},
    };
    for (const auto& [value, now, expected] : cases) EXPECT_EQ(since(value, now), expected) << value;
    EXPECT_EQ(parseSince(ParsedArguments{}, afterSpring, berlin), std::nullopt);
}

TEST_F(SinceTest, RefusesWhatIsNoWindow) {
    // A minus is refused although +2y is accepted above. The last two amounts are too large, the
    // final one by 1 above INT64_MAX, and must be refused rather than wrap.
    for (std::string bad : {"-1d", "1.5d", "7", "7x", "d", "", "2026-02-30", "2026-1-1", " 1d", "99999999999y",
                            "9223372036854775808d"})
        EXPECT_EQ(usageMessage([&] { since(bad, at("2026-03-29T10:00:00Z")); }),
                  "--since takes 24h, 7d, 2w, 3m, 1y, or a date such as 2026-10-01.")
            << bad;
}

} // namespace
