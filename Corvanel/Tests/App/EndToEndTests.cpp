#include "Corvanel/Tests/App/EndToEndFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corvanel {
namespace {

using namespace test::e2e;
using namespace std::chrono_literals;

TEST_F(EndToEnd, ARecordingStartedFromThePanelIsListedThereAndKeptInTheLibrary) {
    std::optional<Geometry> icon;
    ASSERT_TRUE(launchAndStartRecording(icon));

    pulse.play("speakers", 440, 0.5, 2, 5);
    std::this_thread::sleep_for(5s);

    // The panel hid when the consent took the keyboard; it opens again with the control focused. During a
    // recording the control brings up the live recording in the library window, whose Stop button stops it.
    ASSERT_TRUE(stopRecordingFromPanel(*icon)) << applicationLog();
    const std::optional<nlohmann::json> meeting = onlyMeeting();
    ASSERT_TRUE(meeting);
    pulse.stopPlayers();
    ASSERT_TRUE(openPanel(*icon)) << applicationLog();
    const std::string title = meeting->value("title", "");
    ASSERT_FALSE(title.empty());

    // The panel's recent rows name the meeting to assistive technologies.
    std::string names;
    EXPECT_TRUE(waitFor(patience, [&] { return (names = accessibleNames()).find(title) != std::string::npos; }))
        << "no accessible object named after \"" << title << "\" in:\n"
        << names;
    if (auto shown = panel())
        screenshot(shown->second, "app-panel-after-recording");

    // The library holds the meeting and its system track holds the tone.
    const std::optional<UUID> id = UUID::parse(meeting->value("id", ""));
    ASSERT_TRUE(id);
    MeetingStore store(library());
    const Meeting saved = store.meeting(*id);
    EXPECT_GT(saved.duration, 3.0);
    // The stop's compaction may replace the segments with one file between their listing and their reading: a
    // read that misses its file lists the track again.
    std::vector<float> samples;
    ASSERT_TRUE(waitFor(patience, [&] {
        try {
            const std::vector<std::filesystem::path> segments = store.segmentURLs(saved, AudioSource::system);
            if (segments.empty())
                return false;
            samples = TrackReader(segments, 16000).readAll();
            return true;
        } catch (const TrackReader::ReadError&) {
            return false;
        }
    })) << applicationLog();
    double loudest = 0;
    for (std::size_t at = 0; at + 1600 <= samples.size(); at += 1600) {
        double sum = 0;
        for (std::size_t i = at; i < at + 1600; ++i)
            sum += double(samples[i]) * samples[i];
        loudest = std::max(loudest, std::sqrt(sum / 1600));
    }
    EXPECT_GT(loudest, 0.1);

    // The recording and the indexing run that took it in left nothing another user could read, though the
    // application was started with no umask.
    EXPECT_TRUE(waitFor(patience, [&] { return std::filesystem::exists(library() / ".search" / "index.sqlite"); }));

    // Idle, the application ends at once when the desktop asks, and says why.
    EXPECT_EQ(stopApplication(), 0);
    EXPECT_NE(applicationLog().find("app: quitting — by the signal SIGTERM"), std::string::npos) << applicationLog();
    const std::vector<std::string> wide = widerThanPrivate();
    EXPECT_TRUE(wide.empty()) << [&] {
        std::string list;
        for (const std::string& line : wide)
            list += line + "\n";
        return list;
    }();
}


// The sound server goes away for some seconds and comes back while a recording runs: the panel says
// Corvanel is reconnecting while it is away and no longer once it is back, the recording goes on, and the
// meeting keeps the stretch it could not record, which its page tells.
TEST_F(EndToEnd, ASoundServerRestartDuringARecordingIsToldAndItsGapKept) {
    std::optional<Geometry> icon;
    const std::optional<UUID> id = launchAndStartRecording(icon);
    ASSERT_TRUE(id);
    ASSERT_TRUE(waitFor(patience, [&] { return debugLog().find("engine: system first chunk") != std::string::npos; }))
        << applicationLog();

    // Watched from before the loss on: the note shows only while the server is away, which stays shorter than
    // the longest gap the tracks keep as silence (10 s).
    const std::string reconnecting = "Reconnecting to the sound server…";
    ASSERT_TRUE(openPanel(*icon)) << applicationLog();
    const pid_t watcher = spawnLogged({"/usr/bin/python3", (root.path() / "shownwatch.py").string(),
                                       (root.path() / "watched").string(), reconnecting},
                                      desktop(), root.path() / "notes.txt");
    const auto notes = [&](const std::string& line) {
        std::ifstream file(root.path() / "notes.txt");
        std::string text((std::istreambuf_iterator<char>(file)), {});
        return text.find(line) != std::string::npos;
    };
    const auto noted = [&] { return notes(reconnecting); };
    // The server goes only once the watcher looks: the note shows for a few seconds at most.
    ASSERT_TRUE(waitFor(patience, [&] { return notes("watching"); })) << applicationLog();
    pulse.stop(SIGKILL);
    ASSERT_TRUE(waitFor(patience, [&] { return debugLog().find("capture: lost the sound server") != std::string::npos; }))
        << applicationLog();
    // Back within some 3 to 6 s of the loss, whether the note was seen by then or not, so that a loaded machine
    // still brings the server back inside the 10 s. In a full parallel run of every suite the note once went
    // unseen for 4 s, the watcher's walks of the accessibility tree being that slow.
    const auto lost = Clock::now();
    waitFor(6s, noted);
    if (noted())
        if (auto shownPanel = panel())
            screenshot(shownPanel->second, "app-panel-reconnecting");
    std::this_thread::sleep_for(std::max<Clock::duration>(0s, 3s - (Clock::now() - lost)));
    pulse.start();
    std::ofstream(root.path() / "watched");
    test::stopChild(watcher);
    EXPECT_TRUE(noted()) << "the panel never said it was reconnecting\n" << applicationLog();
    ASSERT_TRUE(openPanel(*icon)) << applicationLog();
    std::string shown;
    EXPECT_TRUE(waitFor(patience, [&] {
        shown = shownNames();
        return shown.find(reconnecting) == std::string::npos &&
               shown.find("Recording your mic and computer audio") != std::string::npos;
    })) << shown << applicationLog();
    EXPECT_EQ(onlyMeeting().value_or(nlohmann::json::object()).value("state", ""), "recording") << applicationLog();
    // Both tracks take sound again before the stop.
    pulse.play("speakers", 440, 0.5, 2, 3);
    std::this_thread::sleep_for(3s);

    ASSERT_TRUE(stopRecordingFromPanel(*icon)) << applicationLog();
    pulse.stopPlayers();

    // The gap is in the meeting, at least as long as the server was away, and its page says so.
    const Meeting saved = MeetingStore(library()).meeting(*id);
    ASSERT_TRUE(saved.warnings) << applicationLog();
    ASSERT_EQ(saved.warnings->size(), 1u);
    EXPECT_EQ(saved.warnings->front().kind, Meeting::Warning::notRecorded);
    EXPECT_GE(saved.warnings->front().duration, 3.0);
    EXPECT_NE(debugLog().find("tap: the sound server restarted"), std::string::npos) << applicationLog();
    ASSERT_TRUE(openPanel(*icon)) << applicationLog();
    std::string pressed;
    ASSERT_TRUE(waitFor(patience, [&] {
        return (pressed = accessibleAction("push button", saved.title, "press")) == "done\n";
    })) << pressed << accessibleNames();
    EXPECT_TRUE(waitFor(patience, [&] {
        shown = shownNames();
        return shown.find(" s were not recorded while Corvanel reconnected to the sound server.") != std::string::npos;
    })) << shown << applicationLog();
    if (auto page = windowSized(1080, 720))
        screenshot(page->second, "app-meeting-page-not-recorded");
}

TEST_F(EndToEnd, ARecordedCallBecomesATranscriptThatTheCommandLineShows) {
    if (::access("/usr/bin/espeak-ng", X_OK) != 0)
        GTEST_SKIP() << "espeak-ng is not installed (scripts/bootstrap installs it)";
    // No model setting is written: the defaults name the folders the models lie in.
    refusesModelDownloads = false;
    ASSERT_NO_FATAL_FAILURE(placeTinyModels(root.path() / "fixtures", root.path() / "data"));
    const std::filesystem::path far = root.path() / "far.wav", near = root.path() / "near.wav";
    ASSERT_EQ(std::system(("/usr/bin/espeak-ng -v en-us -s 150 -w '" + far.string() +
                           "' 'The budget for the third quarter is ready. We spent less on travel than we planned, and "
                           "the new office opens in May.'").c_str()),
              0);
    ASSERT_EQ(std::system(("/usr/bin/espeak-ng -v en-gb -s 150 -w '" + near.string() +
                           "' 'Thanks, that sounds good. Can you send me the numbers for the office before Friday?'")
                              .c_str()),
              0);
    std::optional<Geometry> icon;
    const std::optional<UUID> id = launchAndStartRecording(icon);
    ASSERT_TRUE(id);
    std::ofstream(library() / ".command-line-access");

    pulse.playFile("speakers", far);
    std::this_thread::sleep_for(3s);
    pulse.playFile("micfeed", near);
    std::this_thread::sleep_for(14s);

    // The stages of the pass are watched from before the stop on: with tiny models they pass quickly.
    const std::vector<std::string> stages = {"Reading your recording", "Loading the speech model",
                                             "Transcribing the meeting", "Transcribing your voice",
                                             "Telling voices apart", "Preparing playback"};
    std::vector<std::string> watch = {"/usr/bin/python3", (root.path() / "watch.py").string(),
                                      (root.path() / "watched").string()};
    watch.insert(watch.end(), stages.begin(), stages.end());
    std::vector<std::string> watchEnvironment = desktop();
    const pid_t watcher = spawnLogged(watch, watchEnvironment, root.path() / "stages.txt");
    const auto stagesSeen = [&] {
        std::ifstream file(root.path() / "stages.txt");
        std::set<std::string> seen;
        for (std::string line; std::getline(file, line);)
            if (std::find(stages.begin(), stages.end(), line) != stages.end())
                seen.insert(line);
        return seen;
    };

    // Stopped from the panel as a user does; the library window's Stop button stops it when the control opened
    // it there.
    ASSERT_TRUE(stopRecordingFromPanel(*icon)) << applicationLog();
    auto state = [&] { return onlyMeeting().value_or(nlohmann::json::object()).value("state", ""); };
    pulse.stopPlayers();

    // The panel's processing row goes through the pass's stages until the transcript is there. The live
    // captions kept a draft of what they heard; where the tiny models' random weights recognise nothing, the
    // pass says so and keeps that draft as the transcript, rather than replacing it with nothing.
    const std::string keptDraft = "final pass: " + id->uuidString().substr(0, 8) +
                                  " failed — Corvanel recognized no speech this time, so it kept the transcript it had.";
    ASSERT_TRUE(openPanel(*icon)) << applicationLog();
    bool shot = false;
    const bool finished = waitFor(std::chrono::duration_cast<std::chrono::milliseconds>(patience) * 3, [&] {
        if (!shot && !stagesSeen().empty())
            if (auto shown = panel()) {
                screenshot(shown->second, "app-panel-processing");
                shot = true;
            }
        return state() == "enhanced" || (state() == "transcribed" && debugLog().find(keptDraft) != std::string::npos);
    });
    std::ofstream(root.path() / "watched");
    test::stopChild(watcher);
    ASSERT_TRUE(finished) << applicationLog();
    // The call is one meeting: no press of the stop began a second recording.
    EXPECT_EQ(meetingCount(), 1u) << applicationLog();
    EXPECT_FALSE(stagesSeen().empty()) << "no stage of the pass was shown: " << [&] {
        std::ifstream file(root.path() / "stages.txt");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }() << applicationLog();
    const std::string log = debugLog();
    const bool enhanced = state() == "enhanced";
    EXPECT_NE(log.find("final pass: " + id->uuidString().substr(0, 8)), std::string::npos) << log;
    if (enhanced) {
        EXPECT_EQ(log.find(" failed — "), std::string::npos) << log;
    }

    // The saved transcript is what the command line prints.
    MeetingStore store(library());
    const std::optional<TranscriptDocument> transcript = store.transcript(*id);
    ASSERT_TRUE(transcript) << applicationLog();
    const Meeting saved = store.meeting(*id);
    if (enhanced) {
        EXPECT_EQ(saved.playbackGeneration, transcript->generation);
        EXPECT_TRUE(store.keepsPlayback(saved) || std::filesystem::exists(store.playbackURL(saved)));
    } else {
        // The draft the live captions kept holds words of the speech.
        EXPECT_FALSE(transcript->utterances.empty()) << applicationLog();
    }
    const std::string shown = commandLine({"show", id->uuidString()});
    EXPECT_NE(shown.find(saved.title), std::string::npos) << shown;
    for (const Utterance& line : transcript->utterances) {
        if (line.isFinal && !line.text.empty()) {
            EXPECT_NE(shown.find(line.text), std::string::npos) << line.text << "\n" << shown;
        }
    }
    if (auto panelShown = panel())
        screenshot(panelShown->second, "app-panel-transcribed");
}

// A fresh install with the speech models but no network: the pass cannot download the segmentation model, so
// the transcript comes without voices told apart. The panel and the library window's alert say so in our
// words, naming the model and what still works; the address tried and the transfer's own text are the log's.
TEST_F(EndToEnd, APassWithoutTheSpeakerModelAndANetworkSaysSoInOurWords) {
    if (::access("/usr/bin/espeak-ng", X_OK) != 0)
        GTEST_SKIP() << "espeak-ng is not installed (scripts/bootstrap installs it)";
    ASSERT_NO_FATAL_FAILURE(placeTinyModels(root.path() / "fixtures", root.path() / "data",
                                            {.speech = "qwen_tiny_writer"}));
    std::filesystem::remove_all(root.path() / "data" / "Corvanel" / "Models" / "pyannote-segmentation");
    const std::filesystem::path far = root.path() / "far.wav";
    ASSERT_EQ(std::system(("/usr/bin/espeak-ng -v en-us -s 150 -w '" + far.string() +
                           "' 'The budget for the third quarter is ready. We spent less on travel than we planned.'")
                              .c_str()),
              0);
    std::optional<Geometry> icon;
    const std::optional<UUID> id = launchAndStartRecording(icon);
    ASSERT_TRUE(id);
    pulse.playFile("speakers", far);
    std::this_thread::sleep_for(10s);
    ASSERT_TRUE(stopRecordingFromPanel(*icon)) << applicationLog();
    pulse.stopPlayers();
    ASSERT_TRUE(waitFor(std::chrono::duration_cast<std::chrono::milliseconds>(patience) * 3, [&] {
        return onlyMeeting().value_or(nlohmann::json::object()).value("state", "") == "enhanced";
    })) << applicationLog();

    const std::string notice = "The transcript is ready, but speaker identification failed. Remote speech is "
                               "labeled Others. Corvanel couldn't download its speaker model, so voices aren't "
                               "told apart yet. It tries again with the next recording.";
    const auto holdsNoAddress = [](const std::string& names) {
        for (const char* foreign : {"127.0.0.1", "http:", "Could not resolve", "Couldn't connect", ".onnx"})
            EXPECT_EQ(names.find(foreign), std::string::npos) << foreign << " in:\n" << names;
    };
    ASSERT_TRUE(openPanel(*icon)) << applicationLog();
    std::string names;
    EXPECT_TRUE(waitFor(patience, [&] { return (names = accessibleNames()).find(notice) != std::string::npos; }))
        << names << applicationLog();
    holdsNoAddress(names);

    // The library window holds the same sentence in its alert.
    const Meeting saved = MeetingStore(library()).meeting(*id);
    std::string pressed;
    ASSERT_TRUE(waitFor(patience, [&] {
        return (pressed = accessibleAction("push button", saved.title, "press")) == "done\n";
    })) << pressed << accessibleNames();
    EXPECT_TRUE(waitFor(patience, [&] {
        names = shownNames();
        const std::size_t dialog = names.find("dialog\tCorvanel Needs Attention");
        return dialog != std::string::npos && names.find(notice, dialog) != std::string::npos;
    })) << names << applicationLog();
    holdsNoAddress(names);
    holdsNoAddress(accessibleNames());
}

TEST_F(EndToEnd, AFullDiskStopsTheRecordingSaysWhyAndKeepsEveryWrittenSegment) {
    // The library on a file system of its own, small enough to fill within seconds of recording.
    std::filesystem::create_directories(library());
    if (::mount("tmpfs", library().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1536k,mode=0700") != 0)
        GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(errno);
    mountedLibrary = library();
    std::optional<Geometry> icon;
    const std::optional<UUID> id = launchAndStartRecording(icon);
    ASSERT_TRUE(id);
    pulse.play("speakers", 440, 0.5, 2, 60);

    // The recording stops by itself; the panel's error row says the library's disk is full, and names no file.
    const std::string diskFull = "the disk that holds your library is full";
    ASSERT_TRUE(openPanel(*icon)) << applicationLog();
    std::string names;
    ASSERT_TRUE(waitFor(patience, [&] { return (names = accessibleNames()).find(diskFull) != std::string::npos; }))
        << names << applicationLog();
    EXPECT_EQ(names.find(".tmp"), std::string::npos) << names;
    EXPECT_EQ(names.find(library().string()), std::string::npos) << names;
    pulse.stopPlayers();
    if (auto shown = panel())
        screenshot(shown->second, "app-panel-full-disk");
    // The stop road's save of the length and state failed on the full disk, and the log says so.
    ASSERT_TRUE(waitFor(patience, [&] {
        const std::string log = debugLog();
        return log.find("couldn't save the meeting because " + diskFull) != std::string::npos ||
               onlyMeeting().value_or(nlohmann::json::object()).value("state", "") == "needsTranscription";
    })) << applicationLog();

    // Every segment written decodes to its end, and meeting.json is whole.
    const std::optional<nlohmann::json> stopped = onlyMeeting();
    ASSERT_TRUE(stopped) << "meeting.json does not parse";
    const double recorded = recordedSeconds(*id);
    EXPECT_GT(recorded, 1.0);

    // With space again the meeting is saved and the notice goes.
    ASSERT_EQ(::mount("tmpfs", library().c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, "size=64m,mode=0700"), 0)
        << std::strerror(errno);
    EXPECT_TRUE(waitFor(patience, [&] {
        return onlyMeeting().value_or(nlohmann::json::object()).value("state", "") != "recording" &&
               (names = accessibleNames()).find(diskFull) == std::string::npos;
    })) << names << applicationLog();

    // Started anew, the meeting holds the length of its audio.
    stopApplication();
    startApplication();
    std::optional<nlohmann::json> settled;
    ASSERT_TRUE(waitFor(patience, [&] {
        settled = onlyMeeting();
        return settled && settled->value("state", "") != "recording" && settled->value("duration", 0.0) > 0;
    })) << applicationLog();
    EXPECT_NEAR(settled->value("duration", 0.0), recorded, 1.0);
    // Waiting for its pass, or past it: without the speech model the pass makes the playback alone. Where the
    // live captions heard words in the tone, the stop kept them as the meeting's transcript ("transcribed").
    const std::string settledState = settled->value("state", "");
    EXPECT_TRUE(settledState == "needsTranscription" || settledState == "transcribed" || settledState == "enhanced")
        << settledState;
}

TEST_F(EndToEnd, ARecordingCutShortByAKillIsSettledAtTheNextLaunch) {
    std::optional<Geometry> icon;
    const std::optional<UUID> id = launchAndStartRecording(icon);
    ASSERT_TRUE(id);
    pulse.play("speakers", 440, 0.5, 2, 20);
    std::this_thread::sleep_for(6s);
    killApplication();
    pulse.stopPlayers();
    ASSERT_EQ(onlyMeeting().value_or(nlohmann::json::object()).value("state", ""), "recording");
    const double recorded = recordedSeconds(*id);
    ASSERT_GT(recorded, 3.0);

    // Relaunched, the application settles it once; the command line then lists it with its length.
    std::ofstream(library() / ".command-line-access");
    startApplication();
    ASSERT_TRUE(waitFor(patience, [&] { return debugLog().find("was cut short while recording") != std::string::npos; }))
        << applicationLog();
    const std::optional<nlohmann::json> settled = onlyMeeting();
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->value("state", ""), "needsTranscription");
    const nlohmann::json listed = nlohmann::json::parse(commandLine({"list", "--json"}), nullptr, false);
    ASSERT_FALSE(listed.is_discarded());
    std::optional<nlohmann::json> row;
    const nlohmann::json& rows = listed.is_array() ? listed : listed.value("meetings", nlohmann::json::array());
    for (const nlohmann::json& each : rows)
        if (each.value("id", "") == id->uuidString())
            row = each;
    ASSERT_TRUE(row) << listed.dump();
    EXPECT_NEAR(row->value("durationSeconds", 0.0), recorded, 1.0) << row->dump();
    EXPECT_EQ(row->value("state", ""), "noTranscriptYet");
}

TEST_F(EndToEndWithoutTray, TheLibraryWindowOpensThePanelWhenNoTrayShowsTheIcon) {
    startApplication();
    std::optional<std::pair<std::string, Geometry>> library;
    ASSERT_TRUE(waitFor(patience, [&] {
        for (const auto& window : windows(true))
            if (window.second.width == 1080)
                library = window;
        return library.has_value();
    })) << applicationLog();
    ASSERT_TRUE(waitFor(patience, [&] { return debugLog().find("app: no system tray on this desktop") != std::string::npos; }))
        << applicationLog();

    // The window offers the panel from its toolbar; a click on the button opens it.
    const std::optional<Geometry> shownButton = buttonNamed("Show Panel");
    ASSERT_TRUE(shownButton) << accessibleNames();
    const Geometry button = *shownButton;
    std::this_thread::sleep_for(500ms);
    screenshot(library->second, "app-library-without-tray");
    xdotool({"mousemove", std::to_string(button.x + button.width / 2), std::to_string(button.y + button.height / 2),
             "click", "1"});
    std::optional<std::pair<std::string, Geometry>> shown;
    ASSERT_TRUE(waitFor(patience, [&] { return (shown = panel()).has_value(); })) << applicationLog();
    EXPECT_NEAR(shown->second.y, button.y + button.height, 40);
    // Logged once, however often the tray is looked for.
    std::this_thread::sleep_for(6s);
    const std::string log = debugLog();
    EXPECT_EQ(log.find("app: no system tray"), log.rfind("app: no system tray"));
}

TEST_F(EndToEnd, ThePanelsRecentRowsShowTheIconsOfTheirMeetingApplications) {
    // Two meeting applications installed for this user, each with an icon of one pure colour, and a meeting
    // held in each.
    const std::filesystem::path applications = root.path() / "data" / "applications";
    std::filesystem::create_directories(applications);
    const std::map<std::string, std::pair<std::string, std::string>> installed{
        {"us.zoom.Zoom", {"Zoom", "0xFF00FF"}}, {"com.discordapp.Discord", {"Discord", "0x00FFFF"}}};
    for (const auto& [id, entry] : installed) {
        const std::filesystem::path picture = root.path() / (id + ".png");
        run({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=" + entry.second + ":s=64x64",
             "-frames:v", "1", picture.string()});
        ASSERT_TRUE(std::filesystem::exists(picture));
        std::ofstream(applications / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << entry.first << "\nIcon=" << picture.string() << "\n";
    }
    {
        MeetingStore store(library());
        int minutesAgo = 90;
        for (const auto& [title, app] : std::vector<std::pair<std::string, std::string>>{{"Design review", "zoom"},
                                                                                        {"Game night", "discord"}}) {
            Meeting meeting;
            meeting.id = UUID::random();
            meeting.title = title;
            meeting.createdAt = Date::fromTimeIntervalSince1970(
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
                60.0 * minutesAgo);
            minutesAgo -= 30;
            meeting.duration = 1200;
            meeting.localeIdentifier = "en_US";
            meeting.state = Meeting::State::transcribed;
            meeting.origin = Meeting::Origin{app, std::nullopt, std::nullopt};
            store.create(meeting);
        }
    }
    startApplication();
    std::optional<Geometry> icon;
    ASSERT_TRUE(waitFor(patience, [&] { return (icon = trayIcon()).has_value(); })) << applicationLog();
    std::optional<std::pair<std::string, Geometry>> shown = openPanel(*icon);
    ASSERT_TRUE(shown) << applicationLog();
    std::string names;
    ASSERT_TRUE(waitFor(patience, [&] {
        names = accessibleNames();
        return names.find("Design review") != std::string::npos && names.find("Game night") != std::string::npos;
    })) << names;

    // Each row draws its application's own icon, read from the desktop entry, rather than the initial-letter
    // tile: both colours are on screen. The icons are found by a scan in the background, so the panel may
    // draw the tiles first.
    const std::filesystem::path shot = std::filesystem::path(CORVANEL_SCREENSHOTS) / "app-panel-recent-icons.png";
    std::map<std::string, int> seen;
    const auto pixelsOf = [&](unsigned red, unsigned green, unsigned blue) {
        const std::string raw = run({"/usr/bin/ffmpeg", "-loglevel", "error", "-i", shot.string(), "-f", "rawvideo",
                                     "-pix_fmt", "rgb24", "-"});
        int count = 0;
        for (std::size_t at = 0; at + 2 < raw.size(); at += 3)
            if (std::abs(int(static_cast<unsigned char>(raw[at])) - int(red)) < 24 &&
                std::abs(int(static_cast<unsigned char>(raw[at + 1])) - int(green)) < 24 &&
                std::abs(int(static_cast<unsigned char>(raw[at + 2])) - int(blue)) < 24)
                ++count;
        return count;
    };
    EXPECT_TRUE(waitFor(patience, [&] {
        if (!(shown = panel()))
            shown = openPanel(*icon);
        if (!shown)
            return false;
        screenshot(shown->second, "app-panel-recent-icons");
        seen["Zoom"] = pixelsOf(255, 0, 255);
        seen["Discord"] = pixelsOf(0, 255, 255);
        return seen["Zoom"] > 40 && seen["Discord"] > 40;
    })) << "Zoom pixels " << seen["Zoom"] << ", Discord pixels " << seen["Discord"] << "\n" << applicationLog();
}

TEST_F(EndToEnd, TheDeveloperPaneSwitchesTheCommandLineOnAndAddsTheCommand) {
    // A library with one meeting, and a command folder of the test's own that is not on PATH.
    const std::filesystem::path bin = root.path() / "bin";
    {
        MeetingStore store(library());
        Meeting meeting;
        meeting.id = *UUID::parse("1A2B3C4D-0000-4000-8000-00000000000A");
        meeting.title = "Budget review";
        meeting.createdAt = Date::fromTimeIntervalSince1970(1'790'000'000);
        meeting.duration = 1830;
        meeting.localeIdentifier = "en_US";
        meeting.state = Meeting::State::transcribed;
        store.create(meeting);
    }
    extraEnvironment.push_back("XDG_BIN_HOME=" + bin.string());
    startApplication();

    // Settings from the library window's menu, then the Developer tab and its toggle, as assistive
    // technologies press them.
    const auto settings = settingsAtTab("Developer");
    ASSERT_TRUE(settings);
    std::string pressed;
    ASSERT_TRUE(waitFor(patience, [&] {
        return (pressed = accessibleAction("check box", "Command-line access", "toggle")) == "done\n";
    })) << pressed << accessibleNames();

    // Access is on, and the command is added at once to the test's command folder, pointing at this copy.
    EXPECT_TRUE(waitFor(patience, [&] { return std::filesystem::is_symlink(bin / "corvanel"); })) << applicationLog();
    EXPECT_TRUE(std::filesystem::exists(library() / ".command-line-access"));
    EXPECT_EQ(std::filesystem::canonical(bin / "corvanel"), std::filesystem::canonical(CORVANEL_EXECUTABLE));
    // The pane shows it installed and the cheats call it by its full path, since the folder is off PATH.
    std::string names;
    EXPECT_TRUE(waitFor(patience, [&] { return (names = accessibleNames()).find("Installed") != std::string::npos; }))
        << names;
    std::this_thread::sleep_for(500ms);
    screenshot(settings->second, "app-settings-developer");

    // Run through the link, the command answers from the test's library.
    const std::string listed = run({(bin / "corvanel").string(), "list"});
    EXPECT_NE(listed.find("Budget review"), std::string::npos) << listed;

    EXPECT_EQ(stopApplication(), 0);
    EXPECT_NE(applicationLog().find("command line: added " + (bin / "corvanel").string()), std::string::npos)
        << applicationLog();
}

// Three minutes of a conversation, each side in turn, captioned by the system recognizer on both tracks: it
// keeps up (no "could not keep up", no overrun) and every passage is captioned. Whether a recognizer keeps up
// is the machine's to say, so the case is run by hand (--gtest_also_run_disabled_tests), never in the suite.
TEST_F(EndToEnd, DISABLED_ThreeMinutesOfSpeechOnBothSidesAreAllCaptionedWithoutTheSpeechModel) {
    if (::access("/usr/bin/espeak-ng", X_OK) != 0 ||
        !std::filesystem::exists("/usr/share/pocketsphinx/model/en-us/en-us/mdef"))
        GTEST_SKIP() << "espeak-ng or the en-US recognizer model is not installed (scripts/bootstrap installs them)";
    // Twelve passages of some 20 s, far and near in turn.
    const std::vector<std::string> topics = {"weather", "morning", "number", "family", "water",  "money",
                                             "music",   "people",  "window", "garden", "doctor", "evening"};
    std::vector<std::filesystem::path> passages;
    for (const std::string& topic : topics) {
        std::string text;
        for (int i = 0; i < 3; ++i)
            text += "We talk about the " + topic + " today. The " + topic + " is good and we like the " + topic +
                    " very much. ";
        passages.push_back(root.path() / (topic + ".wav"));
        run({"/usr/bin/espeak-ng", "-v", "en-us", "-s", "140", "-w", passages.back().string(), text});
        ASSERT_TRUE(std::filesystem::exists(passages.back()));
    }
    std::filesystem::create_directories(library());
    std::ofstream(library() / ".command-line-access");

    std::optional<Geometry> icon;
    const std::optional<UUID> id = launchAndStartRecording(icon);
    ASSERT_TRUE(id);
    ASSERT_TRUE(waitFor(patience, [&] {
        const std::string log = debugLog();
        return log.find("live/sys: analyzer running") != std::string::npos &&
               log.find("live/mic: analyzer running") != std::string::npos;
    })) << applicationLog();
    const auto began = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < passages.size(); ++i) {
        pulse.playFile(i % 2 == 0 ? "speakers" : "micfeed", passages[i]);
        ASSERT_TRUE(waitFor(patience, [&] { return pulse.playersDone(); }));
        std::this_thread::sleep_for(1s);
    }
    const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The last line comes after the pause that ends it.
    std::this_thread::sleep_for(10s);

    ASSERT_TRUE(stopRecordingFromPanel(*icon)) << applicationLog();
    pulse.stopPlayers();

    const std::string logs = applicationLog() + debugLog();
    EXPECT_GT(played, 150.0);
    EXPECT_EQ(logs.find("could not keep up"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("overrun"), std::string::npos) << logs;
    // Every passage is captioned: the live lines make one turn of words for each, the sides in turn. (What
    // the recognizer makes of synthetic speech is not the point here; its word error is measured elsewhere.)
    std::string shown;
    std::vector<std::pair<std::string, std::size_t>> turns; // speaker, words
    EXPECT_TRUE(waitFor(patience, [&] {
        shown = commandLine({"show", id->uuidString()});
        turns.clear();
        std::istringstream lines(shown);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t close = line.find(":**");
            if (line.rfind("**[", 0) != 0 || close == std::string::npos || line.find("] ") == std::string::npos)
                continue;
            const std::size_t name = line.find("] ") + 2;
            const std::string speaker = line.substr(name, close - name);
            std::istringstream words(line.substr(close + 3));
            std::size_t count = 0;
            for (std::string word; words >> word;)
                ++count;
            if (turns.empty() || turns.back().first != speaker)
                turns.push_back({speaker, 0});
            turns.back().second += count;
        }
        if (turns.size() != passages.size())
            return false;
        for (std::size_t i = 0; i < turns.size(); ++i)
            if (turns[i].first != (i % 2 == 0 ? "Others" : "You") || turns[i].second < 20)
                return false;
        return true;
    })) << shown;
}

TEST_F(EndToEnd, SpeechInARecordingWithoutTheSpeechModelIsKeptFromTheSystemRecognizersCaptions) {
    if (::access("/usr/bin/espeak-ng", X_OK) != 0 ||
        !std::filesystem::exists("/usr/share/pocketsphinx/model/en-us/en-us/mdef"))
        GTEST_SKIP() << "espeak-ng or the en-US recognizer model is not installed (scripts/bootstrap installs them)";
    const std::string spoken = "The weather is good today. We will go home now. Good morning and good night.";
    const std::filesystem::path speech = root.path() / "speech.wav";
    run({"/usr/bin/espeak-ng", "-v", "en-us", "-s", "120", "-w", speech.string(), spoken});
    ASSERT_TRUE(std::filesystem::exists(speech));
    std::filesystem::create_directories(library());
    std::ofstream(library() / ".command-line-access");

    std::optional<Geometry> icon;
    const std::optional<UUID> id = launchAndStartRecording(icon);
    ASSERT_TRUE(id);
    // No speech model is on disk, so both tracks are captioned by the system recognizer.
    ASSERT_TRUE(waitFor(patience, [&] { return debugLog().find("live/sys: analyzer running") != std::string::npos; }))
        << applicationLog();
    pulse.playFile("speakers", speech);
    // On a busy machine the recognizer falls behind the audio, and what it has not decoded when the
    // recording's flush limit runs out is lost; so the wait starts once its first line shows on the
    // recording's page, not when the speech was sent. Should none show, the check below says why.
    (void)waitFor(patience, [&] { return accessibleNames().find("\tOthers, ") != std::string::npos; });
    // The speech lasts some seven seconds; the recognizer's last line comes after the pause that ends it. The
    // recording goes on until the page shows the words of the speech's last sentence, or as long as that
    // could take.
    (void)waitFor(12s, [&] {
        if (!pulse.playersDone())
            return false;
        std::string names = accessibleNames();
        std::transform(names.begin(), names.end(), names.begin(), [](unsigned char c) { return std::tolower(c); });
        return names.find("morning") != std::string::npos && names.find("night") != std::string::npos;
    });

    ASSERT_TRUE(stopRecordingFromPanel(*icon)) << applicationLog();
    pulse.stopPlayers();

    // The live lines are the meeting's transcript until a final pass makes one; they hold the words spoken.
    std::set<std::string> said;
    {
        std::istringstream words(spoken);
        for (std::string word; words >> word;) {
            word.erase(std::remove_if(word.begin(), word.end(), [](char c) { return !std::isalpha(static_cast<unsigned char>(c)); }),
                       word.end());
            std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
            said.insert(word);
        }
    }
    std::string shown;
    std::set<std::string> heard;
    auto holdsSpeech = [&] {
        shown = commandLine({"show", id->uuidString()});
        heard.clear();
        // Only the transcript's paragraphs ("**[00:06] Others:** ..."), not the title or the link.
        std::string paragraphs;
        std::istringstream lines(shown);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("**[", 0) == 0 && line.find(":**") != std::string::npos)
                paragraphs += line.substr(line.find(":**") + 3) + "\n";
        std::istringstream words(paragraphs);
        for (std::string word; words >> word;) {
            std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
            word.erase(std::remove_if(word.begin(), word.end(), [](char c) { return !std::isalpha(static_cast<unsigned char>(c)); }),
                       word.end());
            if (said.count(word))
                heard.insert(word);
        }
        return heard.size() >= 3;
    };
    EXPECT_TRUE(waitFor(patience, holdsSpeech)) << shown << applicationLog();
    EXPECT_NE(debugLog().find("live/sys: ensuring model (en_US)"), std::string::npos) << applicationLog();

    // The hub refuses, so the pass cannot have the speech model: it makes the playback all the same, and the
    // meeting keeps its live lines. The user is told in our words; the library's own text is in the log.
    MeetingStore store(library());
    ASSERT_TRUE(waitFor(patience, [&] {
        return onlyMeeting().value_or(nlohmann::json::object()).value("state", "") == "enhanced";
    })) << applicationLog();
    const Meeting playable = store.meeting(*id);
    EXPECT_GT(platform::AudioFileReader::open(store.playbackURL(playable))->length(), 0);
    EXPECT_TRUE(holdsSpeech()) << shown;
    const std::string waits = "Corvanel couldn't download the speech model. Check the connection; your recording "
                              "is safe and will be transcribed once the download works.";
    ASSERT_TRUE(openPanel(*icon)) << applicationLog();
    std::string names;
    EXPECT_TRUE(waitFor(patience, [&] { return (names = accessibleNames()).find(waits) != std::string::npos; }))
        << names << applicationLog();
    EXPECT_EQ(names.find("127.0.0.1"), std::string::npos) << names;
    const std::string logged = "final pass: " + id->uuidString().substr(0, 8) +
                               " made the playback without a new transcript — http: http://127.0.0.1:9/";
    EXPECT_NE(debugLog().find(logged), std::string::npos) << applicationLog();
    if (auto shownPanel = panel())
        screenshot(shownPanel->second, "app-panel-model-unreachable");

    // With the models in place, Transcribe Again on the meeting's page makes the transcript.
    const std::filesystem::path fixtures = root.path() / "fixtures";
    ASSERT_NO_FATAL_FAILURE(placeTinyModels(fixtures, root.path() / "data", {.speech = "qwen_tiny_writer"}));
    std::string line;
    std::getline(std::ifstream(fixtures / "speech" / "line.txt"), line);
    ASSERT_FALSE(line.empty());
    std::string pressed;
    ASSERT_TRUE(waitFor(patience, [&] {
        return (pressed = accessibleAction("push button", playable.title, "press")) == "done\n";
    })) << pressed << accessibleNames();
    // The page's banner says why the transcript waits and offers to try again.
    EXPECT_TRUE(waitFor(patience, [&] {
        names = accessibleNames();
        return names.find("The transcript is waiting") != std::string::npos;
    })) << names << applicationLog();
    // The library window tells the failure in a dialog of our words, which Return closes; it holds the
    // window's other controls until then.
    std::optional<std::pair<std::string, Geometry>> libraryWindow;
    ASSERT_TRUE(waitFor(patience, [&] { return (libraryWindow = windowSized(1080, 720)).has_value(); }))
        << applicationLog();
    const auto dialogShown = [&] {
        names = shownNames();
        const std::size_t dialog = names.find("dialog\tCorvanel Needs Attention");
        return dialog != std::string::npos && names.find(waits, dialog) != std::string::npos;
    };
    EXPECT_TRUE(waitFor(patience, dialogShown)) << names;
    EXPECT_EQ(names.find("127.0.0.1"), std::string::npos) << names;
    screenshot(libraryWindow->second, "app-meeting-page-transcript-waiting");
    ASSERT_TRUE(waitFor(patience, [&] {
        if (!dialogShown())
            return true;
        xdotool({"windowfocus", "--sync", libraryWindow->first});
        std::this_thread::sleep_for(300ms);
        xdotool({"key", "Return"});
        return waitFor(5s, [&] { return !dialogShown(); });
    })) << names;
    ASSERT_TRUE(waitFor(patience, [&] {
        return (pressed = accessibleAction("push button", "Transcribe Again", "press")) == "done\n";
    })) << pressed << accessibleNames();
    ASSERT_TRUE(waitFor(patience * 2, [&] {
        const std::optional<TranscriptDocument> transcript = store.transcript(*id);
        return transcript && std::any_of(transcript->utterances.begin(), transcript->utterances.end(),
                                         [&](const Utterance& said) { return said.text == line; });
    })) << applicationLog();
    EXPECT_TRUE(waitFor(patience, [&] { return store.meeting(*id).state == Meeting::State::enhanced; }));
}

TEST_F(EndToEnd, TheStoragePaneMeasuresTheFoldersAndImportsALibraryChosenInTheFolderDialog) {
    // A library of one meeting with a recording, downloaded models of another size, and a second library of
    // two meetings to bring in.
    auto meetingOf = [](const char* id, const char* title, double createdAt) {
        Meeting meeting;
        meeting.id = *UUID::parse(id);
        meeting.title = title;
        meeting.createdAt = Date::fromTimeIntervalSince1970(createdAt);
        meeting.duration = 1830;
        meeting.localeIdentifier = "en_US";
        meeting.state = Meeting::State::transcribed;
        return meeting;
    };
    {
        MeetingStore store(library());
        const Meeting meeting = meetingOf("1A2B3C4D-0000-4000-8000-00000000000A", "Budget review", 1'790'000'000);
        store.create(meeting);
        std::filesystem::create_directories(store.directory(meeting.id) / "audio" / "microphone");
        std::ofstream(store.directory(meeting.id) / "audio" / "microphone" / "segment-0001.caf")
            << std::string(3'000'000, 'a');
    }
    const std::filesystem::path models = root.path() / "data" / "Corvanel" / "Models";
    std::filesystem::create_directories(models / "models" / "example");
    std::ofstream(models / "models" / "example" / "weights.safetensors") << std::string(7'500'000, 'w');
    const std::filesystem::path other = root.path() / "Other";
    {
        MeetingStore store(other / "Library");
        store.create(meetingOf("2B000000-0000-4000-8000-000000000001", "Roadmap planning", 1'790'100'000));
        store.create(meetingOf("2B000000-0000-4000-8000-000000000002", "Quarterly retro", 1'790'200'000));
    }
    // The command line reads the library once it is let in, as the Developer pane would.
    std::ofstream(library() / ".command-line-access");
    startApplication();

    const auto settings = settingsAtTab("Storage");
    ASSERT_TRUE(settings);
    std::string pressed;

    // The figures are the folders' as they stand on disk. The application may add to its library (the search
    // index) after a measurement; coming back to the tab measures again.
    std::string names, meetingsText, modelsText;
    auto showsFigures = [&] {
        meetingsText = fileByteCount(CorvanelStorage::allocatedBytes(library()));
        modelsText = fileByteCount(CorvanelStorage::allocatedBytes(models));
        names = accessibleNames();
        return names.find("\t" + meetingsText + "\n") != std::string::npos &&
               names.find("\t" + modelsText + "\n") != std::string::npos && names.find("Corvanel uses") != std::string::npos;
    };
    EXPECT_TRUE(waitFor(patience, [&] {
        if (waitFor(10s, showsFigures))
            return true;
        accessibleAction("page tab", "General", "press");
        accessibleAction("page tab", "Storage", "press");
        return false;
    })) << meetingsText << " and " << modelsText << " not in:\n" << names;
    EXPECT_NE(meetingsText, modelsText);
    std::this_thread::sleep_for(500ms);
    screenshot(settings->second, "app-settings-storage");

    // "Choose Library…" opens the folder dialog, where the path is typed as a user would.
    ASSERT_TRUE(waitFor(patience, [&] {
        return (pressed = accessibleAction("push button", "Choose Library…", "press")) == "done\n";
    })) << pressed << accessibleNames();
    std::string dialog;
    ASSERT_TRUE(waitFor(patience, [&] {
        std::istringstream found(xdotool({"search", "--onlyvisible", "--name", "Choose a Corvanel Library"}));
        return static_cast<bool>(found >> dialog);
    })) << accessibleNames() << applicationLog();
    xdotool({"windowfocus", "--sync", dialog});
    std::this_thread::sleep_for(500ms);
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "20", other.string() + "/"});
    std::this_thread::sleep_for(300ms);
    // A completion list that opened as the path was typed may take the first Return.
    ASSERT_TRUE(waitFor(patience, [&] {
        std::istringstream found(xdotool({"search", "--onlyvisible", "--name", "Choose a Corvanel Library"}));
        std::string still;
        if (!(found >> still))
            return true;
        xdotool({"windowfocus", "--sync", still});
        xdotool({"key", "Return"});
        return waitFor(3s, [&] {
            std::istringstream again(xdotool({"search", "--onlyvisible", "--name", "Choose a Corvanel Library"}));
            std::string open;
            return !(again >> open);
        });
    })) << accessibleNames();

    // The review asks before copying; the confirmation says what it found.
    EXPECT_TRUE(waitFor(patience, [&] { return (names = accessibleNames()).find("Import 2 meetings?") != std::string::npos; }))
        << names << applicationLog();
    screenshot(settings->second, "app-settings-storage-confirm-import");
    ASSERT_TRUE(waitFor(patience, [&] {
        return (pressed = accessibleAction("push button", "Import Copies", "press")) == "done\n";
    })) << pressed << accessibleNames();

    std::string listed;
    EXPECT_TRUE(waitFor(patience, [&] {
        listed = commandLine({"list"});
        return listed.find("Roadmap planning") != std::string::npos && listed.find("Quarterly retro") != std::string::npos;
    })) << listed << applicationLog();
    EXPECT_NE(listed.find("Budget review"), std::string::npos) << listed;
    EXPECT_TRUE(waitFor(patience, [&] { return (names = accessibleNames()).find("Imported 2 meetings") != std::string::npos; }))
        << names;
    std::this_thread::sleep_for(500ms);
    screenshot(settings->second, "app-settings-storage-imported");
    // The chosen library is left as it was, and the copies are private.
    EXPECT_TRUE(std::filesystem::exists(other / "Library" / "2B000000-0000-4000-8000-000000000001.meeting" / "meeting.json"));
    for (const char* name : {"2B000000-0000-4000-8000-000000000001.meeting", "2B000000-0000-4000-8000-000000000002.meeting"}) {
        EXPECT_EQ(std::filesystem::status(library() / name).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms(0700)) << name;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(library() / name))
            EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::all,
                      std::filesystem::perms(entry.is_directory() ? 0700 : 0600)) << entry.path();
    }
    EXPECT_EQ(stopApplication(), 0);
}

// The same desktop with openbox as its window manager, which keeps windows above, sticky and off the taskbar.
class EndToEndWithWindowManager : public EndToEnd {
protected:
    void SetUp() override {
        if (::access("/usr/bin/openbox", X_OK) != 0 || ::access("/usr/bin/xprop", X_OK) != 0)
            GTEST_SKIP() << "openbox or xprop is not installed (scripts/bootstrap installs them)";
        EndToEnd::SetUp();
        if (IsSkipped())
            return;
        windowManager = test::spawnChild({"/usr/bin/openbox", "--sm-disable"}, desktop(), std::nullopt);
        ASSERT_TRUE(waitFor(patience, [&] {
            return run({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
        }));
    }
    void TearDown() override {
        EndToEnd::TearDown();
        if (windowManager > 0)
            test::stopChild(windowManager);
    }

    std::string property(const std::string& window, const std::string& name) const {
        return run({"/usr/bin/xprop", "-id", window, name});
    }

    pid_t windowManager = -1;
};

TEST_F(EndToEndWithWindowManager, SettingsOpensStepsThroughItsTabsAndClosesByKeyboardAlone) {
    startApplication();
    std::optional<std::pair<std::string, Geometry>> libraryWindow;
    ASSERT_TRUE(waitFor(patience, [&] { return (libraryWindow = windowSized(1080, 720)).has_value(); }))
        << applicationLog();
    std::optional<std::pair<std::string, Geometry>> settings;
    auto openSettings = [&] {
        return waitFor(patience, [&] {
            if ((settings = windowSized(640, 600)))
                return true;
            xdotool({"windowfocus", "--sync", libraryWindow->first});
            xdotool({"key", "ctrl+comma"});
            return waitFor(2s, [&] { return (settings = windowSized(640, 600)).has_value(); });
        });
    };
    auto settingsHasTheKeys = [&] {
        return waitFor(patience, [&] {
            std::string active = xdotool({"getactivewindow"});
            while (!active.empty() && (active.back() == '\n' || active.back() == ' '))
                active.pop_back();
            return active == settings->first;
        });
    };
    auto closed = [&] { return waitFor(patience, [&] { return !windowSized(640, 600).has_value(); }); };

    ASSERT_TRUE(openSettings()) << applicationLog();
    ASSERT_TRUE(settingsHasTheKeys()) << xdotool({"getactivewindow"});
    // Ctrl+Tab brings the Meetings pane, Ctrl+Shift+Tab the General pane back; Escape closes the window.
    std::string names;
    xdotool({"key", "ctrl+Tab"});
    EXPECT_TRUE(waitFor(patience, [&] {
        return (names = accessibleNames()).find("Offer to stop when the call ends") != std::string::npos;
    })) << names;
    screenshot(settings->second, "app-settings-by-keyboard");
    xdotool({"key", "ctrl+shift+Tab"});
    EXPECT_TRUE(waitFor(patience, [&] {
        return (names = accessibleNames()).find("Keyboard Shortcuts") != std::string::npos;
    })) << names;
    xdotool({"key", "Escape"});
    EXPECT_TRUE(closed()) << applicationLog();

    // Opened again from the library window's keys, Ctrl+W closes it.
    ASSERT_TRUE(openSettings()) << applicationLog();
    ASSERT_TRUE(settingsHasTheKeys());
    xdotool({"key", "ctrl+w"});
    EXPECT_TRUE(closed()) << applicationLog();
    EXPECT_EQ(stopApplication(), 0);
}

TEST_F(EndToEndWithWindowManager, TheFloatingCardStaysAboveOnEveryDesktopWithoutTheFocusAndRemembersADrag) {
    // The card was left in the middle of the screen before, on a display that is not known here.
    const std::filesystem::path defaults = root.path() / "config" / "Corvanel" / "defaults.json";
    std::filesystem::create_directories(defaults.parent_path());
    std::filesystem::permissions(defaults.parent_path(), std::filesystem::perms::owner_all);
    std::ofstream(defaults) << R"({"speechModelHub": "http://127.0.0.1:9", "floatingCaptionsPlace": {"place": {"x": 0.5, "y": 0.5}}})";
    std::filesystem::permissions(defaults, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::optional<Geometry> icon;
    ASSERT_TRUE(launchAndStartRecording(icon));

    // The card's panel is the 360 × 280 glass with 16 points all round.
    std::optional<std::pair<std::string, Geometry>> card;
    ASSERT_TRUE(waitFor(patience, [&] { return (card = windowSized(392, 312)).has_value(); })) << applicationLog();
    const std::string id = card->first;
    std::string log;
    const std::string shownAt = "floating captions: shown open at ";
    ASSERT_TRUE(waitFor(patience, [&] { return (log = debugLog()).find(shownAt) != std::string::npos; })) << log;
    int glassX = 0, glassY = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + log.find(shownAt) + shownAt.size(), "%d,%d", &glassX, &glassY), 2);
    // Half way across the screen's usable area; the log reckons from the bottom of the 900-pixel screen.
    EXPECT_NEAR(card->second.x + 16 + 180, 800, 2);
    EXPECT_NEAR(card->second.x, glassX - 16, 1);
    EXPECT_NEAR(card->second.y, 900 - glassY - 280 - 16, 1);

    // Openbox keeps a window on every desktop by its desktop number alone; it lists no sticky state.
    std::string state;
    EXPECT_TRUE(waitFor(patience, [&] {
        state = property(id, "_NET_WM_STATE");
        return state.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
               state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
    })) << state;
    EXPECT_NE(property(id, "_NET_WM_DESKTOP").find("4294967295"), std::string::npos);
    // Shown, the card never took the focus from whatever had it.
    std::string active = run({"/usr/bin/xprop", "-root", "_NET_ACTIVE_WINDOW"});
    std::stringstream hex;
    hex << std::hex << std::stoul(id);
    EXPECT_EQ(active.find(hex.str()), std::string::npos) << active << " holds " << hex.str();
    screenshot(card->second, "app-floating-card");

    // A drag by the card's body moves it with the window manager; where it rests is stored.
    // The pointer is let go only once the window manager has taken the move and the card follows it. Under
    // load the application hears the drag only once the pointer has reached its end: the card must still
    // come along, with the point that was pressed under the pointer.
    auto geometryOf = [&](const std::string& window) {
        std::optional<Geometry> found;
        for (const auto& [each, geometry] : windows(true))
            if (each == window)
                found = geometry;
        return found;
    };
    const int fromX = card->second.x + 200, fromY = card->second.y + 200;
    const int toX = fromX - 300, toY = fromY - 100;
    auto press = [&] {
        xdotool({"mousemove", std::to_string(fromX), std::to_string(fromY)});
        xdotool({"mousedown", "1"});
        xdotool({"mousemove", std::to_string(fromX - 10), std::to_string(fromY - 5)});
    };
    press();
    // On a machine loaded far past its cores a press has been seen to come to nothing, the card never
    // starting a drag: as a person would, the test lets go and drags again, while the card has not moved.
    int presses = 1;
    auto pressed = Clock::now();
    bool nudge = false;
    EXPECT_TRUE(waitFor(patience, [&] {
        nudge = !nudge;
        xdotool({"mousemove", std::to_string(toX + (nudge ? 1 : 0)), std::to_string(toY)});
        auto now = geometryOf(id);
        if (now && now->x < card->second.x - 250)
            return true;
        if (now && now->x == card->second.x && now->y == card->second.y && Clock::now() - pressed > 45s) {
            xdotool({"mouseup", "1"});
            press();
            ++presses;
            pressed = Clock::now();
        }
        return false;
    })) << presses << " presses, the pointer " << xdotool({"getmouselocation", "--shell"}) << applicationLog();
    xdotool({"mouseup", "1"});
    const std::string leftAt = "floating captions: left at ";
    EXPECT_TRUE(waitFor(patience, [&] { return (log = debugLog()).find(leftAt) != std::string::npos; }))
        << applicationLog();
    int restX = 0, restY = 0;
    const std::size_t left = log.rfind(leftAt);
    EXPECT_TRUE(left != std::string::npos &&
                std::sscanf(log.c_str() + left + leftAt.size(), "%d,%d", &restX, &restY) == 2) << log;
    nlohmann::json stored;
    EXPECT_TRUE(waitFor(patience, [&] {
        std::ifstream file(defaults);
        stored = nlohmann::json::parse(file, nullptr, false);
        return !stored.is_discarded() && stored.contains("floatingCaptionsPlace") &&
               stored["floatingCaptionsPlace"]["place"]["x"].get<double>() < 0.4;
    })) << stored.dump();

    // With the pointer on it the controls show; Stop on the card saves the recording, once the card has
    // glided onto the edge it may have been dropped near.
    std::optional<Geometry> moved;
    ASSERT_TRUE(waitFor(patience, [&] {
        moved = geometryOf(id);
        return moved && std::abs(moved->x - (restX - 16)) <= 1 && std::abs(moved->y - (900 - restY - 280 - 16)) <= 1;
    })) << restX << "," << restY;
    // Stop is the header's last control: 9 points in from the glass's right edge, in the 42-point header.
    const std::string stopX = std::to_string(moved->x + 16 + 360 - 9 - 12), stopY = std::to_string(moved->y + 16 + 21);
    EXPECT_TRUE(waitFor(patience, [&] {
        // From outside, so that the card hears the pointer come in and shows its controls.
        xdotool({"mousemove", "40", "860"});
        std::this_thread::sleep_for(300ms);
        xdotool({"mousemove", stopX, stopY});
        std::this_thread::sleep_for(1s);
        xdotool({"click", "1"});
        return waitFor(5s, [&] {
            auto meeting = onlyMeeting();
            return meeting && meeting->value("state", "") != "recording";
        });
    })) << applicationLog();
    EXPECT_TRUE(waitFor(patience, [&] { return !windowSized(392, 312).has_value(); })) << applicationLog();
    log = debugLog();
    EXPECT_NE(log.find("floating captions: stopping the recording"), std::string::npos) << log;
    EXPECT_NE(log.find("floating captions: saving"), std::string::npos) << log;
}

// The application on a headless Wayland compositor of the test's own, with no tray.
class EndToEndOnWayland : public EndToEnd {
protected:
    EndToEndOnWayland() { withTray = false; }
    void SetUp() override {
        if (::access("/usr/bin/weston", X_OK) != 0)
            GTEST_SKIP() << "weston is not installed (scripts/bootstrap installs it)";
        EndToEnd::SetUp();
        if (IsSkipped())
            return;
        std::vector<std::string> environment = desktop();
        compositor = spawnLogged({"/usr/bin/weston", "--backend=headless-backend.so", "--socket=corvanel-wayland",
                                  "--idle-time=0", "--width=1600", "--height=900"},
                                 environment, root.path() / "weston.log");
        if (!waitFor(60s, [&] { return std::filesystem::exists(root.path() / "runtime" / "corvanel-wayland"); }))
            GTEST_SKIP() << "weston did not start";
        platform = "wayland";
        extraEnvironment.push_back("WAYLAND_DISPLAY=corvanel-wayland");
        // The headless compositor offers no seat, and Qt's Wayland input context reads the missing input
        // device as the first text is made; no input method is needed here.
        extraEnvironment.push_back("QT_IM_MODULE=none");
    }
    void TearDown() override {
        EndToEnd::TearDown();
        if (compositor > 0) {
            ::kill(compositor, SIGTERM);
            ::waitpid(compositor, nullptr, 0);
        }
    }

    pid_t compositor = -1;
};

TEST_F(EndToEndOnWayland, TheFloatingCardShowsWhereTheCompositorPutsItAndStoresNoPlace) {
    const std::filesystem::path defaults = root.path() / "config" / "Corvanel" / "defaults.json";
    std::filesystem::create_directories(defaults.parent_path());
    std::filesystem::permissions(defaults.parent_path(), std::filesystem::perms::owner_all);
    std::ofstream(defaults) << R"({"speechModelHub": "http://127.0.0.1:9", "didConfirmRecordingConsent": true})";
    std::filesystem::permissions(defaults, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    startApplication();
    // The library window's record control starts the recording.
    EXPECT_TRUE(waitFor(patience, [&] {
        if (auto meeting = onlyMeeting(); meeting && meeting->value("state", "") == "recording")
            return true;
        accessibleAction("push button", "New Recording", "press");
        return waitFor(5s, [&] {
            auto meeting = onlyMeeting();
            return meeting && meeting->value("state", "") == "recording";
        });
    })) << applicationLog() << accessibleNames();
    EXPECT_TRUE(waitFor(patience, [&] {
        return debugLog().find("floating captions: shown open (placed by the desktop)") != std::string::npos;
    })) << applicationLog();
    const std::string names = accessibleNames();
    EXPECT_NE(names.find("Floating Captions"), std::string::npos) << names;
    std::ifstream file(defaults);
    const nlohmann::json stored = nlohmann::json::parse(file, nullptr, false);
    EXPECT_FALSE(!stored.is_discarded() && stored.contains("floatingCaptionsPlace")) << stored.dump();
}

// The road of one call: a meeting application records and plays, the start card shows, one click on Record
// starts the recording, and when the call ends the card offers to stop.
TEST_F(EndToEndWithWindowManager, AMeetingAppsCallIsOfferedRecordedFromThePromptAndItsEndOffered) {
    // Consent was given before, so Record starts at once.
    const std::filesystem::path defaults = root.path() / "config" / "Corvanel" / "defaults.json";
    std::filesystem::create_directories(defaults.parent_path());
    std::filesystem::permissions(defaults.parent_path(), std::filesystem::perms::owner_all);
    std::ofstream(defaults) << R"({"speechModelHub": "http://127.0.0.1:9", "didConfirmRecordingConsent": true})";
    std::filesystem::permissions(defaults, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    startApplication();
    ASSERT_TRUE(waitFor(patience, [&] {
        return debugLog().find("prompts: watching meeting apps' audio") != std::string::npos;
    })) << debugLog();

    // A copy of pacat under Zoom's executable name records from the microphone and another plays, as Zoom
    // does in a call.
    const std::filesystem::path zoom = root.path() / "zoom";
    std::filesystem::copy_file("/usr/bin/pacat", zoom);
    pulse.spawnPlayer({zoom.string(), "--record", "--server=" + pulse.address(), "--device=virtualmic",
                       "--format=float32le", "--rate=48000", "--channels=1", "--raw", "/dev/null"});
    pulse.spawnPlayer({zoom.string(), "--playback", "--server=" + pulse.address(), "--device=speakers",
                       "--format=float32le", "--rate=48000", "--channels=1", "--raw", "/dev/zero"});

    // The start card, with Record among its answers once they have grown in.
    std::string log;
    ASSERT_TRUE(waitFor(patience, [&] {
        return (log = debugLog()).find("prompts: offered to record — zoom") != std::string::npos;
    })) << log << applicationLog();
    const std::optional<Geometry> record = buttonNamed("Record");
    ASSERT_TRUE(record) << accessibleNames();
    const int bx = record->x, by = record->y, bw = record->width, bh = record->height;
    const std::optional<std::pair<std::string, Geometry>> card = cardHolding(bx, by);
    ASSERT_TRUE(card) << "no window holds the card's Record button at " << bx << "," << by;
    screenshot(card->second, "app-prompt-start-card");
    xdotool({"mousemove", std::to_string(bx + bw / 2), std::to_string(by + bh / 2)});
    xdotool({"click", "1"});

    ASSERT_TRUE(waitFor(patience, [&] { return onlyMeeting().has_value(); })) << applicationLog();
    EXPECT_NE(debugLog().find("prompts: recording from the offer"), std::string::npos);

    // Zoom has been part of the recording for a while when its call ends: the card offers to stop.
    std::this_thread::sleep_for(15s);
    pulse.stopPlayers();
    EXPECT_TRUE(waitFor(patience, [&] {
        return debugLog().find("prompts: offered to stop — zoom") != std::string::npos;
    })) << debugLog();
    EXPECT_TRUE(waitFor(patience, [&] { return accessibleNames().find("Meeting ended") != std::string::npos; }))
        << accessibleNames();
    EXPECT_EQ(stopApplication(), 0);
}

// Prints each new name an object of the bus takes, as a screen reader hears it change, until the file named
// as the argument exists; "listening" once it is.
const std::string nameChangesScript = test::e2e::accessibilityScript(R"(
from gi.repository import GLib
stop = sys.argv[1]
def heard(event):
    try:
        print(event.source.name or "", flush=True)
    except Exception:
        pass
pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-name")
def stopped():
    if os.path.exists(stop):
        pyatspi.Registry.stop()
        return False
    return True
GLib.timeout_add(200, stopped)
GLib.idle_add(lambda: print("listening", flush=True) and False)
pyatspi.Registry.start()
)");

// Prints "role<TAB>name" of each object on screen of the application's prompt window, one a line: read alone,
// the window is read at once even while the application is slow to answer for its other windows.
const std::string promptNamesScript = test::e2e::accessibilityScript(R"(
def shown(node, depth):
    if node.getState().contains(pyatspi.STATE_SHOWING):
        print(node.getRoleName() + "\t" + (node.name or ""))
for application in pyatspi.Registry.getDesktop(0):
    if application is not None and application.name == "Corvanel":
        for i in range(application.childCount):
            window = application.getChildAtIndex(i)
            if window is not None and window.name == "Recording Prompt":
                walk(window, shown, 0)
)");

// Prints "x y width height" of the first object on screen of the name the argument says.
const std::string shownExtentsScript = test::e2e::accessibilityScript(R"(
node = first(lambda node: node.name == sys.argv[1] and node.getState().contains(pyatspi.STATE_SHOWING))
if node is not None:
    print_extents(node)
)");

TEST_F(EndToEndWithWindowManager, TheStartCardsHeadlineIsReadAgainWhenItLearnsWhoTakesPart) {
    // Consent was given, and speakers are followed in the meeting application, whose window is read for who
    // takes part. The user is "Person 1" there.
    const std::filesystem::path defaults = root.path() / "config" / "Corvanel" / "defaults.json";
    std::filesystem::create_directories(defaults.parent_path());
    std::filesystem::permissions(defaults.parent_path(), std::filesystem::perms::owner_all);
    std::ofstream(defaults) << R"({"speechModelHub": "http://127.0.0.1:9", "didConfirmRecordingConsent": true,
                                   "speakerIdentification": "meetingApp"})";
    std::filesystem::permissions(defaults, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(MeetingStore(library()).learnYourName("Person 1"));

    // Our fixture's Zoom window under Zoom's executable name, started first so that it is Zoom's first
    // process, with the user and two others in its grid.
    const std::filesystem::path apps = root.path() / "apps";
    std::filesystem::create_directories(apps);
    std::filesystem::copy_file(CORVANEL_ACCESSIBILITY_FIXTURE, apps / "zoom");
    std::vector<std::string> fixtureEnvironment = desktop();
    fixtureEnvironment.push_back("QT_QPA_PLATFORM=xcb");
    fixtureEnvironment.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
    const pid_t window = spawnLogged({(apps / "zoom").string(), "--tiles", "3", "--zoom"},
                                     fixtureEnvironment, root.path() / "fixture.log");
    ASSERT_TRUE(waitFor(patience, [&] { return accessibleNames().find("Zoom Meeting") != std::string::npos; }))
        << accessibleNames();

    startApplication();
    ASSERT_TRUE(waitFor(patience, [&] {
        return debugLog().find("prompts: watching meeting apps' audio") != std::string::npos;
    })) << debugLog();
    std::ofstream(root.path() / "changes.py") << nameChangesScript;
    const std::filesystem::path heard = root.path() / "heard.txt", stop = root.path() / "heard.stop";
    const pid_t listener =
        spawnLogged({"/usr/bin/python3", (root.path() / "changes.py").string(), stop.string()}, desktop(), heard);
    std::string heardText;
    const auto said = [&](const std::string& text) {
        std::ifstream file(heard);
        std::stringstream lines;
        lines << file.rdbuf();
        heardText = lines.str();
        return heardText.find(text) != std::string::npos;
    };
    ASSERT_TRUE(waitFor(patience, [&] { return said("listening\n"); })) << heardText;

    const std::filesystem::path zoom = root.path() / "zoom";
    std::filesystem::copy_file("/usr/bin/pacat", zoom);
    pulse.spawnPlayer({zoom.string(), "--record", "--server=" + pulse.address(), "--device=virtualmic",
                       "--format=float32le", "--rate=48000", "--channels=1", "--raw", "/dev/null"});
    pulse.spawnPlayer({zoom.string(), "--playback", "--server=" + pulse.address(), "--device=speakers",
                       "--format=float32le", "--rate=48000", "--channels=1", "--raw", "/dev/zero"});
    ASSERT_TRUE(waitFor(patience, [&] {
        return debugLog().find("prompts: offered to record — zoom") != std::string::npos;
    })) << debugLog() << applicationLog();

    // The card offers "Zoom meeting" at first, and once the window has been read, without anyone touching
    // it, names the others. A screen reader hears the new headline as it changes, and reads it again when it
    // comes back to the card (a fresh walk of the card).
    std::ofstream(root.path() / "prompt.py") << promptNamesScript;
    std::string shown;
    const auto readCard = [&] { shown = run({"/usr/bin/python3", (root.path() / "prompt.py").string()}); };
    const auto shows = [&](const std::string& name) { return shown.find("\t" + name + "\n") != std::string::npos; };
    const std::string alone = "Zoom meeting", joined = "Zoom meeting with Person 2 and Person 3";
    const std::string detail = ". Just started in Zoom. Record it?";
    ASSERT_TRUE(waitFor(patience, [&] {
        readCard();
        return shows(joined) && shows(joined + detail);
    })) << shown << applicationLog();
    EXPECT_FALSE(shows(alone)) << shown;
    EXPECT_TRUE(waitFor(patience, [&] { return said(joined + "\n") && said(joined + detail + "\n"); })) << heardText;

    std::ofstream(root.path() / "extents.py") << shownExtentsScript;
    Geometry headline;
    std::istringstream extents(run({"/usr/bin/python3", (root.path() / "extents.py").string(), joined}));
    ASSERT_TRUE(extents >> headline.x >> headline.y >> headline.width >> headline.height) << shownNames();
    const std::optional<std::pair<std::string, Geometry>> card =
        cardHolding(headline.x + headline.width / 2, headline.y + headline.height / 2);
    ASSERT_TRUE(card) << "no window holds the card's headline at " << headline.x << "," << headline.y;
    screenshot(card->second, "app-prompt-start-card-with-names");

    std::ofstream(stop).flush();
    test::stopChild(listener);
    pulse.stopPlayers();
    test::stopChild(window);
    EXPECT_EQ(stopApplication(), 0);
}

} // namespace
} // namespace corvanel

