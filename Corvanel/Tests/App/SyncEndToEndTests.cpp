#include "Corvanel/Tests/App/EndToEndFixture.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelSync/Server/SyncServerSettings.h"
#include "CorvanelSync/State/SyncStateStore.h"
#include "CorvanelSync/Tests/Server/PostgresCluster.h"
#include "Platform/System/HardwareIdentifier.h"

namespace corvanel::test::e2e {
namespace {

// Two computers of one user on one desktop: the real application twice, each in a tree of its own (home,
// data, configuration, runtime), syncing through a private PostgreSQL cluster; the one keyring of the
// session holds the server's password and the library key for both, as one user's keyring would.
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
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (auto why = PostgresCluster::unavailable())
            GTEST_SKIP() << *why;
        if (auto failed = keyring.start())
            GTEST_SKIP() << *failed;
        cluster.start();
        user = cluster.addUser("ada");
        // One password in the session's keyring serves both computers.
        UserDefaults scratch(root.path() / "scratch-defaults.json");
        SyncServerSettings(scratch).setPassword(user.password);
        for (Computer* computer : {&a, &b})
            prepare(*computer);
    }

    void TearDown() override {
        for (Computer* computer : {&a, &b})
            stop(*computer);
        EndToEnd::TearDown();
    }

    // The tree's folders, the settings of the server and the user's earlier answers, an identity with sync
    // enabled (as the Sync pane's switch leaves it), and command-line access.
    void prepare(Computer& computer) {
        for (const char* folder : {"home", "data", "config", "cache", "runtime"}) {
            std::filesystem::create_directories(computer.root.path() / folder);
            std::filesystem::permissions(computer.root.path() / folder, std::filesystem::perms::owner_all);
        }
        std::filesystem::create_directories(computer.defaultsFile().parent_path());
        UserDefaults defaults(computer.defaultsFile());
        defaults.set("didConfirmRecordingConsent", true);
        defaults.set("speakerIdentification", std::string("voice"));
        defaults.set("speechModelHub", std::string("http://127.0.0.1:9"));
        SyncServerSettings settings(defaults);
        settings.setHost(cluster.socketFolder());
        settings.setPort(cluster.port());
        settings.setDatabase(user.database);
        settings.setRole(user.role);

        std::filesystem::create_directories(computer.library());
        SyncStateStore state(computer.library());
        SyncStateStore::Identity identity = state.identity(platform::HardwareIdentifier::current());
        identity.isEnabled = true;
        state.saveIdentity(identity);
        std::ofstream(computer.library() / ".command-line-access");
    }

    std::vector<std::string> environment(const Computer& computer) const {
        std::vector<std::string> env = desktop();
        for (std::string& entry : env) {
            for (auto [name, folder] : {std::pair{"HOME=", "home"}, std::pair{"XDG_DATA_HOME=", "data"},
                                        std::pair{"XDG_CONFIG_HOME=", "config"}, std::pair{"XDG_CACHE_HOME=", "cache"},
                                        std::pair{"XDG_RUNTIME_DIR=", "runtime"}})
                if (entry.rfind(name, 0) == 0)
                    entry = std::string(name) + (computer.root.path() / folder).string();
        }
        env.push_back("PULSE_SERVER=" + pulse.address());
        env.push_back("QT_QPA_PLATFORM=" + platform);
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

    // The titles `corvanel list --json` prints in the tree, sorted.
    std::vector<std::string> listed(const Computer& computer) const {
        ProgramRun run = runProgram({CORVANEL_EXECUTABLE, "list", "--json"}, environment(computer));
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
    static bool logSays(const Computer& computer, const std::string& line) {
        return computer.debugLog().find(line) != std::string::npos;
    }
    std::string story() const {
        return "--- A\n" + a.debugLog() + fileText(a.root.path() / "application.log") + "\n--- B\n" + b.debugLog() +
               fileText(b.root.path() / "application.log") + "\n--- server\n" + cluster.serverLog();
    }

    KeyringDaemon keyring{bus};
    PostgresCluster cluster;
    PostgresCluster::User user;
    Computer a, b;
};

TEST_F(SyncEndToEnd, TwoComputersKeepOneLibraryThroughTheSyncServer) {
    const UUID onA = addMeeting(a, "Budget review", "We fund the pomegranate project", 700'000'000);
    const UUID onB = addMeeting(b, "Design sync", "The heliotrope palette stays", 700'003'600);

    // A finds no key anywhere and makes it; B, started once A is on, finds it in the shared keyring.
    start(a);
    ASSERT_TRUE(waitFor(patience, [&] { return logSays(a, "sync: on"); })) << story();
    start(b);
    const std::vector<std::string> both = {"Budget review", "Design sync"};
    ASSERT_TRUE(waitFor(patience, [&] { return listed(a) == both && listed(b) == both; }))
        << "A lists " << testing::PrintToString(listed(a)) << ", B " << testing::PrintToString(listed(b)) << "\n"
        << story();
    ASSERT_TRUE(waitFor(patience, [&] {
        return transcript(a, onB) == transcript(b, onB) && transcript(a, onA) == transcript(b, onA);
    })) << story();
    EXPECT_FALSE(transcript(b, onA).empty());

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
    cluster.psql(user.database, flipLastByte(record));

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
}

} // namespace
} // namespace corvanel::test::e2e
