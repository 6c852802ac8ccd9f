#include "CorvanelKit/Readers/MeetingWindowProbe.h"

#include "CorvanelKit/Tests/Capture/LogLines.h"
#include "CorvanelKit/Tests/Readers/ScriptedReader.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using namespace MeetingWindowProbe;

TEST(MeetingWindowProbe, TargetsAndTheirFiles) {
    struct Case {
        const char* target;
        std::optional<std::int32_t> pid;
        const char* file;
    };
    const Case cases[] = {
        {"pid:412", 412, "probe-pid-412.txt"},
        {"pid:-3", -3, "probe-pid--3.txt"},
        {"pid:", std::nullopt, "probe-pid-.txt"},
        {"pid:abc", std::nullopt, "probe-pid-abc.txt"},
        {"pid:2147483648", std::nullopt, "probe-pid-2147483648.txt"},
        {"pid:12:3", std::nullopt, "probe-pid-12-3.txt"},
        {"us.zoom.Zoom", std::nullopt, "probe-us.zoom.Zoom.txt"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(targetPid(row.target), row.pid) << row.target;
        EXPECT_EQ(dumpFileName(row.target), row.file);
    }
}

TEST(MeetingWindowProbe, DescriptionsOfElements) {
    const std::string long160(160, 'a');
    std::string long161 = std::string(60, 'b') + "x" + std::string(100, 'c');
    struct Case {
        AXValues values;
        std::string line;
    };
    const Case cases[] = {
        {AXValues({{"AXRole", std::string("AXButton")},
                   {"AXSubrole", std::string("AXToggle")},
                   {"AXTitle", std::string("Mute\nnow")},
                   {"AXDescription", std::string("")},
                   {"AXValue", 1.0},
                   {"AXDOMClassList", std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
                   {"AXPosition", AXPoint{10.7, 20}},
                   {"AXSize", AXSize{100.2, 30.9}},
                   {"AXChildren", std::vector<AXElement>{AXElement::memory(1), AXElement::memory(2)}}}),
         "AXButton/AXToggle title=“Mute⏎now” value=1 class=a b c d e f g h @10,20 100×30 [2]"},
        {AXValues({{"AXValue", true}, {"AXPosition", AXPoint{1, 2}}, {"AXURL", AXURL{"https://x.example/"}}}),
         "? value=1"},
        {AXValues({{"AXRole", std::string("AXStaticText")}, {"AXValue", long160}}),
         "AXStaticText value=“" + long160 + "”"},
        {AXValues({{"AXRole", std::string("AXStaticText")}, {"AXValue", long161}}),
         "AXStaticText value=“" + std::string(60, 'b') + "…" + std::string(99, 'c') + "”"},
        {AXValues({{"AXRole", std::string("AXGroup")}, {"AXIdentifier", std::string("grid")},
                   {"AXHelp", std::string("Shows people")}, {"AXDOMIdentifier", std::string("main")},
                   {"AXValue", 0.25}}),
         "AXGroup id=“grid” help=“Shows people” dom=“main” value=0.25"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(describe(row.values), row.line);
}

TEST(MeetingWindowProbe, ChangesBetweenLooks) {
    const std::vector<Line> before{{"w0", "AXWindow [2]"}, {"w0.0", "  AXButton title=“Mute”"}, {"w0.1", "  AXGroup"}};
    const std::vector<Line> after{{"w0", "AXWindow [2]"}, {"w0.0", "  AXButton title=“Unmute”"}, {"w0.2", "  AXImage"}};
    EXPECT_EQ(changes(before, after), (std::vector<std::string>{"~ w0.0  AXButton title=“Mute”  →  AXButton title=“Unmute”",
                                                                "+ w0.2    AXImage", "- w0.1  AXGroup"}));
    EXPECT_TRUE(changes(before, before).empty());
}

TEST(MeetingWindowProbe, ARecordingReplaysThroughTheReader) {
    test::LogLines log;
    MemoryAXTree::Recording recording{
        "org.example.Meeting",
        "2.1",
        {{{{"AXRole", "AXWindow"}, {"AXTitle", "Call"}},
          {{{{"AXRole", "AXButton"}, {"AXTitle", "Unmute"}, {"AXSize", MemoryAXTree::Pair{30, 20}}}, {}}}}}};
    ManualContinuousClock clock;
    EXPECT_EQ(replay(MeetingAppDetector::Kind::teams, recording.encoded(), 0, clock),
              "org.example.Meeting 2.1, recorded\nlook 1 (0 ms): people []; speaking []; muted\n");
    recording.windows.clear();
    recording.version.reset();
    EXPECT_EQ(replay(MeetingAppDetector::Kind::webex, recording.encoded(), 2, clock),
              "org.example.Meeting ?, recorded\nlook 1 (0 ms): people []; speaking []; unread\n"
              "look 2 (0 ms): people []; speaking []; unread\n");
    EXPECT_THROW(replay(MeetingAppDetector::Kind::teams, R"({"bundleID": 1})", 1, clock), DecodingError);
}

TEST(MeetingWindowProbe, EachLookStaysOnOneLineWhateverTheNamesHold) {
    auto script = std::make_shared<test::ScriptedReader::Script>();
    script->looks.push_back(MeetingSnapshot(
        MeetingAppDetector::Kind::zoom,
        {test::person("1", "Ann \"A\"\nLee", true), test::person("2", "C:\\x")}, {"1"}, true, false));
    script->looks.push_back(std::nullopt);
    script->miss = "no tiles";
    test::ScriptedReader reader(MeetingAppDetector::Kind::zoom, true, script);
    ManualContinuousClock clock;
    EXPECT_EQ(
        looks(reader, 2, 0, clock),
        R"x(look 1 (0 ms): people ["Ann \"A\"\nLee (self)", "C:\\x"]; speaking ["Ann \"A\"\nLee"] (inferred); )x"
        "unmuted\nlook 2 (0 ms): nothing seen: no tiles\n");
}

TEST(MeetingWindowProbe, RecordingsKeepWhatTheReadersRead) {
    MemoryAXTree tree;
    const AXElement application = tree.addApplication(
        3, {{{{"AXRole", "AXWindow"}, {"AXSize", MemoryAXTree::Pair{300, 200}}, {"AXEnabled", true}},
             {{{{"AXRole", "AXButton"}, {"AXTitle", "Mute"}, {"AXDOMClassList", {"tile", "self"}}}, {}},
              {{{"AXRole", "AXStaticText"}, {"AXValue", 2}}, {}}}}});
    const Snapshot taken = snapshot(application, tree);
    EXPECT_EQ(taken.lines, (std::vector<Line>{{"w0", "AXWindow [2]"},
                                               {"w0.0", "  AXButton title=“Mute” class=tile self"},
                                               {"w0.1", "  AXStaticText value=2"}}));
    ASSERT_EQ(taken.windows.size(), 1u);
    // A size without a position is kept; attributes the probe does not ask for are not.
    EXPECT_EQ(taken.windows[0].attributes,
              (MemoryAXTree::Attributes{{"AXRole", "AXWindow"}, {"AXSize", MemoryAXTree::Pair{300, 200}}}));
    EXPECT_EQ(taken.windows[0].children[0].attributes.at("AXDOMClassList"), MemoryAXTree::Value({"tile", "self"}));
    EXPECT_EQ(taken.windows[0].children[1].attributes.at("AXValue"), MemoryAXTree::Value(2));
}

} // namespace
} // namespace corvanel
