#include "Corvanel/Tests/App/EndToEndFixture.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelSync/Server/SyncServerSettings.h"
#include "CorvanelSync/State/SyncStateStore.h"
#include "CorvanelSync/Tests/Server/PostgresCluster.h"
#include "Platform/System/HardwareIdentifier.h"

namespace corvanel::test::e2e {
namespace {

// Reads the text of the first object with the given role and name: its characters, or with a third
// argument "count" only how many there are (a password field shows no more). Prints nothing when there
// is no such object.
constexpr const char* fieldTextBody = R"(
role, name = sys.argv[1], sys.argv[2]
node = first(lambda node: node.getRoleName() == role and (node.name or "") == name)
if node is not None:
    text = node.queryText().getText(0, -1)
    print(len(text) if len(sys.argv) > 3 else text, end="")
)";

// Answers the save dialog titled as the first argument: the file name field takes the path of the second,
// and its Save button is pressed. Prints "done", or what it found instead.
constexpr const char* saveDialogBody = R"(
title, path = sys.argv[1], sys.argv[2]
dialog = first(lambda node: node.getRoleName() in ("dialog", "file chooser") and (node.name or "") == title)
if dialog is None:
    print("no dialog")
    sys.exit(0)
def editable(node):
    if node.getRoleName() != "text":
        return False
    try:
        node.queryEditableText()
    except NotImplementedError:
        return False
    return "name" in (node.name or "").lower()
field = find(dialog, editable, 0)
button = find(dialog, lambda node: node.getRoleName() == "push button" and (node.name or "") == "Save", 0)
if field is None or button is None:
    print("no field" if field is None else "no button")
    sys.exit(0)
field.queryEditableText().setTextContents(path)
if field.queryText().getText(0, -1) != path:
    print("not typed")
    sys.exit(0)
action = button.queryAction()
action.doAction([action.getName(i).lower() for i in range(action.nActions)].index("press"))
print("done")
)";

// Two computers of one user, each a desktop of its own (display, session bus, accessibility bus and keyring),
// running the real application in a tree of its own (home, data, configuration, runtime) and syncing through
// a private PostgreSQL cluster. No keyring carries the library key from one to the other: the recovery key does.
class SyncEndToEnd : public EndToEnd {
protected:
    struct Computer {
        TemporaryFolder root;
        pid_t application = -1;
        std::filesystem::path library() const { return root.path() / "data" / "Corvanel" / "Library"; }
        std::filesystem::path defaultsFile() const { return root.path() / "config" / "Corvanel" / "defaults.json"; }
        std::string debugLog() const {
            std::ifstream file(root.path() / "data" / "Corvanel" / "debug.log");
            std::stringstream text;
            text << file.rdbuf();
            return text.str();
        }
    };

    void SetUp() override {
        withTray = false;
        for (Computer* computer : {&a, &b})
            for (const char* folder : {"home", "data", "config", "cache", "runtime"}) {
                std::filesystem::create_directories(computer->root.path() / folder);
                std::filesystem::permissions(computer->root.path() / folder, std::filesystem::perms::owner_all);
            }
        // The fixture's desktop is A's.
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (auto why = PostgresCluster::unavailable())
            GTEST_SKIP() << *why;
        if (auto failed = keyring.start())
            GTEST_SKIP() << *failed;
        // B's desktop. Its bus is this process's session bus from here on, so that the password below goes
        // to B's keyring alone.
        if (auto failed = displayB.start("1600x900x24"))
            GTEST_SKIP() << *failed;
        if (auto failed = busB.start())
            GTEST_SKIP() << *failed;
        if (auto failed = keyringB.start())
            GTEST_SKIP() << *failed;
        accessibilityB = test::spawnChild({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, deskOf(b),
                                          std::nullopt);
        std::ofstream(root.path() / "fieldtext.py") << accessibilityScript(fieldTextBody);
        std::ofstream(root.path() / "savedialog.py") << accessibilityScript(saveDialogBody);

        cluster.start();
        user = cluster.addUser("ada");
        for (Computer* computer : {&a, &b})
            prepare(*computer);
        // B was set up earlier and has sync on, as its Sync pane's switch leaves it; A is set up in its pane.
        UserDefaults defaults(b.defaultsFile());
        SyncServerSettings settings(defaults);
        settings.setHost(cluster.socketFolder());
        settings.setPort(cluster.port());
        settings.setDatabase(user.database);
        settings.setRole(user.role);
        settings.setPassword(user.password);
        ASSERT_EQ(keyringB.itemLabels({{"service", SyncServerSettings::passwordService}}).size(), 1u);
        ASSERT_TRUE(keyring.itemLabels({{"service", SyncServerSettings::passwordService}}).empty());
        SyncStateStore state(b.library());
        SyncStateStore::Identity identity = state.identity(platform::HardwareIdentifier::current());
        identity.isEnabled = true;
        state.saveIdentity(identity);
    }

    void TearDown() override {
        for (Computer* computer : {&a, &b})
            stop(*computer);
        test::stopChild(accessibilityB);
        EndToEnd::TearDown();
    }

    // The user's earlier answers and command-line access.
    void prepare(Computer& computer) {
        std::filesystem::create_directories(computer.defaultsFile().parent_path());
        UserDefaults defaults(computer.defaultsFile());
        defaults.set("didConfirmRecordingConsent", true);
        defaults.set("speakerIdentification", std::string("voice"));
        defaults.set("speechModelHub", std::string("http://127.0.0.1:9"));
        std::filesystem::create_directories(computer.library());
        std::ofstream(computer.library() / ".command-line-access");
        keepTransformPlans(computer.root.path() / "cache");
    }

    // The computer's desktop session: its tree, and B's display and bus for B.
    std::vector<std::string> deskOf(const Computer& computer) const {
        std::vector<std::string> env = desktop();
        for (std::string& entry : env) {
            for (auto [name, folder] : {std::pair{"HOME=", "home"}, std::pair{"XDG_DATA_HOME=", "data"},
                                        std::pair{"XDG_CONFIG_HOME=", "config"}, std::pair{"XDG_CACHE_HOME=", "cache"},
                                        std::pair{"XDG_RUNTIME_DIR=", "runtime"}})
                if (entry.rfind(name, 0) == 0)
                    entry = std::string(name) + (computer.root.path() / folder).string();
            if (&computer == &b && entry.rfind("DISPLAY=", 0) == 0)
                entry = "DISPLAY=" + displayB.display();
            if (&computer == &b && entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
                entry = "DBUS_SESSION_BUS_ADDRESS=" + busB.address();
        }
        return env;
    }
    std::vector<std::string> environment(const Computer& computer) const {
        std::vector<std::string> env = deskOf(computer);
        env.push_back("PULSE_SERVER=" + pulse.address());
        env.push_back("QT_QPA_PLATFORM=" + platform);
        env.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
        return env;
    }

    void start(Computer& computer) {
        computer.application =
            spawnLogged({CORVANEL_EXECUTABLE, "--open"}, environment(computer), computer.root.path() / "application.log");
    }
    void stop(Computer& computer) {
        if (computer.application <= 0)
            return;
        ::kill(computer.application, SIGTERM);
        const auto deadline = Clock::now() + patience;
        while (::waitpid(computer.application, nullptr, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(computer.application, SIGKILL);
                ::waitpid(computer.application, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        computer.application = -1;
    }

    // A program of the computer's desktop run to its end: what it printed.
    std::string runOn(const Computer& computer, const std::vector<std::string>& argv) const {
        return run(argv, deskOf(computer));
    }
    std::string script(const Computer& computer, const char* name, std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"/usr/bin/python3", (root.path() / name).string()});
        return runOn(computer, arguments);
    }
    std::string act(const Computer& computer, const std::string& role, const std::string& name,
                    const std::string& action) const {
        return script(computer, "action.py", {role, name, action});
    }
    std::string names(const Computer& computer) const { return script(computer, "names.py", {}); }
    bool says(const Computer& computer, const std::string& line) const {
        return names(computer).find(line) != std::string::npos;
    }
    std::string xdotool(const Computer& computer, std::vector<std::string> words) const {
        words.insert(words.begin(), "/usr/bin/xdotool");
        return runOn(computer, words);
    }
    // The computer's visible window of this size.
    std::optional<std::string> windowOf(const Computer& computer, int width, int height) const {
        std::istringstream ids(xdotool(computer, {"search", "--onlyvisible", "--class", "corvanel"}));
        std::string id;
        while (ids >> id) {
            const Geometry geometry = geometryFromShell(xdotool(computer, {"getwindowgeometry", "--shell", id}));
            if (geometry.width == width && geometry.height == height)
                return id;
        }
        return std::nullopt;
    }
    void shoot(const Computer& computer, const std::string& window, const std::string& name) const {
        std::filesystem::create_directories(CORVANEL_SCREENSHOTS);
        const Geometry g = geometryFromShell(xdotool(computer, {"getwindowgeometry", "--shell", window}));
        const std::string shown = &computer == &b ? displayB.display() : display.display();
        runOn(computer, {"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                         std::to_string(g.width) + "x" + std::to_string(g.height), "-i",
                         shown + "+" + std::to_string(g.x) + "," + std::to_string(g.y), "-frames:v", "1",
                         std::string(CORVANEL_SCREENSHOTS) + "/" + name + ".png"});
    }

    // The settings window on its Sync tab, opened from the library window's keys: its window.
    std::optional<std::string> openSyncPane(const Computer& computer) const {
        std::optional<std::string> library, settings;
        if (!waitFor(patience, [&] { return (library = windowOf(computer, 1080, 720)).has_value(); }))
            return std::nullopt;
        if (!waitFor(patience, [&] {
                if ((settings = windowOf(computer, 640, 600)))
                    return true;
                xdotool(computer, {"windowfocus", "--sync", *library});
                xdotool(computer, {"key", "ctrl+comma"});
                return waitFor(2s, [&] { return (settings = windowOf(computer, 640, 600)).has_value(); });
            }))
            return std::nullopt;
        if (!waitFor(patience, [&] { return act(computer, "page tab", "Sync", "press") == "done\n"; }))
            return std::nullopt;
        return settings;
    }

    // Types `value` into the pane's field named `field` as a user does, until the field holds it (a
    // password field only shows as many characters). Keys that went nowhere while the window was not
    // ready yet are typed again over whatever took them.
    bool typeInto(const Computer& computer, const std::string& window, const std::string& field,
                  const std::string& value, const std::string& role = "text") const {
        const bool hidden = role == "password text";
        auto holds = [&] {
            return hidden ? script(computer, "fieldtext.py", {role, field, "count"}) == std::to_string(value.size())
                          : script(computer, "fieldtext.py", {role, field}) == value;
        };
        return waitFor(patience, [&] {
            if (holds())
                return true;
            xdotool(computer, {"windowfocus", "--sync", window});
            if (act(computer, role, field, "setfocus") != "done\n")
                return false;
            xdotool(computer, {"key", "ctrl+a", "BackSpace"});
            xdotool(computer, {"type", "--delay", "10", value});
            return waitFor(5s, holds);
        });
    }

    // A transcribed meeting recorded on this computer, its one line saying `words`.
    UUID addMeeting(const Computer& computer, const std::string& title, const std::string& words, double createdAt) {
        MeetingStore store(computer.library());
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = title;
        meeting.createdAt = Date{createdAt};
        meeting.localeIdentifier = "en_US";
        meeting.state = Meeting::State::transcribed;
        meeting.duration = 60;
        store.create(meeting);
        Utterance line;
        line.id = UUID::random();
        line.source = AudioSource::system;
        line.speaker = SpeakerID{"spk-1"};
        line.text = words;
        line.start = 1;
        line.end = 4;
        store.save(TranscriptDocument({line}, {{"spk-1", SpeakerInfo{"Ann", 1}}}, UUID::random()), meeting.id);
        return meeting.id;
    }

    // The titles `corvanel list --json` prints in the tree, sorted; all of them, past the list's usual 20.
    std::vector<std::string> listed(const Computer& computer) const {
        ProgramRun run = runProgram({CORVANEL_EXECUTABLE, "list", "--json", "--limit", "100"}, environment(computer));
        nlohmann::json meetings = nlohmann::json::parse(run.output, nullptr, false);
        std::vector<std::string> titles;
        if (meetings.is_object() && meetings.contains("meetings"))
            meetings = meetings["meetings"];
        if (meetings.is_array())
            for (const auto& meeting : meetings)
                titles.push_back(meeting.value("title", ""));
        std::sort(titles.begin(), titles.end());
        return titles;
    }

    static std::string fileText(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string transcript(const Computer& computer, const UUID& meeting) const {
        return fileText(computer.library() / (meeting.uuidString() + ".meeting") / "transcript.json");
    }
    // One bit of a record's sealed body flipped, as a new change of its zone that every computer hears of.
    static std::string flipLastByte(const std::string& record) {
        const std::string name = "'" + record + "'";
        return "WITH bumped AS (UPDATE zone SET change = change + 1 WHERE name = (SELECT zone FROM record WHERE name = " +
               name + ") RETURNING change) UPDATE record SET body = set_byte(body, octet_length(body) - 1, "
               "get_byte(body, octet_length(body) - 1) # 1), change = (SELECT change FROM bumped), "
               "tag = nextval('record_tag') WHERE name = " + name + "; SELECT pg_notify('corvanel_changes', 'psql');";
    }
    static std::size_t occurrences(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }
    static bool logSays(const Computer& computer, const std::string& line) {
        return computer.debugLog().find(line) != std::string::npos;
    }
    std::string story() const {
        return "--- A\n" + a.debugLog() + fileText(a.root.path() / "application.log") + "\n--- B\n" + b.debugLog() +
               fileText(b.root.path() / "application.log") + "\n--- server\n" + cluster.serverLog();
    }

    // As a user sets the server up in the Sync pane of `settings`: the host (a socket folder), the cluster's
    // port, the user's database, role and password typed in, Save pressed, then, once the pane offers it
    // without a relaunch, the switch turned on. Call with ASSERT_NO_FATAL_FAILURE.
    void turnOnSync(const Computer& computer, const std::string& settings, const std::string& host) {
        for (auto [field, value] : {std::pair<std::string, std::string>{"Host or socket folder", host},
                                    {"Port", std::to_string(cluster.port())},
                                    {"Database", user.database},
                                    {"Role", user.role}})
            ASSERT_TRUE(typeInto(computer, settings, field, value)) << field << "\n" << names(computer);
        ASSERT_TRUE(typeInto(computer, settings, "Password", user.password, "password text")) << names(computer);
        std::string pressed;
        ASSERT_TRUE(waitFor(patience, [&] { return (pressed = act(computer, "push button", "Save", "press")) == "done\n"; }))
            << pressed << names(computer);
        ASSERT_TRUE(waitFor(patience, [&] { return says(computer, "label\tOff. Meetings stay on this computer.\n"); }))
            << names(computer) << story();
        ASSERT_TRUE(waitFor(patience, [&] {
            return (pressed = act(computer, "check box", "Sync with your server", "toggle")) == "done\n";
        })) << pressed << names(computer) << story();
    }

    KeyringDaemon keyring{bus};
    test::VirtualDisplay displayB;
    test::PrivateSessionBus busB;
    KeyringDaemon keyringB{busB};
    pid_t accessibilityB = -1;
    PostgresCluster cluster;
    PostgresCluster::User user;
    Computer a, b;
};

TEST_F(SyncEndToEnd, TwoComputersKeepOneLibraryThroughTheSyncServer) {
    const UUID onA = addMeeting(a, "Budget review", "We fund the pomegranate project", 700'000'000);
    const UUID onB = addMeeting(b, "Design sync", "The heliotrope palette stays", 700'003'600);

    // On A the server is set up in the Sync pane, as assistive technologies and the keyboard reach it.
    start(a);
    const std::optional<std::string> settingsA = openSyncPane(a);
    ASSERT_TRUE(settingsA) << names(a) << story();
    ASSERT_TRUE(waitFor(patience, [&] { return says(a, "Sync isn’t available until your sync server is set up below."); }))
        << names(a);
    // The greyed switch reads as greyed.
    EXPECT_EQ(script(a, "enabled.py", {"check box", "Sync with your server"}), "not enabled\n") << names(a);
    // Saved, the switch can be turned on without a relaunch.
    ASSERT_NO_FATAL_FAILURE(turnOnSync(a, *settingsA, cluster.socketFolder()));
    std::string pressed;
    EXPECT_EQ(keyring.itemLabels({{"service", SyncServerSettings::passwordService}}).size(), 1u);

    // A finds no key on the server and makes it; its recovery key is shown at once.
    ASSERT_TRUE(waitFor(patience, [&] { return says(a, "push button\tSave as Text File…"); })) << names(a) << story();
    shoot(a, *settingsA, "app-sync-recovery-key");
    // B is started once A's key is on the server, so that B finds it rather than making one of its own.
    ASSERT_TRUE(waitFor(patience, [&] { return cluster.psql(user.database, "SELECT count(*) FROM record WHERE name = 'key'") == "1\n"; }))
        << story();
    start(b);

    // The key is saved as a text file through the save dialog, readable by the user alone.
    const std::filesystem::path keyFile = a.root.path() / "home" / "Corvanel Recovery Key.txt";
    ASSERT_EQ(act(a, "push button", "Save as Text File…", "press"), "done\n");
    ASSERT_TRUE(waitFor(patience, [&] {
        return (pressed = script(a, "savedialog.py", {"Save Your Recovery Key", keyFile.string()})) == "done\n";
    })) << pressed << names(a);
    ASSERT_TRUE(waitFor(patience, [&] { return std::filesystem::exists(keyFile); })) << names(a) << story();
    EXPECT_EQ(std::filesystem::status(keyFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string recoveryKey;
    {
        std::istringstream lines(fileText(keyFile));
        std::string line;
        while (std::getline(lines, line))
            if (line.size() == 39 && std::count(line.begin(), line.end(), '-') == 7)
                recoveryKey = line;
    }
    ASSERT_FALSE(recoveryKey.empty()) << fileText(keyFile);
    ASSERT_EQ(act(a, "check box", "I saved my recovery key somewhere safe", "toggle"), "done\n") << names(a);
    ASSERT_TRUE(waitFor(patience, [&] { return (pressed = act(a, "push button", "Done", "press")) == "done\n"; }))
        << pressed << names(a);
    EXPECT_TRUE(waitFor(patience, [&] { return !says(a, "Save as Text File…"); })) << names(a);

    // B, with no key of its own, stays locked with its meetings alone until its entry sheet takes A's key.
    const std::optional<std::string> settingsB = openSyncPane(b);
    ASSERT_TRUE(settingsB) << names(b) << story();
    // The action row's button is in the tree while hidden: it is pressed once it shows.
    ASSERT_TRUE(waitFor(patience, [&] {
        return script(b, "shown.py", {}).find("push button\tEnter Recovery Key…") != std::string::npos;
    })) << names(b) << story();
    ASSERT_EQ(act(b, "push button", "Enter Recovery Key…", "press"), "done\n") << names(b);
    // Unlock is greyed until a recovery key is typed, and reads so.
    std::string unlock;
    EXPECT_TRUE(waitFor(patience, [&] { return (unlock = script(b, "enabled.py", {"push button", "Unlock"})) != "not found\n"; }))
        << names(b);
    EXPECT_EQ(unlock, "not enabled\n") << names(b);
    EXPECT_EQ(listed(b), std::vector<std::string>{"Design sync"});
    ASSERT_TRUE(typeInto(b, *settingsB, "Recovery key", recoveryKey)) << names(b);
    shoot(b, *settingsB, "app-sync-enter-recovery-key");
    ASSERT_TRUE(waitFor(patience, [&] { return (pressed = act(b, "push button", "Unlock", "press")) == "done\n"; }))
        << pressed << names(b);

    // Then each lists both meetings, with the same transcripts.
    const std::vector<std::string> both = {"Budget review", "Design sync"};
    ASSERT_TRUE(waitFor(patience, [&] { return listed(a) == both && listed(b) == both; }))
        << "A lists " << testing::PrintToString(listed(a)) << ", B " << testing::PrintToString(listed(b)) << "\n"
        << story();
    ASSERT_TRUE(waitFor(patience, [&] {
        return transcript(a, onB) == transcript(b, onB) && transcript(a, onA) == transcript(b, onA);
    })) << story();
    EXPECT_FALSE(transcript(b, onA).empty());
    EXPECT_TRUE(waitFor(patience, [&] { return !says(b, "push button\tUnlock"); })) << names(b);

    // The server holds names, sizes and sealed bodies only.
    const std::string dump = cluster.psql(user.database, "SELECT name, kind, encode(body, 'escape') FROM record");
    EXPECT_NE(dump.find("meeting." + onA.uuidString()), std::string::npos) << dump;
    for (const char* word : {"pomegranate", "heliotrope", "Budget", "Design"})
        EXPECT_EQ(dump.find(word), std::string::npos) << word;
    // A body changed on the server is refused, and B's library stays as it was.
    const std::filesystem::path meetingOnB = b.library() / (onA.uuidString() + ".meeting");
    const std::string meetingBefore = fileText(meetingOnB / "meeting.json") + fileText(meetingOnB / "transcript.json");
    const std::string record = "meeting." + onA.uuidString();
    cluster.psql(user.database, flipLastByte(record));
    ASSERT_TRUE(waitFor(patience, [&] { return logSays(b, "sync: couldn't apply " + record + ", kept to try again: "); }))
        << story();
    EXPECT_EQ(fileText(meetingOnB / "meeting.json") + fileText(meetingOnB / "transcript.json"), meetingBefore);
    // B's Sync pane says so in words, and no longer once the good copy has come.
    const std::string damaged =
        "1 record from your sync server was refused as damaged. It is kept to try again when a good copy arrives.";
    EXPECT_TRUE(waitFor(patience, [&] { return says(b, damaged); })) << names(b) << story();
    shoot(b, *settingsB, "app-sync-damaged-record");
    cluster.psql(user.database, flipLastByte(record));
    EXPECT_TRUE(waitFor(patience, [&] { return !says(b, damaged); })) << names(b) << story();

    // The server stopped while A sends: A says so until the server is back, and nothing is lost.
    stop(a);
    cluster.stop();
    addMeeting(a, "Offline notes", "Written while the server slept", 700'007'200);
    start(a);
    ASSERT_TRUE(waitFor(patience, [&] {
        return logSays(a, "sync: the sync server didn't answer: Could not reach your sync server.");
    })) << story();
    cluster.startServer();
    ASSERT_TRUE(waitFor(patience, [&] { return logSays(a, "sync: the sync server answers again"); })) << story();
    const std::vector<std::string> three = {"Budget review", "Design sync", "Offline notes"};
    ASSERT_TRUE(waitFor(patience, [&] { return listed(b) == three; }))
        << "B lists " << testing::PrintToString(listed(b)) << "\n" << story();

    // The library's quota at its use: A pauses for space; once it is raised, both converge.
    stop(a);
    const std::string used = cluster.psql(user.database, "SELECT used FROM library");
    ASSERT_EQ(cluster.setup({user.role, "--quota", used.substr(0, used.find('\n'))}).status, 0);
    addMeeting(a, "Quota check", "One meeting too many", 700'010'800);
    start(a);
    ASSERT_TRUE(waitFor(patience, [&] { return logSays(a, "sync: paused(storageFull)"); })) << story();
    ASSERT_EQ(cluster.setup({user.role, "--quota", "none"}).status, 0);
    stop(a);
    start(a);
    const std::vector<std::string> four = {"Budget review", "Design sync", "Offline notes", "Quota check"};
    ASSERT_TRUE(waitFor(patience, [&] { return listed(a) == four && listed(b) == four; }))
        << "A lists " << testing::PrintToString(listed(a)) << ", B " << testing::PrintToString(listed(b)) << "\n"
        << story();

    // The server's connections cut while both are idle, or the whole server restarted, or restarted while
    // A sends a batch of meetings: B listens again by itself and a new meeting on A still reaches it.
    std::vector<std::string> expected = four;
    struct Cut {
        const char* name;
        int meetings; // made on A before the cut
        bool midSend;
    } cuts[] = {
        {"the backends terminated while idle", 1, false},
        {"the server restarted while idle", 1, false},
        {"the server restarted while A sends", 20, true},
    };
    double createdAt = 700'020'000;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        std::vector<std::string> titles;
        for (int i = 0; i < cut.meetings; ++i)
            titles.push_back(std::string(cut.name) + " " + std::to_string(i));
        if (!cut.midSend) {
            if (std::string(cut.name).find("terminated") != std::string::npos)
                cluster.psql(user.database, "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                                            "usename = '" + user.role + "'");
            else
                cluster.restart();
        }
        stop(a);
        for (const std::string& title : titles)
            addMeeting(a, title, "Said after the cut", createdAt += 3600);
        // Each record A writes waits a while on the server, so that the restart finds A in the middle of
        // its batch rather than after it.
        if (cut.midSend)
            cluster.psql(user.database,
                         "CREATE FUNCTION slow_write() RETURNS trigger LANGUAGE plpgsql AS "
                         "$$BEGIN PERFORM pg_sleep(0.5); RETURN NEW; END$$; "
                         "CREATE TRIGGER slow_write BEFORE INSERT OR UPDATE ON record FOR EACH ROW "
                         "EXECUTE FUNCTION slow_write()");
        start(a);
        if (cut.midSend) {
            ASSERT_TRUE(waitFor(patience, [&] {
                return cluster.psql(user.database, "SELECT count(*) FROM pg_stat_activity WHERE usename = '" +
                                                       user.role + "' AND wait_event = 'PgSleep'") != "0\n";
            })) << story();
            // What A says of a failed exchange: the send's own line only when it is the first failure in a
            // row, else the server's failure under it (the fetch beside the send may fail first).
            const auto failures = [&] {
                const std::string log = a.debugLog();
                return occurrences(log, "sync: sending failed: ") + occurrences(log, "sync: the sync server failed: ");
            };
            const std::size_t failedBefore = failures();
            cluster.restart();
            cluster.psql(user.database, "DROP TRIGGER slow_write ON record; DROP FUNCTION slow_write()");
            // A's exchange was cut, and A says so.
            EXPECT_TRUE(waitFor(patience, [&] { return failures() > failedBefore; })) << story();
        }
        expected.insert(expected.end(), titles.begin(), titles.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_TRUE(waitFor(patience, [&] { return listed(b) == expected; }))
            << "B lists " << testing::PrintToString(listed(b)) << "\n" << story();
    }
    EXPECT_TRUE(logSays(b, "sync: listening to the sync server again")) << story();
}

// A first computer whose server does not answer says only that: no recovery key is asked for, since only
// the server can tell whether the library has a key yet.
TEST_F(SyncEndToEnd, AFirstComputerWithAnUnreachableServerIsNotAskedForARecoveryKey) {
    start(a);
    const std::optional<std::string> settingsA = openSyncPane(a);
    ASSERT_TRUE(settingsA) << names(a) << story();
    const std::filesystem::path nowhere = a.root.path() / "no-server";
    std::filesystem::create_directories(nowhere);
    ASSERT_NO_FATAL_FAILURE(turnOnSync(a, *settingsA, nowhere.string()));
    ASSERT_TRUE(waitFor(patience, [&] { return says(a, "Could not reach your sync server."); })) << names(a) << story();
    shoot(a, *settingsA, "app-sync-unreachable-first-computer");
    // Given time to say more, it still asks for no key.
    EXPECT_FALSE(waitFor(5s, [&] {
        return says(a, "recovery key to open your meetings") ||
               script(a, "shown.py", {}).find("Enter Recovery Key…") != std::string::npos;
    })) << names(a);
    EXPECT_EQ(cluster.psql(user.database, "SELECT count(*) FROM record"), "0\n");
}

} // namespace
} // namespace corvanel::test::e2e
