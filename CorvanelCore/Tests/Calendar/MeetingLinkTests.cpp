#include "CorvanelCore/Calendar/MeetingLink.h"

#include "Platform/Text/TextPattern.h"

#include <gtest/gtest.h>

#include <random>

namespace corvanel {

using MeetingAppDetector::Kind;

TEST(MeetingLink, RecognisesJoinLinksByHostAndPath) {
    struct Case {
        const char* url;
        std::optional<Kind> kind;
    };
    const Case cases[] = {
        {"HTTPS://ZOOM.US/j/123456", Kind::zoom},
        {"zoommtg://zoom.us/join?confno=123", std::nullopt},
        {"https://zoom.us/j", std::nullopt},
        {"https://acme.zoom.us/j/987", Kind::zoom},
        {"https://zoomgov.com/my/room", Kind::zoom},
        {"https://zoom.us/pricing/plans", std::nullopt},
        {"https://teams.microsoft.com/l/meetup-join/19%3ameeting", Kind::teams},
        {"https://teams.microsoft.com/l/channel/19", std::nullopt},
        {"https://teams.live.com/meet/9388", Kind::teams},
        {"https://acme.webex.com/acme/j.php?MTID=1", Kind::webex},
        {"https://acme.webex.com/a/b/wbxmjs/x", Kind::webex},
        {"https://acme.webex.com/a/b/c/meet", Kind::webex},
        {"https://webex.com/pricing", std::nullopt},
        {"https://meet.google.com/abc-defg-hij", Kind::googleMeet},
        {"https://meet.google.com/meet/abc-defg-hij", Kind::googleMeet},
        {"https://meet.google.com/ABC-DEFG-HIJ", std::nullopt},
        {"https://meet.google.com/lookup", std::nullopt},
        {"https://meet.google.com/lookup/team", Kind::googleMeet},
        {"https://app.slack.com/huddle/T1/C2", Kind::slack},
        {"https://meeting.tencent.com/dm/abc", Kind::tencentMeeting},
        {"https://www.voovmeeting.com/p/abc", Kind::tencentMeeting},
        {"https://vc.feishu.cn/j/123", Kind::feishu},
        {"https://vc.larksuite.com/j/123", Kind::lark},
        {"https://meeting.dingtalk.com/j/123", Kind::dingTalk},
        {"https://whereby.com/standup", Kind::whereby},
        {"https://www.whereby.com/standup", Kind::whereby},
        {"https://whereby.com/pricing", std::nullopt},
        {"https://whereby.com/standup/extra", std::nullopt},
        {"https://acme.whereby.com/standup/extra", Kind::whereby},
        {"https://meet.jit.si/", std::nullopt},
        {"https://meet.jit.si/OurRoom", Kind::jitsi},
        {"https://facetime.apple.com/join#v=1&p=x", Kind::facetime},
        {"https://zoom.us//j//42", Kind::zoom},
        {"https://example.com/j/1", std::nullopt},
        {"ftp://zoom.us/j/1", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<MeetingLink> link = MeetingLink::recognize(c.url);
        EXPECT_EQ(link ? std::optional(link->kind) : std::nullopt, c.kind) << c.url;
        if (link) {
            EXPECT_EQ(link->url, c.url) << "the link keeps the URL as found";
        }
    }
}

TEST(MeetingLink, MeetCodesComeFromThePathStartAlone) {
    EXPECT_EQ(MeetingLink::meetCode("/abc-defg-hij"), "abc-defg-hij");
    EXPECT_EQ(MeetingLink::meetCode("/meet/abc-defg-hij/more"), "abc-defg-hij");
    EXPECT_EQ(MeetingLink::meetCode("/abc-defg-hijk"), std::nullopt);
    EXPECT_EQ(MeetingLink::meetCode("/x/abc-defg-hij"), std::nullopt);
    EXPECT_EQ(MeetingLink::meetCode("/ABC-DEFG-HIJ"), std::nullopt);
    // A Zoom link whose path looks like a code still has none.
    EXPECT_EQ(MeetingLink::recognize("https://zoom.us/j/abc-defg-hij")->linkMeetCode(), std::nullopt);
    EXPECT_EQ(MeetingLink::recognize("https://meet.google.com/abc-defg-hij?authuser=1")->linkMeetCode(),
              "abc-defg-hij");
}

TEST(MeetingLink, FindsTheFirstLinkOfTheFirstTextThatHoldsOne) {
    const std::string notes = "Agenda at https://example.com/doc. Join: https://ZOOM.US/j/555?pwd=x, or dial in.";
    std::vector<MeetingLink> links = MeetingLink::links(notes);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].url, "https://ZOOM.US/j/555?pwd=x");
    EXPECT_TRUE(MeetingLink::links("Only https://example.com/j/1 here").empty());
    EXPECT_TRUE(MeetingLink::links("Mail bob@zoom.us about it").empty());
    EXPECT_EQ(MeetingLink::links("(meet.google.com/abc-defg-hij)").at(0).url, "http://meet.google.com/abc-defg-hij");

    EXPECT_EQ(MeetingLink::find({std::nullopt, "", "call on https://zoom.us/j/1"})->kind, Kind::zoom);
    EXPECT_EQ(MeetingLink::find({"https://meet.google.com/abc-defg-hij", "https://zoom.us/j/1"})->kind, Kind::googleMeet);
    EXPECT_EQ(MeetingLink::find({std::nullopt, "Room 4"}), std::nullopt);
}

TEST(MeetingLink, AddsTheAccountToMeetLinksOnly) {
    MeetingLink meet = *MeetingLink::recognize("https://meet.google.com/abc-defg-hij?authuser=0&hs=122");
    EXPECT_EQ(meet.withAccount("ann@example.com"), "https://meet.google.com/abc-defg-hij?hs=122&authuser=ann@example.com");
    EXPECT_EQ(meet.withAccount(""), meet.url);
    EXPECT_EQ(meet.withAccount(std::nullopt), meet.url);
    MeetingLink zoom = *MeetingLink::recognize("https://zoom.us/j/1?pwd=a");
    EXPECT_EQ(zoom.withAccount("ann@example.com"), zoom.url);
}

TEST(MeetingLink, JoinsTheSameMeetingByCodeOrByTheUrlIgnoringCase) {
    auto link = [](const char* url) { return *MeetingLink::recognize(url); };
    EXPECT_TRUE(link("https://meet.google.com/abc-defg-hij?authuser=a@b.c").joinsSameMeeting(link("https://meet.google.com/abc-defg-hij")));
    EXPECT_FALSE(link("https://meet.google.com/abc-defg-hij").joinsSameMeeting(link("https://meet.google.com/abc-defg-hik")));
    EXPECT_TRUE(link("https://meet.google.com/lookup/Team").joinsSameMeeting(link("https://meet.google.com/LOOKUP/team")));
    EXPECT_TRUE(link("https://zoom.us/j/1").joinsSameMeeting(link("https://ZOOM.us/j/1")));
    EXPECT_FALSE(link("https://zoom.us/j/1").joinsSameMeeting(link("https://zoom.us/j/2")));
    EXPECT_FALSE(link("https://zoom.us/j/1").joinsSameMeeting(link("https://teams.live.com/meet/1")));
}

// The scan takes what this pattern took, without its backtracking: the pattern is kept here as the
// reference, and texts made of the pieces that decide a link (schemes, dots, hyphens, ports, brackets,
// word characters and marks, wide spaces, ill-formed bytes) must come out of both alike.
TEST(MeetingLink, ScansLinksAsTheReferencePatternDoes) {
    const platform::TextPattern reference(
        "(?i)\\bhttps?://[^\\s<>\"'`{}|\\\\^\\[\\]]+"
        "|(?<![@\\w.\\-/])(?:[a-z0-9](?:[a-z0-9\\-]*[a-z0-9])?\\.)+[a-z]{2,}(?::\\d+)?/[^\\s<>\"'`{}|\\\\^\\[\\]]*");
    const std::vector<std::string> pieces{
        "http",  "https://", "HTTP://", "http:/", "zoom.us", "ZOOM", ".com/", "/",      ".",     "-",      ":",
        "8080/", "@",        "a",       "Z",      "9",       "_",    " ",     "\t",     "\n",    "(",      ")",
        "<",     "\"",       "|",       "[",      "?x=1",    "é",    "\u0301", "\u00a0", "\u2003", "\xff",   "ü.de/",
        "j/1",   "s",        "meet.google.com/abc-defg-hij",
    };
    std::mt19937 random(143);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1), length(1, 14);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (std::size_t n = length(random); n > 0; --n)
            text += pieces[piece(random)];
        std::vector<std::string_view> expected = reference.matches(text);
        ASSERT_EQ(MeetingLink::webLinks(text), expected) << "in \"" << text << "\"";
    }
}

TEST(MeetingLink, TextsOfAnyLengthAreLookedThroughInLinearTime) {
    // A pattern that backtracks overflowed its stack on the first of these; the second ended in brackets
    // that were counted again for each one taken off.
    std::string hosts = "zoom.us";
    for (int i = 0; i < 300000; ++i)
        hosts += "a.";
    EXPECT_TRUE(MeetingLink::links(hosts).empty());
    EXPECT_EQ(MeetingLink::webLinks(hosts).size(), 0u);

    std::string brackets = "https://zoom.us/j/1" + std::string(200000, ')');
    ASSERT_EQ(MeetingLink::links(brackets).size(), 1u);
    EXPECT_EQ(MeetingLink::links(brackets)[0].url, "https://zoom.us/j/1");

    // Only the first part of a long text is looked through, cut at a character's start.
    std::string late = std::string(MeetingLink::maxScannedBytes - 1, 'x') + "\u00e9 https://zoom.us/j/2";
    EXPECT_TRUE(MeetingLink::links(late).empty());
    std::string early = "https://zoom.us/j/3 " + std::string(MeetingLink::maxScannedBytes, 'x');
    EXPECT_EQ(MeetingLink::links(early).size(), 1u);
}

} // namespace corvanel
