/*
 * Checks how typed words become search scopes and how values become the text and JSON that the
 * commands print, without starting the program. The scope tests go through the real argument
 * parser, so they cover parsing and name matching together. The JSON and duration tests hand fixed
 * values and named time zones straight to the writers, which keeps the expected text the same on
 * every machine.
 */
#include "Corvanel/CommandLine/CommandLineJSON.h"
#include "Corvanel/CommandLine/CommandLineScopes.h"
#include "Corvanel/CommandLine/ParsedArguments.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "Platform/Text/LocalCalendar.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

// A --person value is compared with yourName as well as with the words for oneself; std::nullopt
// stands for a user who has given no name.
std::vector<SearchScope> scopesOf(const std::vector<std::string>& words,
                                  std::optional<std::string> yourName = std::nullopt) {
    ParsedArguments arguments = parseArguments(words);
    return searchScopes(arguments.options, arguments.flags, defaultSpeakerNames(std::move(yourName)));
}

TEST(CommandLineScopesTest, TurnsPeopleAppsAndTheRoomIntoScopes) {
    using S = SearchScope;
    // The order of the result goes by kind, not by typing: --room, --app, --person comes back as
    // person, app, room. Within a kind the typed order stays and repeats are kept, so zoom twice
    // gives two scopes. Names match without regard to case or accents, so "ZOE" is the user named
    // "Zoë", while "Daz" stays a person.
    const std::vector<std::tuple<std::vector<std::string>, std::optional<std::string>, std::vector<S>>> cases{
        {{"--person", "you"}, std::nullopt, {S::you()}},
        {{"--person", "ME"}, std::nullopt, {S::you()}},
        {{"--person", "You"}, std::nullopt, {S::you()}},
        {{"--person", "zoë"}, "Zoe", {S::you()}},
        {{"--person", "ZOE"}, "Zoë", {S::you()}},
        {{"--person", "Daz"}, "Zoë", {S::person("Daz")}},
        {{"--person", "Daz Lee", "--person", "Ben"}, std::nullopt, {S::person("Daz Lee"), S::person("Ben")}},
        {{"--person", "!!"}, "", {S::person("!!")}},
        {{"--app", "zoom"}, std::nullopt, {S::app("zoom")}},
        {{"--app", "Zoom"}, std::nullopt, {S::app("zoom")}},
        {{"--app", "ZOOM"}, std::nullopt, {S::app("zoom")}},
        {{"--app", "Google Meet"}, std::nullopt, {S::app("googleMeet")}},
        {{"--app", "google-meet"}, std::nullopt, {S::app("googleMeet")}},
        {{"--app", "teams"}, std::nullopt, {S::app("teams")}},
        {{"--app", "microsoft"}, std::nullopt, {S::app("teams")}},
        {{"--app", "zoom", "--app", "zoom"}, std::nullopt, {S::app("zoom"), S::app("zoom")}},
        {{"--room"}, std::nullopt, {S::room()}},
        {{"--room", "--app", "zoom", "--person", "you"}, std::nullopt, {S::you(), S::app("zoom"), S::room()}},
        {{"list"}, std::nullopt, {}},
    };
    for (const auto& [words, yourName, scopes] : cases)
        EXPECT_EQ(scopesOf(words, yourName), scopes) << ::testing::PrintToString(words);
}

TEST(CommandLineScopesTest, AppsThatNameNoneOrSeveralFail) {
    const std::string all = "Zoom, Microsoft Teams, FaceTime, Slack, Discord, Webex, WhatsApp, Telegram, WeChat, "
                            "Tencent Meeting, Feishu, Lark, DingTalk, Google Meet, Whereby, Jitsi Meet.";
    // The start of a word in an app's name is enough for a match: “we” fits Webex and WeChat.
    // Several matches are an error that names them in the order of the full list.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"meet", "Which app? “meet” could be Tencent Meeting, Google Meet, Jitsi Meet."},
        {"we", "Which app? “we” could be Webex, WeChat."},
        {"skype", "Corvanel doesn't know the app skype. It knows " + all},
        {"!!", "Corvanel doesn't know the app !!. It knows " + all},
        {"", "Corvanel doesn't know the app . It knows " + all},
    };
    for (const auto& [app, message] : cases) {
        try {
            // The second, unknown app shows that the first bad value decides the message.
            scopesOf({"--app", app, "--app", "bogus"});
            ADD_FAILURE() << app;
        } catch (const UsageError& error) {
            EXPECT_EQ(error.message(), message);
        }
    }
}

TEST(CommandLineScopesTest, KeepsControlCharactersOffTheTerminal) {
    EXPECT_EQ(terminalSafe("a\tb\nc"), "a\tb\nc");
    // One control character gives one U+FFFD, however many bytes it has: \xc2\x9b is a single
    // control in UTF-8. \xc2\xa0, a no-break space, begins with the same byte and has to stay.
    EXPECT_EQ(terminalSafe("\x1b[31mred\r\x7f\xc2\x9b\xc2\xa0"), "\xEF\xBF\xBD[31mred\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xc2\xa0");
    // A lead byte with nothing after it is invalid UTF-8 and is replaced too.
    EXPECT_EQ(terminalSafe("caf\xc3"), "caf\xEF\xBF\xBD");
    EXPECT_EQ(terminalSafe("会議 ✓"), "会議 ✓");
}

TEST(CommandLineJSONTest, WritesMeetingsAndMomentsWithTheirAbsences) {
    platform::LocalCalendar berlin("Europe/Berlin");
    Meeting meeting;
    meeting.id = *UUID::parse("3f2a9c4e-7b1d-4e8a-9f6c-2d5b8e1a4c7f");
    meeting.title = "Plan / budget";
    meeting.createdAt = *Date::fromISO8601("2026-03-04T13:05:09Z");
    meeting.duration = 90.5;
    meeting.state = Meeting::State::enhanced;

    // The std::nullopt values must leave no key behind, not a null. The moment's 187.52 is written
    // three ways: time is rounded to 187.5, the timestamp to 188 seconds, 03:08, and the link is
    // rounded up to 187.6, so it points no earlier than the line's start.
    MatchJSON match{MeetingJSON::make(meeting, std::nullopt, berlin), 2, false,
                    MomentJSON::make(meeting.id, 187.52, std::nullopt, "line\nbreak")};
    SearchJSON search{"budget", 1, 0, {match}};
    const std::string link = "corvanel://meeting/3F2A9C4E-7B1D-4E8A-9F6C-2D5B8E1A4C7F";
    EXPECT_EQ(printedJSON(search.json()),
              "{\n"
              "  \"meetings\" : [\n"
              "    {\n"
              "      \"matchesTitleOrName\" : false,\n"
              "      \"matchingLines\" : 2,\n"
              "      \"meeting\" : {\n"
              "        \"durationSeconds\" : 91,\n"
              "        \"id\" : \"3F2A9C4E-7B1D-4E8A-9F6C-2D5B8E1A4C7F\",\n"
              "        \"link\" : \"" + link + "\",\n"
              "        \"start\" : \"2026-03-04T14:05:09+01:00\",\n"
              "        \"state\" : \"transcribed\",\n"
              "        \"title\" : \"Plan / budget\"\n"
              "      },\n"
              "      \"moment\" : {\n"
              "        \"link\" : \"" + link + "?t=187.6\",\n"
              "        \"text\" : \"line\\nbreak\",\n"
              "        \"time\" : 187.5,\n"
              "        \"timestamp\" : \"03:08\"\n"
              "      }\n"
              "    }\n"
              "  ],\n"
              "  \"notYetSearchable\" : 0,\n"
              "  \"query\" : \"budget\",\n"
              "  \"schema\" : 1,\n"
              "  \"total\" : 1\n"
              "}\n");

    meeting.state = Meeting::State::recording;
    meeting.capture = "room";
    // An empty list of people is written as an empty array, unlike the missing key that
    // std::nullopt gives above.
    JsonValue listed = MeetingJSON::make(meeting, std::vector<std::string>{}, platform::LocalCalendar("UTC")).json();
    EXPECT_EQ(listed["people"], JsonValue::array());
    EXPECT_EQ(listed["place"], "in a room");
    EXPECT_EQ(listed["state"], "noTranscriptYet");
    EXPECT_EQ(listed["start"], "2026-03-04T13:05:09Z");
    // An offset with minutes: 13:05:09 less 3:30 is 09:35:09.
    EXPECT_EQ(iso8601Local(meeting.createdAt, platform::LocalCalendar("America/St_Johns")), "2026-03-04T09:35:09-03:30");
}

TEST(ShellTextsTest, WritesDurationsAndPauses) {
    // Seconds are rounded before they are split, so 59.5 becomes 60 and prints "1m". From ten
    // minutes on the seconds are dropped, as 629 shows, and hours are not turned into days.
    const std::vector<std::pair<double, std::string>> cases{
        {0, "0s"},      {59.4, "59s"},     {59.5, "1m"},     {61, "1m 1s"},     {599, "9m 59s"},
        {600, "10m"},   {629, "10m"},      {3600, "1h"},     {3661, "1h 1m"},   {86400 * 2, "48h"},
        {std::nan(""), "0s"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(formattedDuration(seconds), text) << seconds;
    EXPECT_EQ(pausedForText(Meeting::Pause{12, 330}), "Paused for 5m 30s");
    EXPECT_EQ(defaultSpeakerNames("Mira").yourName, "Mira");
    EXPECT_EQ(defaultSpeakerNames(std::nullopt).you, "You");
}

} // namespace
