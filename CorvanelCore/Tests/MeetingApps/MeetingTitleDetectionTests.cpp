#include "CorvanelCore/MeetingApps/MeetingTitleDetection.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using namespace MeetingTitleDetection;
using Kind = MeetingAppDetector::Kind;

TEST(MeetingTitleDetection, WhatALookThatFoundAMeetingDoes) {
    struct Case {
        const char* name;
        std::optional<std::string> known;
        Meeting::Origin found;
        bool fromBrowserTab;
        Step step;
    } cases[] = {
        {"first find names the meeting", std::nullopt, {"zoom", std::nullopt, "us.zoom.xos"}, false, Step::name},
        {"first find without an app still names", std::nullopt, {std::nullopt, std::nullopt, "x"}, false, Step::name},
        {"the same application again", "zoom", {"zoom", std::nullopt, "us.zoom.xos"}, false, Step::nothing},
        {"the same meeting in a tab again", "googleMeet", {"googleMeet", "Weekly sync", "com.google.chrome"}, true,
         Step::name},
        {"another application", "zoom", {"teams", std::nullopt, "com.microsoft.teams2"}, false,
         Step::recordLaterOrigin},
        {"another application in a tab", "zoom", {"googleMeet", "Weekly sync", "com.google.chrome"}, true,
         Step::recordLaterOrigin},
        {"a find without an application", "zoom", {std::nullopt, std::nullopt, "x"}, false, Step::recordLaterOrigin},
        {"application names compare exactly", "zoom", {"Zoom", std::nullopt, "us.zoom.xos"}, false,
         Step::recordLaterOrigin},
    };
    for (const Case& row : cases)
        EXPECT_EQ(step(row.known, row.found, row.fromBrowserTab), row.step) << row.name;
}

TEST(MeetingTitleDetection, TheFirstHostComesFromTheOriginsBrowserElseItsApplication) {
    auto isBrowser = [](const std::string& id) { return id == "com.google.chrome"; };
    struct Case {
        const char* name;
        std::optional<Meeting::Origin> origin;
        std::optional<MeetingHost> host;
    } cases[] = {
        {"no origin", std::nullopt, std::nullopt},
        {"a browser tab", Meeting::Origin{"googleMeet", "Weekly sync", "com.google.chrome"},
         MeetingHost::ofBrowser("com.google.chrome")},
        {"an application", Meeting::Origin{"zoom", std::nullopt, "us.zoom.xos"}, MeetingHost::ofApp(Kind::zoom)},
        {"an application without identifier", Meeting::Origin{"teams", std::nullopt, std::nullopt},
         MeetingHost::ofApp(Kind::teams)},
        {"an unknown application", Meeting::Origin{"skype", std::nullopt, "com.skype"}, std::nullopt},
        {"a browser without a known kind", Meeting::Origin{std::nullopt, "Call", "com.google.chrome"},
         MeetingHost::ofBrowser("com.google.chrome")},
    };
    for (const Case& row : cases)
        EXPECT_EQ(firstHost(row.origin, isBrowser), row.host) << row.name;
}

} // namespace
} // namespace corvanel
