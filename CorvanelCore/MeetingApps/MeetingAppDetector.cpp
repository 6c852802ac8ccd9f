/*
 * Maps application identifiers to meeting kinds through a fixed table, and meeting kinds to their
 * stored and shown texts. An identifier is lower-cased once and then compared with the rows from
 * the top until one matches. The stored text has no table for the way back: reading it runs
 * rawValue over allCases and compares, so both directions stay in step. Nothing here changes after
 * start, so the functions can be called in any order.
 */
#include "CorvanelCore/MeetingApps/MeetingAppDetector.h"

#include "Platform/Text/UnicodeText.h"

namespace corvanel::MeetingAppDetector {
namespace {

using Match = BundlePrefix::Match;

// Row order matters where one prefix begins another: with "com.bytedance.lark" above
// "com.bytedance.lark.feishu", Feishu would be reported as Lark. Row texts must be lower case,
// because only the incoming identifier is lowered before the comparison. The kinds googleMeet,
// whereby and jitsi have no row, so an identifier lookup never yields them.
constexpr auto table = std::to_array<BundlePrefix>({
    // macOS bundle identifiers. A prefix ending in a point matches only names below it.
    {"us.zoom.", Kind::zoom},
    {"com.microsoft.teams", Kind::teams},
    {"com.apple.facetime", Kind::facetime},
    {"com.apple.avconferenced", Kind::facetime},
    {"com.tinyspeck.slackmacgap", Kind::slack},
    {"com.hnc.discord", Kind::discord},
    {"com.cisco.webex", Kind::webex},
    {"cisco-systems.spark", Kind::webex},
    {"com.webex.", Kind::webex},
    {"net.whatsapp.", Kind::whatsApp},
    {"desktop.whatsapp", Kind::whatsApp},
    {"ru.keepcoder.telegram", Kind::telegram},
    {"org.telegram.", Kind::telegram},
    {"com.tencent.xinwechat", Kind::weChat},
    {"com.tencent.meeting", Kind::tencentMeeting},
    {"com.tencent.wemeet", Kind::tencentMeeting},
    {"com.bytedance.lark.feishu", Kind::feishu},
    {"com.bytedance.feishu", Kind::feishu},
    {"com.electron.lark", Kind::lark},
    {"com.larksuite.", Kind::lark},
    {"com.bytedance.lark", Kind::lark},
    {"com.alibaba.dingtalkmac", Kind::dingTalk},
    {"com.alibaba.dingtalk", Kind::dingTalk},

    // Linux. The Flatpak ids of Zoom ("us.zoom.Zoom"), Telegram ("org.telegram.desktop") and Tencent
    // Meeting ("com.tencent.wemeet") already match the rows above.
    {"com.github.ismaelmartinez.teams_for_linux", Kind::teams},
    {"teams-for-linux", Kind::teams, Match::whole},
    {"teams", Kind::teams, Match::whole},
    {"teams-insiders", Kind::teams, Match::whole},
    {"com.slack.slack", Kind::slack},
    {"slack", Kind::slack, Match::whole},
    {"com.discordapp.", Kind::discord},
    {"discord", Kind::discord, Match::whole},
    {"discordptb", Kind::discord, Match::whole},
    {"discordcanary", Kind::discord, Match::whole},
    {"zoom", Kind::zoom, Match::whole},
    {"webex", Kind::webex, Match::whole},
    {"ciscocollabhost", Kind::webex, Match::whole},
    {"telegram-desktop", Kind::telegram, Match::whole},
    {"telegram", Kind::telegram, Match::whole},
    {"com.tencent.wechat", Kind::weChat},
    {"wechat", Kind::weChat, Match::whole},
    {"wemeetapp", Kind::tencentMeeting, Match::whole},
    {"bytedance-feishu", Kind::feishu, Match::whole},
    {"feishu", Kind::feishu, Match::whole},
    {"bytedance-lark", Kind::lark, Match::whole},
    {"lark", Kind::lark, Match::whole},
    {"com.alibabainc.dingtalk", Kind::dingTalk},
    {"dingtalk", Kind::dingTalk, Match::whole},
});

} // namespace

// The views returned here and by rawValue point at string literals, so callers may keep them
// without copying.
std::string_view displayName(Kind kind) {
    switch (kind) {
    case Kind::zoom:
        return "Zoom";
    case Kind::teams:
        return "Microsoft Teams";
    case Kind::facetime:
        return "FaceTime";
    case Kind::slack:
        return "Slack";
    case Kind::discord:
        return "Discord";
    case Kind::webex:
        return "Webex";
    case Kind::whatsApp:
        return "WhatsApp";
    case Kind::telegram:
        return "Telegram";
    case Kind::weChat:
        return "WeChat";
    case Kind::tencentMeeting:
        return "Tencent Meeting";
    case Kind::feishu:
        return "Feishu";
    case Kind::lark:
        return "Lark";
    case Kind::dingTalk:
        return "DingTalk";
    case Kind::googleMeet:
        return "Google Meet";
    case Kind::whereby:
        return "Whereby";
    case Kind::jitsi:
        return "Jitsi Meet";
    }
    // Reached only by a value that is none of the enumerators, which then has an empty name.
    return {};
}

// These texts are the saved form and need not resemble the shown ones: "tencentMeeting" here is
// "Tencent Meeting" above. After a change to one of them, kindFromRawValue would no longer
// recognise values saved earlier.
std::string_view rawValue(Kind kind) {
    switch (kind) {
    case Kind::zoom:
        return "zoom";
    case Kind::teams:
        return "teams";
    case Kind::facetime:
        return "facetime";
    case Kind::slack:
        return "slack";
    case Kind::discord:
        return "discord";
    case Kind::webex:
        return "webex";
    case Kind::whatsApp:
        return "whatsApp";
    case Kind::telegram:
        return "telegram";
    case Kind::weChat:
        return "weChat";
    case Kind::tencentMeeting:
        return "tencentMeeting";
    case Kind::feishu:
        return "feishu";
    case Kind::lark:
        return "lark";
    case Kind::dingTalk:
        return "dingTalk";
    case Kind::googleMeet:
        return "googleMeet";
    case Kind::whereby:
        return "whereby";
    case Kind::jitsi:
        return "jitsi";
    }
    // A value outside the enumerators still gets a text that kindFromRawValue can read, unlike the
    // empty result of displayName.
    return "zoom";
}

std::optional<Kind> kindFromRawValue(std::string_view text) {
    // A kind left out of allCases could be written but not read back. The comparison is exact, so
    // "whatsApp" is found and "WhatsApp" is not.
    for (Kind kind : allCases) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

std::span<const BundlePrefix> bundlePrefixes() {
    return table;
}

std::optional<Kind> kindForBundleID(std::string_view bundleID) {
    // The view below points into this string, which therefore has to stay alive for the whole
    // search.
    std::string lowered = platform::UnicodeText::lowercased(bundleID);
    std::string_view text = lowered;
    for (const BundlePrefix& row : table) {
        // "us.zoom.Zoom" arrives here as "us.zoom.zoom" and matches the prefix "us.zoom.", while
        // "zoom-helper" fails the whole-name row "zoom" and ends with no kind. An empty identifier
        // matches no row, since no row text is empty.
        bool matches = row.match == Match::prefix ? text.starts_with(row.prefix) : text == row.prefix;
        if (matches)
            return row.kind;
    }
    return std::nullopt;
}

} // namespace corvanel::MeetingAppDetector
