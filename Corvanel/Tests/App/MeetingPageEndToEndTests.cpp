// The meeting page in the running application: a meeting of the library opened from the panel, read,
// played from the keyboard and from a line, exported through the save dialog and renamed.
#include "Corvanel/Shell/ShellTexts.h"
#include "Corvanel/Tests/App/EndToEndFixture.h"
#include "Corvanel/Tests/Playback/HeardTone.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Speakers/SpeakerNaming.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using namespace test::e2e;
using namespace std::chrono_literals;
using platform::HostTime;

// Prints "x y width height" of the first accessible object with the given role whose name, description or
// text holds the given words.
const std::string extentsScript = accessibilityScript(R"(
role, words = sys.argv[1], sys.argv[2]
def says(node):
    said = (node.name or "") + "\n" + (node.description or "")
    try:
        said += "\n" + node.queryText().getText(0, -1)
    except Exception:
        pass
    return words in said
node = first(lambda node: node.getRoleName() == role and says(node))
if node is not None:
    print_extents(node)
)");

// The exports' fixture meeting: its transcript, golden Markdown and pause.
std::filesystem::path exportsFixtures() {
    return std::filesystem::path(CORVANEL_FIXTURES) / ".." / ".." / ".." / "CorvanelCore" / "Tests" / "Fixtures" /
           "Exports";
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class MeetingPageEndToEnd : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        if (IsSkipped())
            return;
        std::ofstream(root.path() / "extents.py") << extentsScript;
    }

    // The exports' fixture transcript as a meeting of the library, enhanced and with a playback file of
    // the tone that tells its own time; the user goes by Mia, as the golden names the user's lines.
    Meeting placeFixtureMeeting() {
        const TranscriptDocument document =
            TranscriptDocument::decoded(AtomicFile::read(exportsFixtures() / "transcript.json"));
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = "Release planning";
        meeting.createdAt = Date::fromTimeIntervalSince1970(
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 3 * 3600.0);
        meeting.duration = 3720;
        meeting.localeIdentifier = "en_US";
        meeting.state = Meeting::State::enhanced;
        meeting.pauses = std::vector<Meeting::Pause>{Meeting::Pause{19.0, 300}};
        meeting.playbackGeneration = document.generation;
        MeetingStore store(library());
        store.create(meeting);
        store.save(document, meeting.id);
        // Tone for longer than a failed pause would be waited for, so that silence cannot pass for it.
        static const test::timedTone::Stretch toned[] = {{0, 600}};
        std::filesystem::copy_file(test::timedTone::kept("heard-meeting-page.m4a", 3720, toned),
                                   store.playbackURL(meeting));
        if (auto named = SpeakerNaming::setYourName("Mia", store.rememberedVoices()))
            store.replaceRememberedVoices(*named);
        return store.meeting(meeting.id);
    }

    std::optional<Geometry> extents(const std::string& role, const std::string& words) const {
        std::istringstream found(run({"/usr/bin/python3", (root.path() / "extents.py").string(), role, words}));
        Geometry g;
        if (!(found >> g.x >> g.y >> g.width >> g.height) || g.width <= 0 || g.height <= 0)
            return std::nullopt;
        return g;
    }

    std::optional<std::string> windowNamed(const std::string& name) const {
        std::istringstream found(xdotool({"search", "--onlyvisible", "--name", name}));
        std::string id;
        if (found >> id)
            return id;
        return std::nullopt;
    }

    // The time the tone tells where the monitor heard it `after` seconds past `onset`, if it heard that
    // stretch cleanly; `near` is the time it should tell.
    std::optional<double> toldAt(test::OutputMonitor& monitor, std::uint64_t onset, double after, double near) {
        const std::uint64_t from = onset + HostTime::ticks(after);
        if (!waitFor(patience, [&] { return monitor.reached(from + HostTime::ticks(0.03)); }))
            return std::nullopt;
        const auto samples = monitor.heard(from, 0.03);
        if (!samples)
            return std::nullopt;
        return test::timedTone::toldTime(*samples, monitor.sampleRate(), near);
    }

    // Waits for the first sound after `from` and answers the time the tone tells a little after it began,
    // from the first of several stretches that were heard cleanly, beside how far in it was heard.
    std::optional<std::pair<double, double>> toldAfterOnset(test::OutputMonitor& monitor, std::uint64_t from,
                                                            double expected, std::uint64_t& onset) {
        std::optional<std::uint64_t> sound;
        if (!waitFor(patience, [&] { return (sound = monitor.firstSound(from, HostTime::now())).has_value(); }))
            return std::nullopt;
        onset = *sound;
        for (double after = 0.4; after < 3; after += 0.3)
            if (const auto told = toldAt(monitor, onset, after, expected + after))
                return std::pair{*told, after};
        return std::nullopt;
    }
};

TEST_F(MeetingPageEndToEnd, AMeetingOpenedFromThePanelPlaysExportsAndTakesATypedTitle) {
    const Meeting meeting = placeFixtureMeeting();
    test::OutputMonitor monitor(pulse.address());
    startApplication();
    std::optional<Geometry> icon;
    ASSERT_TRUE(waitFor(patience, [&] { return (icon = trayIcon()).has_value(); })) << applicationLog();

    // The panel's recent row opens the meeting in the library window.
    ASSERT_TRUE(openPanel(*icon)) << applicationLog();
    std::string pressed;
    ASSERT_TRUE(waitFor(patience, [&] {
        return (pressed = accessibleAction("push button", "Release planning", "press")) == "done\n";
    })) << pressed << accessibleNames();
    std::optional<std::pair<std::string, Geometry>> libraryWindow;
    ASSERT_TRUE(waitFor(patience, [&] { return (libraryWindow = windowSized(1080, 720)).has_value(); }))
        << applicationLog();

    // Assistive technologies find the page headed by its title, over the transcript's lines.
    std::string names;
    ASSERT_TRUE(waitFor(patience, [&] {
        names = accessibleNames();
        return names.find("heading\tRelease planning\n") != std::string::npos &&
               names.find("label\tSpeaker 2, 00:22\n") != std::string::npos;
    })) << names << applicationLog();
    std::this_thread::sleep_for(500ms);
    screenshot(libraryWindow->second, "app-meeting-page");

    // Space plays from the cursor, the start: a little after the sound begins, the tone tells as much
    // of its own time.
    xdotool({"windowfocus", "--sync", libraryWindow->first});
    std::this_thread::sleep_for(300ms);
    std::uint64_t onset = 0;
    const std::uint64_t spaced = HostTime::now();
    xdotool({"key", "space"});
    const auto fromStart = toldAfterOnset(monitor, spaced, 0, onset);
    ASSERT_TRUE(fromStart) << "no clean tone was heard after Space\n" << applicationLog();
    EXPECT_NEAR(fromStart->first, fromStart->second, 0.25) << "heard " << fromStart->second << " s in";
    xdotool({"key", "space"});
    // Paused once a whole second that the monitor has heard held no sound; it hears a little behind.
    ASSERT_TRUE(waitFor(patience, [&] {
        const std::uint64_t heardUpTo = HostTime::now() - HostTime::ticks(0.3);
        return monitor.reached(heardUpTo) && !monitor.firstSound(heardUpTo - HostTime::ticks(1), heardUpTo);
    })) << "the second Space did not pause";

    // A click on a paragraph's time plays from its first line. (The paragraphs' text is not in the
    // accessibility tree, so a click on the sentence itself has no place to aim at from here.)
    std::optional<Geometry> line;
    ASSERT_TRUE(waitFor(patience, [&] { return (line = extents("push button", "Play from 00:22")).has_value(); }))
        << accessibleNames();
    const std::uint64_t clicked = HostTime::now();
    xdotool({"mousemove", std::to_string(line->x + line->width / 2), std::to_string(line->y + line->height / 2),
             "click", "1"});
    const auto fromLine = toldAfterOnset(monitor, clicked, 21.5, onset);
    ASSERT_TRUE(fromLine) << "no clean tone was heard after the click\n" << applicationLog();
    EXPECT_NEAR(fromLine->first, 21.5 + fromLine->second, 0.25) << "heard " << fromLine->second << " s in";
    // How soon is the machine's to decide under load; the figure is kept for a reader of the run.
    const double latency = HostTime::secondsBetween(clicked, onset);
    RecordProperty("clickedLineHeardAfterMs", std::to_string(std::lround(latency * 1000)));
    std::cout << "a clicked line was heard " << std::lround(latency * 1000) << " ms after the click\n";
    xdotool({"key", "space"});

    // Export as Markdown from the Share menu, through the save dialog. The dialog runs inside the press
    // of the menu item, so the press's answer comes only once the dialog has closed: it is not waited for.
    ASSERT_TRUE(waitFor(patience, [&] { return (pressed = accessibleAction("push button", "Share", "press")) == "done\n"; }))
        << pressed << accessibleNames();
    ASSERT_TRUE(waitFor(patience, [&] {
        return accessibleNames().find("menu item\tExport as Markdown…") != std::string::npos;
    })) << accessibleNames();
    const pid_t menuPress = spawnLogged({"/usr/bin/python3", (root.path() / "action.py").string(), "menu item",
                                         "Export as Markdown…", "press"},
                                        desktop(), root.path() / "menu-press.txt");
    std::optional<std::string> dialog;
    ASSERT_TRUE(waitFor(patience, [&] { return (dialog = windowNamed("Export as Markdown…")).has_value(); }))
        << accessibleNames() << applicationLog();
    const std::filesystem::path exported = root.path() / "exported.md";
    xdotool({"windowfocus", "--sync", *dialog});
    std::this_thread::sleep_for(500ms);
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "20", exported.string()});
    std::this_thread::sleep_for(300ms);
    // A completion list that opened as the path was typed may take the first Return.
    EXPECT_TRUE(waitFor(patience, [&] {
        const std::optional<std::string> still = windowNamed("Export as Markdown…");
        if (!still)
            return true;
        xdotool({"windowfocus", "--sync", *still});
        xdotool({"key", "Return"});
        return waitFor(3s, [&] { return !windowNamed("Export as Markdown…"); });
    })) << accessibleNames();
    test::stopChild(menuPress);

    // The file is the exports' golden, but for its header line, which is the page's own (the date, the
    // time, the length and the speakers), and the pause, which the application words itself.
    std::string written;
    ASSERT_TRUE(waitFor(patience, [&] {
        if (!std::filesystem::exists(exported))
            return false;
        written = AtomicFile::read(exported);
        return !written.empty();
    })) << applicationLog();
    std::string golden = AtomicFile::read(exportsFixtures() / "expected.md");
    const std::string corePause = "*Paused for 5 min*";
    ASSERT_NE(golden.find(corePause), std::string::npos);
    golden.replace(golden.find(corePause), corePause.size(), "*" + pausedForText(Meeting::Pause{19.0, 300}) + "*");
    std::vector<std::string> want = linesOf(golden), got = linesOf(written);
    ASSERT_GE(want.size(), 3u);
    ASSERT_GE(got.size(), 3u) << written;
    EXPECT_NE(got[2].find(" · "), std::string::npos) << got[2];
    // The golden's details run to the next empty line; the page's header is one line.
    want.erase(want.begin() + 2, std::find(want.begin() + 2, want.end(), std::string()));
    got.erase(got.begin() + 2);
    EXPECT_EQ(got, want) << written;

    // A title typed into the header reaches meeting.json when Return ends it. Playing may have scrolled
    // the header away: the wheel brings it back.
    xdotool({"mousemove", std::to_string(line->x + 12), std::to_string(line->y + 10)});
    for (int turn = 0; turn < 10; ++turn)
        xdotool({"click", "4"});
    std::optional<Geometry> title;
    ASSERT_TRUE(waitFor(patience, [&] { return (title = extents("text", "Meeting title")).has_value(); }))
        << accessibleNames();
    xdotool({"windowfocus", "--sync", libraryWindow->first});
    xdotool({"mousemove", std::to_string(title->x + title->width / 2), std::to_string(title->y + title->height / 2),
             "click", "1"});
    std::this_thread::sleep_for(500ms);
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "20", "Release planning, week 51"});
    xdotool({"key", "Return"});
    std::string saved;
    EXPECT_TRUE(waitFor(patience, [&] {
        std::ifstream file(MeetingStore(library()).directory(meeting.id) / "meeting.json");
        const nlohmann::json json = nlohmann::json::parse(file, nullptr, false);
        saved = json.is_discarded() ? "" : json.value("title", "");
        return saved == "Release planning, week 51";
    })) << saved << applicationLog();
    screenshot(libraryWindow->second, "app-meeting-page-renamed");
    EXPECT_EQ(stopApplication(), 0);
}

} // namespace
} // namespace corvanel
