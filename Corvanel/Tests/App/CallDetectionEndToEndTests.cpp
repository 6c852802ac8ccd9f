#include "Corvanel/Tests/App/EndToEndFixture.h"

namespace corvanel::test::e2e {
namespace CallDetectionEndToEndTests {

TEST_F(EndToEnd, AMeetingApplicationRecordingTheMicrophoneNamesTheRecordedMeeting) {
    // A copy of pacat under Zoom's executable name records from the microphone, as Zoom does in a call.
    const std::filesystem::path zoom = root.path() / "zoom";
    std::filesystem::copy_file("/usr/bin/pacat", zoom);
    pulse.spawnPlayer({zoom.string(), "--record", "--server=" + pulse.address(), "--device=virtualmic",
                       "--format=float32le", "--rate=48000", "--channels=1", "--raw",
                       (root.path() / "zoom-heard.raw").string()});

    std::optional<Geometry> icon;
    ASSERT_TRUE(launchAndStartRecording(icon));

    std::optional<nlohmann::json> meeting;
    ASSERT_TRUE(waitFor(patience, [&] {
        meeting = onlyMeeting();
        return meeting && meeting->contains("origin") && (*meeting)["origin"].value("app", "") == "zoom";
    })) << (meeting ? meeting->dump() : "no meeting") << "\n" << applicationLog();
    EXPECT_EQ((*meeting)["origin"].value("bundleID", ""), "zoom");
    EXPECT_TRUE(waitFor(patience, [&] {
        return applicationLog().find("capture: named meeting after zoom") != std::string::npos;
    })) << applicationLog();
    pulse.stopPlayers();
}

} // namespace CallDetectionEndToEndTests
} // namespace corvanel::test::e2e
