#include "Corvanel/Tests/App/EndToEndFixture.h"

#include <csignal>

namespace corvanel::test::e2e {
namespace MeetingSpeakersEndToEndTests {

// The folder of the one meeting of the library.
std::optional<std::filesystem::path> meetingFolder(const std::filesystem::path& library) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(library, error))
        if (std::filesystem::exists(entry.path() / "meeting.json"))
            return entry.path();
    return std::nullopt;
}

TEST_F(EndToEnd, ARecordingFollowsTheMeetingApplicationAndKeepsWhoItShowedSpeaking) {
    // The meeting window is our fixture program's Zoom window under Zoom's executable name, started before
    // the copy of pacat that records the microphone as Zoom does in a call: the first process of Zoom is
    // its window's. The user is "Person 1" there, and every tile begins muted.
    const std::filesystem::path apps = root.path() / "apps";
    std::filesystem::create_directories(apps);
    std::filesystem::copy_file(CORVANEL_ACCESSIBILITY_FIXTURE, apps / "zoom");
    std::vector<std::string> fixtureEnvironment = desktop();
    fixtureEnvironment.push_back("QT_QPA_PLATFORM=xcb");
    fixtureEnvironment.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
    const pid_t window = spawnLogged({(apps / "zoom").string(), "--tiles", "3", "--zoom"}, fixtureEnvironment,
                                     root.path() / "fixture.log");
    ASSERT_TRUE(waitFor(patience, [&] { return accessibleNames().find("Zoom Meeting") != std::string::npos; }))
        << accessibleNames();
    const std::filesystem::path recorder = root.path() / "zoom";
    std::filesystem::copy_file("/usr/bin/pacat", recorder);
    pulse.spawnPlayer({recorder.string(), "--record", "--server=" + pulse.address(), "--device=virtualmic",
                       "--format=float32le", "--rate=48000", "--channels=1", "--raw",
                       (root.path() / "zoom-heard.raw").string()});

    const std::filesystem::path defaults = root.path() / "config" / "Corvanel" / "defaults.json";
    std::filesystem::create_directories(defaults.parent_path());
    std::filesystem::permissions(defaults.parent_path(), std::filesystem::perms::owner_all);
    std::ofstream(defaults) << R"({"speechModelHub": "http://127.0.0.1:9", "speakerIdentification": "meetingApp"})";
    std::filesystem::permissions(defaults, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(MeetingStore(library()).learnYourName("Person 1"));
    // The final pass runs on the tiny models, with a segmentation network that hears speech, over what
    // the far side says while Person 2 alone is unmuted.
    const std::filesystem::path fixtures = root.path() / "fixtures";
    ASSERT_NO_FATAL_FAILURE(placeTinyModels(fixtures, root.path() / "data",
                                            {.speech = "qwen_tiny_writer", .segmentationHearsSpeech = true}));
    const std::filesystem::path spoken = root.path() / "spoken.wav";
    const std::string speak = "espeak-ng -v en -s 150 -w '" + spoken.string() +
                              "' 'The budget for the second quarter is ready and the numbers look better than we "
                              "planned' > /dev/null 2>&1";
    ASSERT_EQ(std::system(speak.c_str()), 0) << "espeak-ng is missing: run scripts/bootstrap";

    std::optional<Geometry> icon;
    ASSERT_TRUE(launchAndStartRecording(icon));
    const auto logged = [&](const std::string& line) { return debugLog().find(line) != std::string::npos; };
    ASSERT_TRUE(waitFor(patience, [&] { return logged("speakers: following zoom"); })) << applicationLog();
    ASSERT_TRUE(waitFor(patience, [&] { return logged("speakers: zoom shows you muted"); })) << applicationLog();

    // After a muted while the user unmutes; then Person 2 alone is unmuted, so it is Person 2 who speaks,
    // and is heard on the far side, until Person 3 unmutes too.
    std::this_thread::sleep_for(5s);
    ::kill(window, SIGUSR2);
    ASSERT_TRUE(waitFor(patience, [&] { return logged("speakers: zoom shows you unmuted"); })) << applicationLog();
    ::kill(window, SIGUSR2);
    std::this_thread::sleep_for(1500ms);
    pulse.playFile("speakers", spoken);
    std::this_thread::sleep_for(8s);
    ::kill(window, SIGUSR2);
    std::this_thread::sleep_for(2s);

    // Stopped from the panel as a user does; where the panel opened the recording's page instead, its Stop.
    ASSERT_TRUE(openPanel(*icon)) << applicationLog();
    xdotool({"key", "space"});
    auto state = [&] { return onlyMeeting().value_or(nlohmann::json::object()).value("state", ""); };
    auto lastPress = Clock::now();
    ASSERT_TRUE(waitFor(patience, [&] {
        if (state() != "recording" && !state().empty())
            return true;
        if (Clock::now() - lastPress > 5s) {
            accessibleAction("push button", "Stop", "press");
            lastPress = Clock::now();
        }
        return false;
    })) << applicationLog();
    pulse.stopPlayers();

    const std::optional<std::filesystem::path> folder = meetingFolder(library());
    ASSERT_TRUE(folder);
    std::optional<nlohmann::json> activity;
    ASSERT_TRUE(waitFor(patience, [&] {
        std::ifstream file(*folder / "speaker-activity.json");
        if (!file)
            return false;
        activity = nlohmann::json::parse(file, nullptr, false);
        return !activity->is_discarded();
    })) << applicationLog();
    const std::string shown = activity->dump();
    EXPECT_EQ((*activity)["app"], "zoom") << shown;
    // Everyone is numbered in the order they were seen, the user marked as such.
    std::map<std::string, std::pair<std::string, bool>> names;
    for (const auto& participant : (*activity)["participants"])
        names[participant["id"].get<std::string>()] = {participant.value("name", ""), participant.value("isSelf", false)};
    EXPECT_EQ(names, (std::map<std::string, std::pair<std::string, bool>>{
                         {"p1", {"Person 1", true}}, {"p2", {"Person 2", false}}, {"p3", {"Person 3", false}}}))
        << shown;
    ASSERT_EQ((*activity)["speaking"].size(), 1u) << shown;
    const auto& said = (*activity)["speaking"][0];
    EXPECT_EQ(said["participant"], "p2") << shown;
    EXPECT_EQ(said.value("inferred", false), true) << shown;
    EXPECT_GT(said["end"].get<double>() - said["start"].get<double>(), 2.0) << shown;
    ASSERT_TRUE(activity->contains("selfMuted")) << shown;
    ASSERT_EQ((*activity)["selfMuted"].size(), 1u) << shown;
    // How much of the muted stretch lies on the recording's timeline depends on when the tracks began.
    EXPECT_LT((*activity)["selfMuted"][0]["start"].get<double>(), (*activity)["selfMuted"][0]["end"].get<double>())
        << shown;

    // The final pass names the far side's voice after the participant the application showed speaking.
    MeetingStore store(library());
    const std::optional<UUID> id = UUID::parse(onlyMeeting().value_or(nlohmann::json::object()).value("id", ""));
    ASSERT_TRUE(id);
    ASSERT_TRUE(waitFor(patience * 2, [&] { return store.meeting(*id).state == Meeting::State::enhanced; }))
        << applicationLog();
    const std::optional<TranscriptDocument> transcript = store.transcript(*id);
    ASSERT_TRUE(transcript);
    std::set<std::string> farNames;
    for (const Utterance& line : transcript->utterances)
        if (line.source == AudioSource::system && line.speaker)
            if (auto info = transcript->speakers.find(line.speaker->rawValue); info != transcript->speakers.end())
                farNames.insert(info->second.name);
    EXPECT_EQ(farNames, std::set<std::string>{"Person 2"}) << applicationLog();
    test::stopChild(window);
}

} // namespace MeetingSpeakersEndToEndTests
} // namespace corvanel::test::e2e
