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
//   "row focused" besides for a row that holds the keys,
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
        if state.contains(pyatspi.STATE_FOCUSED):
            print("row focused")
    elif role == "heading" and name == title:
        print("heading")
everywhere(report)
)");

struct SearchSeen {
    bool fieldFocused = false;
    std::string fieldText;
    int rows = 0;
    int selectedRows = 0;
    bool rowFocused = false;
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
        } else if (line == "row focused") {
            found.rowFocused = true;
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

// The Edit menu's items as the accessibility bus tells them, once the menu shows: "<title>\t<enabled|disabled>"
// for each item named as the arguments say.
const std::string editMenuScript = accessibilityScript(R"(
wanted = sys.argv[1:]
def report(node, depth):
    if node.getRoleName() == "menu item" and node.name in wanted and node.getState().contains(pyatspi.STATE_SHOWING):
        print(node.name + "\t" + ("enabled" if node.getState().contains(pyatspi.STATE_ENABLED) else "disabled"))
everywhere(report)
)");

// Whether a paragraph of the reader holds the keys: "focused <speaker>" for the text element that does.
const std::string paragraphFocusScript = accessibilityScript(R"(
speakers = sys.argv[1:]
def report(node, depth):
    if node.getRoleName() == "text" and node.name in speakers and node.getState().contains(pyatspi.STATE_FOCUSED):
        print("focused " + node.name)
everywhere(report)
)");

// What the clipboard of the display holds, as another application pastes it.
const std::string clipboardScript = R"(import tkinter
root = tkinter.Tk()
root.withdraw()
try:
    print(root.clipboard_get(), end="")
except tkinter.TclError:
    pass
)";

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


// By keyboard alone: Tab from the search field to the result, Return opens it, Tab goes on into its
// transcript, and Ctrl+A and Ctrl+C copy it, as Select All and Copy of the Edit menu do; the menu's greyed
// items read as not enabled, over the accessibility bus as a screen reader reads them.
TEST_F(EndToEnd, AResultOpenedByReturnIsCopiedByKeysAndFromTheEditMenu) {
    const std::string word = "marzipan";
    const std::string title = writeLibrary(library(), word, 11);
    for (const auto& [file, text] : {std::pair{"library-search.py", &librarySearchScript},
                                     std::pair{"edit-menu.py", &editMenuScript},
                                     std::pair{"paragraph-focus.py", &paragraphFocusScript},
                                     std::pair{"clipboard.py", &clipboardScript}})
        std::ofstream(root.path() / file) << *text;
    auto script = [&](const char* file, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/usr/bin/python3", (root.path() / file).string()});
        return run(arguments);
    };
    auto seen = [&] { return parseSeen(script("library-search.py", {title})); };
    startApplication();
    std::optional<std::pair<std::string, Geometry>> libraryWindow;
    ASSERT_TRUE(waitFor(patience, [&] { return (libraryWindow = windowSized(1080, 720)).has_value(); }))
        << applicationLog();
    auto key = [&](const std::string& keys) {
        xdotool({"windowfocus", "--sync", libraryWindow->first});
        xdotool({"key", keys});
    };

    SearchSeen now;
    ASSERT_TRUE(waitFor(patience, [&] {
        key("ctrl+alt+f");
        return waitFor(5s, [&] { return (now = seen()).fieldFocused; });
    })) << accessibleNames() << applicationLog();
    ASSERT_TRUE(waitFor(patience, [&] {
        if ((now = seen()).fieldText != word) {
            key("ctrl+a");
            xdotool({"type", "--delay", "80", word});
        }
        return waitFor(30s, [&] { return (now = seen()).rows > 0; });
    })) << "field \"" << now.fieldText << "\"\n" << accessibleNames() << applicationLog();

    // Tab goes on from the field until the result's row holds the keys; Return opens it.
    for (int press = 0; press < 12 && !(now = seen()).rowFocused; ++press) {
        key("Tab");
        waitFor(3s, [&] { return (now = seen()).rowFocused; });
    }
    ASSERT_TRUE(now.rowFocused) << accessibleNames();
    EXPECT_EQ(now.selectedRows, 0);
    key("Return");
    ASSERT_TRUE(waitFor(patience, [&] {
        now = seen();
        return now.selectedRows == 1 && now.heading;
    })) << "rows " << now.rows << ", selected " << now.selectedRows << "\n" << accessibleNames() << applicationLog();

    // The Edit menu, opened as assistive technologies open it, tells which of its items can act on the
    // control that holds the keys.
    auto editItems = [&] {
        std::string told;
        waitFor(patience, [&] {
            if ((told = script("edit-menu.py", {"Copy", "Select All"})).find("Select All") != std::string::npos &&
                told.find("Copy") != std::string::npos)
                return true;
            accessibleAction("menu item", "Edit", "press");
            return waitFor(3s, [&] { return script("edit-menu.py", {"Copy", "Select All"}).find("Copy") != std::string::npos; });
        });
        told = script("edit-menu.py", {"Copy", "Select All"});
        key("Escape");
        return told;
    };
    std::string items = editItems();
    EXPECT_NE(items.find("Copy\tdisabled"), std::string::npos) << items;
    EXPECT_NE(items.find("Select All\tdisabled"), std::string::npos) << "a row offers no text\n" << items;

    // Tab reaches the transcript: one of its paragraphs, a text named for its speaker, holds the keys.
    std::string paragraph;
    for (int press = 0; press < 30 && paragraph.empty(); ++press) {
        key("Tab");
        waitFor(2s, [&] { return !(paragraph = script("paragraph-focus.py", {"Dora Dahl", "Omar Ito"})).empty(); });
    }
    ASSERT_FALSE(paragraph.empty()) << accessibleNames();
    items = editItems();
    EXPECT_NE(items.find("Copy\tdisabled"), std::string::npos) << "nothing is selected yet\n" << items;
    EXPECT_NE(items.find("Select All\tenabled"), std::string::npos) << items;

    // Select All, then Copy, from the menu: the whole transcript, one line a paragraph.
    auto clipboard = [&] { return script("clipboard.py", {}); };
    auto holdsTranscript = [&](const std::string& text) {
        return text.find("The " + word + " from the bakery") != std::string::npos &&
               text.find("Dora Dahl: ") != std::string::npos && text.find("Omar Ito: ") != std::string::npos &&
               std::count(text.begin(), text.end(), '\n') == 3;
    };
    std::string pressed;
    ASSERT_TRUE(waitFor(patience, [&] {
        if (script("edit-menu.py", {"Select All"}).empty())
            accessibleAction("menu item", "Edit", "press");
        return (pressed = accessibleAction("menu item", "Select All", "press", true)) == "done\n";
    })) << pressed << accessibleNames();
    items = editItems();
    EXPECT_NE(items.find("Copy\tenabled"), std::string::npos) << "Copy after Select All\n" << items;
    std::string copied;
    EXPECT_TRUE(waitFor(patience, [&] {
        if (script("edit-menu.py", {"Copy"}).empty())
            accessibleAction("menu item", "Edit", "press");
        accessibleAction("menu item", "Copy", "press", true);
        return waitFor(3s, [&] { return holdsTranscript(copied = clipboard()); });
    })) << "the clipboard holds \"" << copied << "\"";

    // By keys: the caret moves and Shift with the arrows selects; Ctrl+C copies that, Ctrl+A and Ctrl+C all.
    key("Left");
    for (int press = 0; press < 3; ++press)
        key("shift+Right");
    key("ctrl+c");
    EXPECT_TRUE(waitFor(30s, [&] { return (copied = clipboard()).size() == 3; })) << "\"" << copied << "\"";
    key("ctrl+a");
    key("ctrl+c");
    EXPECT_TRUE(waitFor(30s, [&] { return holdsTranscript(copied = clipboard()); })) << "\"" << copied << "\"";

    EXPECT_EQ(stopApplication(), 0);
}

} // namespace
} // namespace corvanel
