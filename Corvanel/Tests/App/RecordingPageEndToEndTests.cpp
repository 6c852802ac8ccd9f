#include "Corvanel/Tests/App/EndToEndFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using namespace test::e2e;
using namespace std::chrono_literals;

// Prints every accessible object of every application as "role<TAB>name<TAB>description", one a line: the
// recorded time is the description of the object named "Time recorded".
const std::string describedNamesScript = accessibilityScript(R"(
def flat(text):
    return (text or "").replace("\n", " ").replace("\t", " ")
everywhere(lambda node, depth: print(node.getRoleName() + "\t" + flat(node.name) + "\t" + flat(node.description)))
)");

struct AccessibleObject {
    std::string role, name, description;
};

std::vector<AccessibleObject> parsed(const std::string& printed) {
    std::vector<AccessibleObject> found;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos)
            continue;
        found.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
    }
    return found;
}
bool has(const std::vector<AccessibleObject>& objects, const std::string& name, const std::string& role = "") {
    return std::any_of(objects.begin(), objects.end(), [&](const AccessibleObject& object) {
        return object.name == name && (role.empty() || object.role == role);
    });
}
// The recorded time as the page says it to assistive technologies, if the page shows it.
std::optional<std::string> timeRecorded(const std::vector<AccessibleObject>& objects) {
    for (const AccessibleObject& object : objects)
        if (object.name == "Time recorded")
            return object.description;
    return std::nullopt;
}
std::string listed(const std::vector<AccessibleObject>& objects) {
    std::string text;
    for (const AccessibleObject& object : objects)
        text += object.role + "\t" + object.name + "\t" + object.description + "\n";
    return text;
}

// The application started with a recording under way, its page brought up in the library window.
class RecordingPageEndToEnd : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        if (IsSkipped())
            return;
        std::ofstream(root.path() / "described.py") << describedNamesScript;
    }

    std::vector<AccessibleObject> described() {
        return parsed(run({"/usr/bin/python3", (root.path() / "described.py").string()}));
    }
    std::string state() { return onlyMeeting().value_or(nlohmann::json::object()).value("state", ""); }

    // During a recording the panel's control brings the recording up in the library window. A press the
    // panel missed while it was still settling is made again.
    void startRecordingAndBringUpItsPage() {
        const auto libraryWindow = [&]() -> std::optional<std::pair<std::string, Geometry>> {
            for (const auto& window : windows(true))
                if (window.second.width == 1080)
                    return window;
            return std::nullopt;
        };
        std::optional<Geometry> icon;
        id = launchAndStartRecording(icon);
        ASSERT_TRUE(id);
        ASSERT_TRUE(waitFor(patience, [&] {
            if ((shown = libraryWindow()))
                return true;
            if (!openPanel(*icon))
                return false;
            xdotool({"key", "space"});
            return waitFor(15s, [&] { return (shown = libraryWindow()).has_value(); });
        })) << applicationLog();
    }

    std::optional<UUID> id;
    // The library window, for screenshots.
    std::optional<std::pair<std::string, Geometry>> shown;
};

TEST_F(RecordingPageEndToEnd, TheLibraryWindowShowsTheRecordingsPageWhilePausedAndLeavesItOnStop) {
    ASSERT_NO_FATAL_FAILURE(startRecordingAndBringUpItsPage());
    ASSERT_EQ(state(), "recording") << applicationLog();

    // The header: the state, the recorded time (counting), Pause and Stop.
    std::vector<AccessibleObject> objects;
    const auto header = [&] {
        objects = described();
        return has(objects, "Recording") && timeRecorded(objects) && has(objects, "Pause", "push button") &&
               has(objects, "Stop", "push button");
    };
    ASSERT_TRUE(waitFor(patience, header)) << listed(objects) << applicationLog();
    const std::regex clock(R"(\d+:\d\d:\d\d)");
    const std::string first = *timeRecorded(objects);
    EXPECT_TRUE(std::regex_match(first, clock)) << first;
    EXPECT_TRUE(waitFor(patience, [&] {
        objects = described();
        const std::optional<std::string> now = timeRecorded(objects);
        return now && *now != first;
    })) << "the recorded time stayed at " << first << "\n"
        << listed(objects);

    // Pause: the page says so, offers Resume, and the time stands still.
    std::string pressed;
    ASSERT_TRUE(waitFor(patience, [&] { return (pressed = accessibleAction("push button", "Pause", "press")) == "done\n"; }))
        << pressed << listed(described());
    const auto paused = [&] {
        objects = described();
        return has(objects, "Paused") && has(objects, "Resume", "push button") && timeRecorded(objects);
    };
    ASSERT_TRUE(waitFor(patience, paused)) << listed(objects) << applicationLog();
    const std::string frozen = *timeRecorded(objects);
    if (shown)
        screenshot(shown->second, "app-recording-page-paused");
    // However slowly the machine runs, a paused clock says the same time for as long as it is looked at.
    const auto lookedFrom = Clock::now();
    while (Clock::now() - lookedFrom < 3s) {
        objects = described();
        ASSERT_EQ(timeRecorded(objects).value_or(""), frozen) << listed(objects);
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(state(), "recording");

    // Stop: the page makes way for the meeting it saved.
    ASSERT_TRUE(waitFor(patience, [&] { return (pressed = accessibleAction("push button", "Stop", "press")) == "done\n"; }))
        << pressed << listed(described());
    ASSERT_TRUE(waitFor(patience, [&] { return state() != "recording" && !state().empty(); })) << applicationLog();
    EXPECT_TRUE(waitFor(patience, [&] {
        objects = described();
        return !timeRecorded(objects) && !has(objects, "Pause", "push button") && has(objects, "Share", "push button");
    })) << listed(objects) << applicationLog();

    MeetingStore store(library());
    const Meeting saved = store.meeting(*id);
    EXPECT_GT(saved.duration, 0.0);
    ASSERT_TRUE(saved.pauses.has_value());
    EXPECT_EQ(saved.pauses->size(), 1u);
}

// What live captions write while a recording runs shows on its page, and at the stop their final lines become
// the meeting's draft transcript, which stands until a final pass replaces it. The speech model here writes
// one known line whatever it hears, and the aligner cannot load, so the pass cannot transcribe after the stop:
// it makes the playback from the tracks, and the draft stays for the command line to print.
TEST_F(RecordingPageEndToEnd, ARecordingsLiveLinesShowOnItsPageAndStayAsTheDraftTheCommandLinePrints) {
    if (::access("/usr/bin/espeak-ng", X_OK) != 0)
        GTEST_SKIP() << "espeak-ng is not installed (scripts/bootstrap installs it)";
    const std::filesystem::path fixtures = root.path() / "fixtures";
    ASSERT_NO_FATAL_FAILURE(placeTinyModels(fixtures, root.path() / "data",
                                            {.speech = "qwen_tiny_writer", .loadableAligner = false}));
    std::string line;
    std::getline(std::ifstream(fixtures / "speech" / "line.txt"), line);
    ASSERT_FALSE(line.empty());
    const std::filesystem::path far = root.path() / "far.wav", near = root.path() / "near.wav";
    ASSERT_EQ(std::system(("/usr/bin/espeak-ng -v en-us -s 150 -w '" + far.string() +
                           "' 'The budget for the third quarter is ready.'").c_str()),
              0);
    ASSERT_EQ(std::system(("/usr/bin/espeak-ng -v en-gb -s 150 -w '" + near.string() +
                           "' 'Thanks, can you send me the numbers?'").c_str()),
              0);
    ASSERT_NO_FATAL_FAILURE(startRecordingAndBringUpItsPage());
    std::ofstream(library() / ".command-line-access");

    // Each side speaks in turn (the live echo test would take the microphone's speech over the far side's
    // for echo), and the page shows the line for each: rows of two speakers that hold it.
    std::vector<AccessibleObject> objects;
    std::set<std::string> speakers;
    const auto saidBy = [&](std::size_t count) {
        return [&, count] {
            objects = described();
            speakers.clear();
            for (const AccessibleObject& object : objects)
                if (const std::size_t comma = object.name.rfind(", ");
                    comma != std::string::npos && object.description.find(line) != std::string::npos)
                    speakers.insert(object.name.substr(0, comma));
            return speakers.size() >= count;
        };
    };
    pulse.playFile("speakers", far);
    ASSERT_TRUE(waitFor(patience, saidBy(1))) << listed(objects) << applicationLog();
    // The model writes the same line for both sides, so the near side speaks only once the far side is done
    // and more than the echo test's 1.5 s have passed: else its line is taken for the far side's echo.
    ASSERT_TRUE(waitFor(patience, [&] { return pulse.playersDone(); }));
    std::this_thread::sleep_for(2500ms);
    pulse.playFile("micfeed", near);
    ASSERT_TRUE(waitFor(patience, saidBy(2))) << listed(objects) << applicationLog();
    if (shown)
        screenshot(shown->second, "app-recording-page-live-lines");

    std::string pressed;
    ASSERT_TRUE(waitFor(patience, [&] { return (pressed = accessibleAction("push button", "Stop", "press")) == "done\n"; }))
        << pressed << listed(described());
    const std::string withoutTranscript =
        "final pass: " + id->uuidString().substr(0, 8) + " made the playback without a new transcript — ";
    ASSERT_TRUE(waitFor(patience, [&] {
        return debugLog().find(withoutTranscript) != std::string::npos && state() == "enhanced";
    })) << applicationLog();
    pulse.stopPlayers();

    // The recording plays; the draft holds the final lines of both tracks, and the command line prints them
    // under both speakers.
    MeetingStore store(library());
    EXPECT_GT(platform::AudioFileReader::open(store.playbackURL(store.meeting(*id)))->length(), 0);
    const std::optional<TranscriptDocument> transcript = store.transcript(*id);
    ASSERT_TRUE(transcript) << applicationLog();
    std::set<AudioSource> sources;
    for (const Utterance& each : transcript->utterances) {
        EXPECT_TRUE(each.isFinal);
        EXPECT_EQ(each.text, line);
        sources.insert(each.source);
    }
    EXPECT_EQ(sources, (std::set<AudioSource>{AudioSource::microphone, AudioSource::system})) << applicationLog();
    const std::string printed = commandLine({"show", id->uuidString()});
    std::size_t said = 0;
    for (std::size_t at = printed.find(line); at != std::string::npos; at = printed.find(line, at + 1))
        ++said;
    EXPECT_GE(said, 2u) << printed;
    for (const std::string& speaker : speakers)
        EXPECT_NE(printed.find(speaker), std::string::npos) << speaker << "\n" << printed;
}

} // namespace
} // namespace corvanel
