#include "CorvanelKit/Detection/MeetingPromptPolicy.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvanel {
namespace MeetingPromptPolicyTests {

using Kind = MeetingAppDetector::Kind;
using Suggestion = MeetingPromptPolicy::Suggestion;
using Recording = MeetingPromptPolicy::Recording;
const MeetingHost zoom = MeetingHost::ofApp(Kind::zoom);
const MeetingHost teams = MeetingHost::ofApp(Kind::teams);
const MeetingHost chrome = MeetingHost::ofBrowser("google-chrome");

MeetingHostAudio audio(MeetingHost host, bool input, bool output = false, bool call = false) {
    return {std::move(host), input, output, call, std::nullopt, std::nullopt};
}

// Runs the prompter's evaluation (state, pause, update) at every quarter second from `from` to `to` and
// answers when the first suggestion came, checking on the way that every next-check time lies ahead.
struct Driver {
    MeetingPromptPolicy policy;
    Recording state = Recording::idle;
    bool paused = false;

    std::optional<double> evaluate(double now) {
        policy.setRecording(state, now);
        policy.setPaused(paused, now);
        const auto next = policy.update(now);
        if (next) {
            EXPECT_GT(*next, now);
        }
        return next;
    }
    std::optional<double> firstSuggestion(double from, double to) {
        for (double now = from; now <= to; now += 0.25) {
            evaluate(now);
            if (policy.suggestion)
                return now;
        }
        return std::nullopt;
    }
};

TEST(MeetingPromptPolicy, OffersAStartWhenAHostIsReady) {
    struct Row {
        const char* name;
        std::vector<MeetingHostAudio> list;
        std::optional<double> offeredAt;
    };
    const std::vector<Row> rows = {
        {"input alone waits 30 s", {audio(chrome, true)}, 30},
        {"input and output wait 2 s", {audio(chrome, true, true)}, 2},
        {"an application holding a call at once", {audio(zoom, true, false, true)}, 0},
        {"a call alone in an application is active", {audio(zoom, false, false, true)}, 0},
        {"a browser's call without input is not", {audio(chrome, false, true, true)}, std::nullopt},
        {"output alone is no call", {audio(zoom, false, true)}, std::nullopt},
    };
    for (const Row& row : rows) {
        Driver run;
        run.policy.observe(row.list, 0);
        EXPECT_EQ(run.firstSuggestion(0, 60), row.offeredAt) << row.name;
        if (row.offeredAt) {
            EXPECT_EQ(run.policy.suggestion, Suggestion::start(row.list[0].host)) << row.name;
        }
    }
}

TEST(MeetingPromptPolicy, TheHostThatBecameActiveLastIsOffered) {
    Driver run;
    run.policy.observe({audio(zoom, true)}, 0);
    run.policy.observe({audio(zoom, true), audio(teams, true)}, 1);
    EXPECT_EQ(run.firstSuggestion(31, 31), 31);
    EXPECT_EQ(run.policy.suggestion, Suggestion::start(teams));
    // Once answered, the settled Teams is not offered again; Zoom still is.
    run.policy.answer();
    run.evaluate(31);
    EXPECT_EQ(run.policy.suggestion, Suggestion::start(zoom));
}

TEST(MeetingPromptPolicy, AnOfferedHostComesBackAfreshOnlyAfterAGap) {
    for (const double gap : {10.0, 15.0}) {
        Driver run;
        run.policy.observe({audio(zoom, true, true)}, 0);
        ASSERT_EQ(run.firstSuggestion(0, 5), 2);
        run.policy.answer();
        run.policy.observe({}, 20);
        run.evaluate(20);
        run.policy.observe({audio(zoom, true, true)}, 20 + gap);
        const auto again = run.firstSuggestion(20 + gap, 20 + gap + 40);
        if (gap < 15)
            EXPECT_FALSE(again) << gap;
        else
            EXPECT_EQ(again, 20 + gap + 2) << gap;
    }
}

TEST(MeetingPromptPolicy, WithdrawsAStartOfferAfterItsHostStops) {
    struct Row {
        const char* name;
        MeetingHostAudio running;
        double withdrawnAt;
    };
    const std::vector<Row> rows = {
        {"input stopped", audio(chrome, true, true), 110},
        {"a held call ended", audio(zoom, true, false, true), 101},
    };
    for (const Row& row : rows) {
        Driver run;
        run.policy.observe({row.running}, 50);
        ASSERT_TRUE(run.firstSuggestion(50, 60)) << row.name;
        run.policy.observe({}, 100);
        EXPECT_EQ(run.evaluate(100), row.withdrawnAt) << row.name;
        run.evaluate(row.withdrawnAt - 0.25);
        EXPECT_TRUE(run.policy.suggestion) << row.name;
        run.evaluate(row.withdrawnAt);
        EXPECT_FALSE(run.policy.suggestion) << row.name;
    }
}

TEST(MeetingPromptPolicy, HostsJoinARecording) {
    Driver run;
    run.policy.observe({audio(chrome, true), audio(zoom, true, false, true)}, 96);
    run.state = Recording::recording;
    run.evaluate(100);
    EXPECT_TRUE(run.policy.hosts.at(zoom).hasJoined);
    EXPECT_FALSE(run.policy.hosts.at(chrome).hasJoined);
    EXPECT_EQ(run.evaluate(109.75), 110);
    EXPECT_FALSE(run.policy.hosts.at(chrome).hasJoined);
    run.evaluate(110);
    EXPECT_TRUE(run.policy.hosts.at(chrome).hasJoined);
}

TEST(MeetingPromptPolicy, OffersAStopWhenTheJoinedCallEnds) {
    struct Row {
        const char* name;
        MeetingHostAudio during;
        std::vector<MeetingHostAudio> after;
        double offeredAt;
    };
    const std::vector<Row> rows = {
        {"input and output stop", audio(chrome, true, true), {}, 205},
        {"output plays on", audio(chrome, true, true), {audio(chrome, false, true)}, 245},
        {"a held call ends", audio(zoom, true, false, true), {audio(zoom, false, true)}, 201},
    };
    for (const Row& row : rows) {
        Driver run;
        run.state = Recording::recording;
        run.evaluate(0);
        run.policy.observe({row.during}, 0);
        run.evaluate(20);
        // Voices go on to the end, so that no quiet offer comes first.
        run.policy.heard(250);
        run.policy.observe(row.after, 200);
        EXPECT_EQ(run.firstSuggestion(200, 300), row.offeredAt) << row.name;
        EXPECT_EQ(run.policy.suggestion, Suggestion::stop(row.during.host)) << row.name;

        // After the answer neither that host nor the silence is offered until things change.
        run.policy.answer();
        EXPECT_FALSE(run.firstSuggestion(row.offeredAt, 400)) << row.name;
        run.policy.heard(400);
        EXPECT_EQ(run.firstSuggestion(400, 500), 460) << row.name;
        EXPECT_EQ(run.policy.suggestion, Suggestion::quiet()) << row.name;
    }
}

TEST(MeetingPromptPolicy, OffersToStopAQuietRecording) {
    Driver run;
    run.state = Recording::recording;
    EXPECT_EQ(run.evaluate(0), 60);
    run.policy.heard(59);
    EXPECT_EQ(run.evaluate(59), 119);
    EXPECT_EQ(run.firstSuggestion(60, 200), 119);
    EXPECT_EQ(run.policy.suggestion, Suggestion::quiet());
    run.policy.heard(120);
    run.evaluate(120);
    EXPECT_FALSE(run.policy.suggestion);

    // An active joined call keeps it from coming.
    Driver call;
    call.state = Recording::recording;
    call.policy.observe({audio(zoom, true, false, true)}, 0);
    EXPECT_FALSE(call.firstSuggestion(0, 200));
}

TEST(MeetingPromptPolicy, OffersToResumeWhenPeopleTalkAgainAfterASilence) {
    struct Row {
        const char* name;
        std::vector<std::pair<double, double>> voices;
        bool resumes;
    };
    const std::vector<Row> rows = {
        {"a long voice after the silence", {{10, 12}, {45, 48}}, true},
        {"a short one only arms it", {{10, 12}, {45, 46.5}}, false},
        {"a later long voice fires it", {{10, 12}, {45, 46.5}, {50, 53}}, true},
        {"no silence", {{10, 12}, {20, 25}}, false},
    };
    for (const Row& row : rows) {
        Driver run;
        run.state = Recording::recording;
        run.evaluate(0);
        run.policy.heard(5);
        run.paused = true;
        run.evaluate(5);
        for (const auto& [start, end] : row.voices)
            run.policy.heardWhilePaused(start, end);
        run.evaluate(60);
        EXPECT_EQ(run.policy.suggestion == Suggestion::resume(), row.resumes) << row.name;
        if (row.resumes) {
            run.paused = false;
            run.evaluate(61);
            EXPECT_FALSE(run.policy.suggestion) << row.name;
        }
    }
}

TEST(MeetingPromptPolicy, ForgetsHostsLongGoneAndTellsWhetherOneIsActive) {
    MeetingPromptPolicy policy;
    policy.observe({audio(chrome, true), audio(zoom, true)}, 0);
    policy.observe({audio(zoom, true)}, 100);
    EXPECT_TRUE(policy.isHostActive(chrome, 114.9));
    EXPECT_EQ(policy.activityDeadline(chrome, 110), 115);
    EXPECT_FALSE(policy.isHostActive(chrome, 115));
    EXPECT_FALSE(policy.activityDeadline(chrome, 115));
    EXPECT_FALSE(policy.activityDeadline(zoom, 110)) << "active hosts have no deadline";
    policy.observe({audio(zoom, true)}, 3700);
    EXPECT_TRUE(policy.hosts.contains(chrome));
    policy.observe({audio(zoom, true)}, 3700.5);
    EXPECT_FALSE(policy.hosts.contains(chrome));
    EXPECT_FALSE(policy.isHostActive(chrome, 3700.5));
}

TEST(MeetingPromptPolicy, SettingsSilenceTheirOffers) {
    Driver start;
    start.policy.offersStart = false;
    start.policy.observe({audio(zoom, true, false, true)}, 0);
    EXPECT_FALSE(start.firstSuggestion(0, 40));

    Driver quiet;
    quiet.policy.offersStop = false;
    quiet.state = Recording::recording;
    EXPECT_FALSE(quiet.firstSuggestion(0, 100));
}

} // namespace MeetingPromptPolicyTests
} // namespace corvanel
