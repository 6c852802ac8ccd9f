#include "Corvanel/Tests/App/EndToEndFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using namespace test::e2e;
using namespace std::chrono_literals;

// What the library window says over the accessibility bus about a search for the meeting titled as the
// argument says, one line each:
//   "field <focused|unfocused>\t<text>" for the search field,
//   "row <selected|unselected>" for each shown list item named from that title (a row's name starts with
//   it; the day list keeps rows of its own behind the results, hidden),
//   "heading" for a heading that is the title.
const std::string librarySearchScript = accessibilityScript(R"(
title = sys.argv[1]
def report(node, depth):
    role, name = node.getRoleName(), node.name or ""
    state = node.getState()
    if name == "Search meetings" and role != "list":
        try:
            text = node.queryText().getText(0, -1)
        except Exception:
            text = ""
        print("field " + ("focused" if state.contains(pyatspi.STATE_FOCUSED) else "unfocused") + "\t" + text)
    elif role == "list item" and name.startswith(title + ",") and state.contains(pyatspi.STATE_SHOWING):
        print("row " + ("selected" if state.contains(pyatspi.STATE_SELECTED) else "unselected"))
    elif role == "heading" and name == title:
        print("heading")
everywhere(report)
)");

struct SearchSeen {
    bool fieldFocused = false;
    std::string fieldText;
    int rows = 0;
    int selectedRows = 0;
    bool heading = false;
};

// Reads the script's lines.
SearchSeen parseSeen(const std::string& output) {
    SearchSeen found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("field ")) {
            const std::size_t tab = line.find('\t');
            found.fieldFocused = line.compare(6, tab - 6, "focused") == 0;
            found.fieldText = tab == std::string::npos ? "" : line.substr(tab + 1);
        } else if (line == "row selected") {
            ++found.rows;
            ++found.selectedRows;
        } else if (line == "row unselected") {
            ++found.rows;
        } else if (line == "heading") {
            found.heading = true;
        }
    }
    return found;
}

// Two hundred meetings about everyday things; only the one titled `wanted` ever mentions `word`.
std::string writeLibrary(const std::filesystem::path& library, const std::string& word, int wanted) {
    static const char* topics[] = {"budget",   "travel", "office",  "numbers",  "hiring",   "roadmap",
                                   "design",   "launch", "review",  "customers", "schedule", "support",
                                   "contract", "survey", "pricing", "training"};
    std::mt19937_64 random(70);
    auto topic = [&] { return std::string(topics[random() % std::size(topics)]); };
    MeetingStore store(library);
    std::string title;
    for (int index = 0; index < 200; ++index) {
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = index == wanted ? "Harbour lease review" : "Weekly " + topic() + " sync " + std::to_string(index);
        meeting.createdAt = Date::fromTimeIntervalSince1970(1'790'000'000.0 - index * 7200.0);
        meeting.duration = 1800;
        meeting.localeIdentifier = "en_US";
        meeting.state = Meeting::State::transcribed;
        store.create(meeting);
        std::vector<Utterance> lines;
        for (int line = 0; line < 4; ++line) {
            Utterance utterance;
            utterance.id = UUID::random();
            utterance.source = line % 2 == 0 ? AudioSource::system : AudioSource::microphone;
            utterance.speaker = SpeakerID{line % 2 == 0 ? "spk-1" : "spk-2"};
            utterance.text = "We talked about the " + topic() + " and the " + topic() + " again";
            if (index == wanted && line == 2)
                utterance.text = "The " + word + " from the bakery was the best part of the " + topic();
            utterance.start = 10.0 * line;
            utterance.end = utterance.start + 8;
            lines.push_back(std::move(utterance));
        }
        store.save(TranscriptDocument(std::move(lines), {{"spk-1", SpeakerInfo{"Dora Dahl", 1}},
                                                         {"spk-2", SpeakerInfo{"Omar Ito", 2}}},
                                      UUID::random()),
                   meeting.id);
        if (index == wanted)
            title = meeting.title;
    }
    return title;
}

TEST_F(EndToEnd, AWordTypedAfterTheSearchShortcutFindsItsMeetingAndReturnOpensIt) {
    const std::string word = "marzipan";
    const std::string title = writeLibrary(library(), word, 137);
    const std::filesystem::path script = root.path() / "library-search.py";
    std::ofstream(script) << librarySearchScript;
    auto seen = [&](const std::string& meetingTitle) {
        return parseSeen(run({"/usr/bin/python3", script.string(), meetingTitle}));
    };
    // The application makes the meetings searchable itself: none is in an index yet.
    ASSERT_FALSE(std::filesystem::exists(library() / ".search" / "index.sqlite"));
    startApplication();
    std::optional<std::pair<std::string, Geometry>> libraryWindow;
    ASSERT_TRUE(waitFor(patience, [&] { return (libraryWindow = windowSized(1080, 720)).has_value(); }))
        << applicationLog();

    // "Search All Meetings" puts the keys in the field. A window still starting may miss the shortcut, so it
    // is pressed again while the field has no focus.
    SearchSeen now;
    ASSERT_TRUE(waitFor(patience, [&] {
        xdotool({"windowfocus", "--sync", libraryWindow->first});
        std::this_thread::sleep_for(300ms);
        xdotool({"key", "ctrl+alt+f"});
        return waitFor(5s, [&] { return (now = seen(title)).fieldFocused; });
    })) << accessibleNames() << applicationLog();

    // The word of one transcript, typed as a user does; the field is typed over again only if the keys
    // did not all reach it.
    ASSERT_TRUE(waitFor(patience, [&] {
        if ((now = seen(title)).fieldText != word) {
            xdotool({"key", "ctrl+a"});
            xdotool({"type", "--delay", "80", word});
        }
        return waitFor(30s, [&] { return (now = seen(title)).rows > 0; });
    })) << "field \"" << now.fieldText << "\"\n" << accessibleNames() << applicationLog();
    // Only the meeting that said it is found, and nothing is selected or open yet.
    EXPECT_EQ(now.rows, 1) << accessibleNames();
    EXPECT_EQ(now.selectedRows, 0);
    EXPECT_FALSE(now.heading);
    std::this_thread::sleep_for(500ms);
    screenshot(libraryWindow->second, "app-library-search-results");

    // Return in the field opens the first result: its row is selected and its page is headed by its title.
    ASSERT_TRUE(waitFor(patience, [&] {
        if (!(now = seen(title)).fieldFocused) {
            xdotool({"windowfocus", "--sync", libraryWindow->first});
            xdotool({"key", "ctrl+alt+f"});
            std::this_thread::sleep_for(300ms);
        }
        xdotool({"key", "Return"});
        return waitFor(10s, [&] {
            now = seen(title);
            return now.selectedRows == 1 && now.heading;
        });
    })) << "rows " << now.rows << ", selected " << now.selectedRows << ", heading " << now.heading << "\n"
        << accessibleNames() << applicationLog();
    std::this_thread::sleep_for(500ms);
    screenshot(libraryWindow->second, "app-library-search-opened");

    EXPECT_EQ(stopApplication(), 0);
}

} // namespace
} // namespace corvanel
