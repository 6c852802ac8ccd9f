/*
 * Checks through tables and small examples which meeting application an identifier stands for,
 * whether an entry in a participant list is a person, and whether the user is muted in a snapshot.
 * Identifiers are matched against rows whose order counts, as an earlier one can hide a later one.
 * Entries go through separate tests for presentations, bots and sentences, and the person test
 * must agree with those three.
 */
#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"
#include "CorvanelCore/MeetingApps/MeetingParticipants.h"
#include "CorvanelCore/MeetingApps/MeetingSnapshot.h"

#include <gtest/gtest.h>
#include <set>

using namespace corvanel;
using MeetingAppDetector::Kind;

namespace {

struct IdentifierCase {
    const char* identifier;
    std::optional<Kind> kind;
};

TEST(MeetingAppDetectorTest, KindOfAnIdentifier) {
    // com.bytedance.lark.feishu and com.bytedance.larkmeet share a beginning but are different
    // kinds, so the more specific Feishu form has to win over the shared part. The point that ends
    // the Zoom row keeps us.zoom out and lets us.zoom.Zoom in.
    const IdentifierCase cases[] = {
        {"US.ZOOM.XOS", Kind::zoom}, // lower-cased first
        {"us.zoom", std::nullopt},   // the row ends with a point
        {"com.bytedance.lark.feishu", Kind::feishu},
        {"com.bytedance.larkmeet", Kind::lark},
        {"com.microsoft.teams2", Kind::teams},
        {"com.apple.avconferenced", Kind::facetime},
        {"com.tencent.xinWeChat", Kind::weChat},
        {"com.alibaba.DingTalkMac", Kind::dingTalk},
        {"", std::nullopt},
        {"org.mozilla.firefox", std::nullopt},
        // Linux: Flatpak ids, desktop-entry ids and executable names.
        {"us.zoom.Zoom", Kind::zoom},
        {"zoom", Kind::zoom},
        {"zoomer", std::nullopt}, // executable names match only as a whole
        {"com.slack.Slack", Kind::slack},
        {"slack", Kind::slack},
        {"com.discordapp.Discord", Kind::discord},
        {"Discord", Kind::discord},
        {"teams-for-linux", Kind::teams},
        {"com.github.IsmaelMartinez.teams_for_linux", Kind::teams},
        {"org.telegram.desktop", Kind::telegram},
        {"telegram-desktop", Kind::telegram},
        {"com.tencent.WeChat", Kind::weChat},
        {"com.tencent.wemeet", Kind::tencentMeeting},
        {"wemeetapp", Kind::tencentMeeting},
        {"CiscoCollabHost", Kind::webex},
        {"bytedance-feishu", Kind::feishu},
        {"bytedance-lark", Kind::lark},
        {"com.alibabainc.dingtalk", Kind::dingTalk},
    };
    for (const IdentifierCase& row : cases)
        EXPECT_EQ(MeetingAppDetector::kindForBundleID(row.identifier), row.kind) << row.identifier;
}

TEST(MeetingAppDetectorTest, WebOnlyKindsHaveNoIdentifierAndRawValuesReadBackExactly) {
    // Collects the kinds that have a prefix row, to show below that three kinds have none.
    std::set<Kind> reachable;
    for (const MeetingAppDetector::BundlePrefix& row : MeetingAppDetector::bundlePrefixes()) {
        reachable.insert(row.kind);
        // Every row must be reachable: an earlier row of another kind must not swallow it.
        EXPECT_EQ(MeetingAppDetector::kindForBundleID(row.prefix), row.kind) << row.prefix;
    }
    EXPECT_FALSE(reachable.contains(Kind::googleMeet));
    EXPECT_FALSE(reachable.contains(Kind::whereby));
    EXPECT_FALSE(reachable.contains(Kind::jitsi));

    // A kind added to the list must change this count; the loop then checks that its raw value
    // reads back to the same kind.
    EXPECT_EQ(MeetingAppDetector::allCases.size(), 16u);
    for (Kind kind : MeetingAppDetector::allCases)
        EXPECT_EQ(MeetingAppDetector::kindFromRawValue(MeetingAppDetector::rawValue(kind)), kind);
    EXPECT_EQ(MeetingAppDetector::rawValue(Kind::tencentMeeting), "tencentMeeting");
    // Raw values are compared with their case, unlike identifiers, which are lower-cased first.
    EXPECT_EQ(MeetingAppDetector::kindFromRawValue("TencentMeeting"), std::nullopt);
    EXPECT_EQ(MeetingAppDetector::kindFromRawValue("Zoom"), std::nullopt);
    EXPECT_EQ(MeetingAppDetector::kindFromRawValue("googlemeet"), std::nullopt);
}

enum class Verdict { person, presentation, bot, sentence };

struct EntryCase {
    const char* entry;
    Verdict verdict;
};

// The first match wins, so an entry that fits several tests is reported as a presentation before a
// bot and a bot before a sentence. Person is what remains when none of the three matches.
Verdict verdictOf(const char* entry) {
    if (MeetingParticipants::isPresentation(entry))
        return Verdict::presentation;
    if (MeetingParticipants::isBot(entry))
        return Verdict::bot;
    if (MeetingParticipants::looksLikeSentence(entry))
        return Verdict::sentence;
    return Verdict::person;
}

TEST(MeetingParticipantsTest, EntriesThatAreNotPeople) {
    // Near misses mark the limits. Maria de la Cruz y Ortega has six words and passes, while seven
    // words make a sentence. A closing point counts against a phrase but not against Jr., and the
    // lower-case words of can you hear me make a sentence although lower-case particles inside a
    // name do not.
    const EntryCase cases[] = {
        {"Alice (Presentation)", Verdict::presentation},
        {"Alice ( presentation )", Verdict::presentation},
        {"Bob（你的演示）", Verdict::presentation},
        {"Carla (votre présentation)\n", Verdict::presentation},
        {"Dana (Präsentation）", Verdict::presentation}, // any opening bracket pairs with any closing one
        {"Alice (Guest)", Verdict::person},
        {"Alice (presentation", Verdict::person},
        {"Bob (presentation) (host)", Verdict::person}, // only the last bracket pair counts
        {"(a (presentation))", Verdict::person},        // the inner text is "presentation)"
        {"Fireflies Notetaker", Verdict::bot},
        {"OTTER.AI", Verdict::bot},
        {"tl;dv", Verdict::bot},
        {"Note-Taker", Verdict::bot},
        {"Team meeting notes", Verdict::bot},
        {"Read AI", Verdict::person},
        {"tl dv", Verdict::person},
        {"Thanks everyone!", Verdict::sentence},
        {"Alice...", Verdict::sentence},
        {"Alice…", Verdict::sentence},
        {"是的，我们开始吧", Verdict::sentence},
        {"can you hear me", Verdict::sentence},
        {"Let's wait for the others.", Verdict::sentence},
        {"Maria de la Cruz y Ortega", Verdict::person},
        {"Anna van der Berg", Verdict::person},
        {"Smith Jr.", Verdict::person},
        {"Dr. Anna Lee Jr.", Verdict::person},
        {"Anna Maria Luisa Van Der Berg Smith", Verdict::sentence}, // seven words, whatever the case
        {"一二三四五六七八九十", Verdict::person},                  // ten CJK letters
        {"一二三四五六七八九十百", Verdict::sentence},              // eleven
        {"", Verdict::person},
    };
    for (const EntryCase& row : cases) {
        EXPECT_EQ(verdictOf(row.entry), row.verdict) << row.entry;
        // The combined answer must match the separate ones, also for the empty entry, which none
        // of the three tests claims and which therefore counts as a person.
        EXPECT_EQ(MeetingParticipants::isPersonName(row.entry), row.verdict == Verdict::person) << row.entry;
    }
}

TEST(MeetingParticipantsTest, WordsAndCJKLetters) {
    using Words = std::vector<std::string>;
    // Blanks, hyphens, curved apostrophes and brackets split words, but points, semicolons and at
    // signs stay inside, so the next check keeps fireflies.ai in one piece and splits at the bar.
    EXPECT_EQ(MeetingParticipants::words("  Jean-Luc O’Brien [host]"),
              (Words{"Jean", "Luc", "O", "Brien", "host"}));
    EXPECT_EQ(MeetingParticipants::words("fireflies.ai|tl;dv@x"), (Words{"fireflies.ai", "tl;dv@x"}));
    EXPECT_EQ(MeetingParticipants::words("王小明（主持人）："), (Words{"王小明", "主持人"}));
    EXPECT_TRUE(MeetingParticipants::words(" - ").empty());
    // A mark on a blank belongs to the blank: it goes with it rather than starting the next word.
    EXPECT_EQ(MeetingParticipants::words("Anna \u0301Lee"), (Words{"Anna", "Lee"}));
    // Latin letters, blanks and brackets are dropped; Hangul, kana and Chinese characters stay in
    // their order.
    EXPECT_EQ(MeetingParticipants::cjkLetters("Kim 김민수 (さくら) 王"), "김민수さくら王");
}

TEST(MeetingSnapshotTest, SelfMutedFallsBackToTheUsersTile) {
    using P = MeetingSnapshot::Participant;
    // The third value marks the user's own tile and the fourth gives the muted state. A is muted
    // and B, the user, is not, so the answer is false: another person's tile must not count.
    std::vector<P> muted{P{"a", "A", false, true}, P{"b", "B", true, false}};
    EXPECT_EQ(MeetingSnapshot(Kind::zoom, muted, {}, false, std::nullopt).isSelfMuted, false);

    // The user's tile does not state whether it is muted, so the answer is unknown; A's state is
    // not borrowed.
    std::vector<P> unknown{P{"a", "A", false, true}, P{"b", "B", true, std::nullopt}};
    EXPECT_EQ(MeetingSnapshot(Kind::zoom, unknown, {}, false, std::nullopt).isSelfMuted, std::nullopt);
    // The application's own state wins over the tile.
    EXPECT_EQ(MeetingSnapshot(Kind::zoom, muted, {}, false, true).isSelfMuted, true);
    // With no tiles and no state from the application nothing can be said, so the answer is empty,
    // not false.
    EXPECT_EQ(MeetingSnapshot(Kind::zoom, {}, {"a"}, true, std::nullopt).isSelfMuted, std::nullopt);
}

} // namespace
