#include "Corvanel/Tests/PrivateDesktop.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Library/TrackReader.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// On a loaded machine the application and the desktop's helpers answer late. Every wait ends as soon as what
// it waits for holds, so this limit only decides how long a failing run takes to say so.
constexpr auto patience = 120s;

// Lists every accessible object of every application on the accessibility bus, one "role<TAB>name"
// line each, indented by depth.
constexpr const char* accessibleNamesScript = R"(import pyatspi
def walk(node, depth):
    if node is None or depth > 40:
        return
    try:
        print("  " * depth + node.getRoleName() + "\t" + (node.name or ""))
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1)
    except Exception:
        pass
for application in pyatspi.Registry.getDesktop(0):
    walk(application, 0)
)";

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// A whole desktop session of the test's own: an X server, a session bus with the accessibility bus
// on it, a sound server with a null output, and trayer as the tray; the real executable runs in it with
// its home and XDG folders in a temporary folder. Every program is started here and stopped by its pid.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"/usr/bin/trayer", "/usr/bin/xdotool", "/usr/libexec/at-spi-bus-launcher",
                                    "/usr/bin/python3", "/usr/bin/ffmpeg", "/usr/bin/pulseaudio"})
            if (::access(program, X_OK) != 0)
                GTEST_SKIP() << program << " is not installed (scripts/bootstrap installs it)";
        if (auto failed = display.start("1600x900x24"))
            GTEST_SKIP() << *failed;
        if (auto failed = bus.start())
            GTEST_SKIP() << *failed;
        for (const char* folder : {"home", "data", "config", "cache", "runtime"})
            std::filesystem::create_directories(root.path() / folder);
        std::filesystem::permissions(root.path() / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(root.path() / "names.py") << accessibleNamesScript;

        accessibility = test::spawnChild({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, desktop(),
                                         std::nullopt);
        tray = test::spawnChild({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                 "--height", "24", "--SetDockType", "true", "--transparent", "false"},
                                desktop(), std::nullopt);
    }

    void TearDown() override {
        stopApplication();
        test::stopChild(tray);
        test::stopChild(accessibility);
    }

    // The desktop session's environment, for the helpers and the application alike.
    std::vector<std::string> desktop() const {
        return {"PATH=/usr/bin:/bin",
                "DISPLAY=" + display.display(),
                "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                "HOME=" + (root.path() / "home").string(),
                "XDG_DATA_HOME=" + (root.path() / "data").string(),
                "XDG_CONFIG_HOME=" + (root.path() / "config").string(),
                "XDG_CACHE_HOME=" + (root.path() / "cache").string(),
                "XDG_RUNTIME_DIR=" + (root.path() / "runtime").string(),
                "LC_ALL=C.UTF-8"};
    }

    void startApplication() {
        std::vector<std::string> environment = desktop();
        environment.push_back("PULSE_SERVER=" + pulse.address());
        environment.push_back("QT_QPA_PLATFORM=xcb");
        environment.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        // Qt and fontconfig keep their caches to the end of the process; only the tests look for leaks.
        environment.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
        application = spawnLogged({CORVANEL_EXECUTABLE, "--open"}, environment, root.path() / "application.log");
    }

    // Ends the application as the desktop would and answers its exit status.
    std::optional<int> stopApplication() {
        if (application <= 0)
            return std::nullopt;
        ::kill(application, SIGTERM);
        int status = 0;
        const auto deadline = Clock::now() + patience;
        while (::waitpid(application, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(application, SIGKILL);
                ::waitpid(application, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        application = -1;
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

    // Starts a program with `env` as its whole environment and its output and errors on the descriptors
    // given; it is told to end with the test.
    static pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out,
                       int errors) {
        std::vector<char*> args, envs;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env)
            envs.push_back(const_cast<char*>(e.c_str()));
        envs.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(errors, STDERR_FILENO);
            ::execve(args[0], args.data(), envs.data());
            ::_exit(127);
        }
        return pid;
    }

    // Starts a program with its output appended to `log`.
    static pid_t spawnLogged(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                             const std::filesystem::path& log) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const pid_t pid = spawn(argv, env, out, out);
        ::close(out);
        return pid;
    }

    // Runs a program of the desktop to its end and answers what it printed.
    std::string run(const std::vector<std::string>& argv) const {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return "";
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t pid = spawn(argv, desktop(), pipeFds[1], devNull);
        ::close(devNull);
        ::close(pipeFds[1]);
        std::string output;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<std::size_t>(got));
        ::close(pipeFds[0]);
        ::waitpid(pid, nullptr, 0);
        return output;
    }

    std::string xdotool(std::vector<std::string> words) const {
        words.insert(words.begin(), "/usr/bin/xdotool");
        return run(words);
    }

    // The application's mapped windows with their geometry.
    std::vector<std::pair<std::string, Geometry>> windows(bool onlyVisible) const {
        std::vector<std::string> search{"search"};
        if (onlyVisible)
            search.push_back("--onlyvisible");
        search.insert(search.end(), {"--class", "corvanel"});
        std::vector<std::pair<std::string, Geometry>> found;
        std::istringstream ids(xdotool(search));
        std::string id;
        while (ids >> id) {
            std::map<std::string, int> values;
            std::istringstream shell(xdotool({"getwindowgeometry", "--shell", id}));
            std::string line;
            while (std::getline(shell, line))
                if (auto equals = line.find('='); equals != std::string::npos)
                    values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
            found.push_back({id, {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]}});
        }
        return found;
    }

    // The tray icon, once trayer has docked it at the top right.
    std::optional<Geometry> trayIcon() const {
        for (const auto& [id, geometry] : windows(false))
            if (geometry.width <= 64 && geometry.height <= 64 && geometry.x > 800)
                return geometry;
        return std::nullopt;
    }
    std::optional<std::pair<std::string, Geometry>> panel() const {
        for (const auto& window : windows(true))
            if (window.second.width == 330)
                return window;
        return std::nullopt;
    }
    void clickTrayIcon(const Geometry& icon) const {
        xdotool({"mousemove", std::to_string(icon.x + icon.width / 2), std::to_string(icon.y + icon.height / 2),
                 "click", "1"});
    }
    // Opens the panel unless it is shown, and gives it the keyboard (there is no window manager to do it).
    std::optional<std::pair<std::string, Geometry>> openPanel(const Geometry& icon) const {
        if (!panel())
            clickTrayIcon(icon);
        std::optional<std::pair<std::string, Geometry>> shown;
        waitFor(patience, [&] { return (shown = panel()).has_value(); });
        if (shown) {
            xdotool({"windowfocus", "--sync", shown->first});
            std::this_thread::sleep_for(300ms);
        }
        return shown;
    }

    std::string accessibleNames() const { return run({"/usr/bin/python3", (root.path() / "names.py").string()}); }

    std::filesystem::path library() const { return root.path() / "data" / "Corvanel" / "Library"; }
    std::optional<nlohmann::json> onlyMeeting() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(library(), error)) {
            std::ifstream file(entry.path() / "meeting.json");
            if (!file)
                continue;
            nlohmann::json meeting = nlohmann::json::parse(file, nullptr, false);
            if (!meeting.is_discarded())
                return meeting;
        }
        return std::nullopt;
    }
    std::string applicationLog() const {
        std::ifstream file(root.path() / "data" / "Corvanel" / "debug.log");
        std::stringstream text;
        text << file.rdbuf();
        std::ifstream output(root.path() / "application.log");
        text << "\n--- output\n" << output.rdbuf();
        return text.str();
    }

    template <class Done> static bool waitFor(std::chrono::milliseconds limit, Done&& done) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (done())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return done();
    }

    test::TemporaryFolder root;
    test::VirtualDisplay display;
    test::PrivateSessionBus bus;
    test::TestPulseDaemon pulse;
    pid_t accessibility = -1;
    pid_t tray = -1;
    pid_t application = -1;
};

TEST_F(EndToEnd, ARecordingStartedFromThePanelIsListedThereAndKeptInTheLibrary) {
    startApplication();
    std::optional<Geometry> icon;
    ASSERT_TRUE(waitFor(patience, [&] { return (icon = trayIcon()).has_value(); })) << applicationLog();

    // The panel opens with the record control focused: Space asks for the consent the first time.
    ASSERT_TRUE(openPanel(*icon)) << applicationLog();
    xdotool({"key", "space"});
    std::string consent;
    ASSERT_TRUE(waitFor(patience, [&] {
        std::istringstream found(xdotool({"search", "--onlyvisible", "--name", "Recording consent"}));
        return static_cast<bool>(found >> consent);
    })) << applicationLog();
    xdotool({"windowfocus", "--sync", consent});
    std::this_thread::sleep_for(300ms);
    xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor(patience, [&] {
        auto meeting = onlyMeeting();
        return meeting && meeting->value("state", "") == "recording";
    })) << applicationLog();

    pulse.play("speakers", 440, 0.5, 2, 5);
    std::this_thread::sleep_for(5s);

    // The panel hid when the consent took the keyboard; it opens again with the control focused. During a
    // recording the control brings up the live recording in the library window, whose menu stops it.
    ASSERT_TRUE(openPanel(*icon)) << applicationLog();
    xdotool({"key", "space"});
    std::optional<nlohmann::json> meeting;
    auto stopped = [&] {
        meeting = onlyMeeting();
        return meeting && meeting->value("state", "") != "recording";
    };
    auto libraryWindow = [&]() -> std::optional<std::string> {
        for (const auto& [id, geometry] : windows(true))
            if (geometry.width == 1080)
                return id;
        return std::nullopt;
    };
    std::optional<std::string> shownLibrary;
    ASSERT_TRUE(waitFor(patience, [&] { return stopped() || (shownLibrary = libraryWindow()).has_value(); }))
        << applicationLog();
    if (!stopped()) {
        xdotool({"windowfocus", "--sync", *shownLibrary});
        std::this_thread::sleep_for(300ms);
        xdotool({"key", "ctrl+r"});
    }
    ASSERT_TRUE(waitFor(patience, stopped)) << applicationLog();
    pulse.stopPlayers();
    ASSERT_TRUE(openPanel(*icon)) << applicationLog();
    const std::string title = meeting->value("title", "");
    ASSERT_FALSE(title.empty());

    // The panel's recent rows name the meeting to assistive technologies.
    std::string names;
    EXPECT_TRUE(waitFor(patience, [&] { return (names = accessibleNames()).find(title) != std::string::npos; }))
        << "no accessible object named after \"" << title << "\" in:\n"
        << names;
    if (auto shown = panel()) {
        std::filesystem::create_directories(CORVANEL_SCREENSHOTS);
        const Geometry& g = shown->second;
        run({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
             std::to_string(g.width) + "x" + std::to_string(g.height), "-i",
             display.display() + "+" + std::to_string(g.x) + "," + std::to_string(g.y), "-frames:v", "1",
             std::string(CORVANEL_SCREENSHOTS) + "/app-panel-after-recording.png"});
    }

    // The library holds the meeting and its system track holds the tone.
    const std::optional<UUID> id = UUID::parse(meeting->value("id", ""));
    ASSERT_TRUE(id);
    MeetingStore store(library());
    const Meeting saved = store.meeting(*id);
    EXPECT_GT(saved.duration, 3.0);
    const std::vector<std::filesystem::path> segments = store.segmentURLs(saved, AudioSource::system);
    ASSERT_FALSE(segments.empty());
    const std::vector<float> samples = TrackReader(segments, 16000).readAll();
    double loudest = 0;
    for (std::size_t at = 0; at + 1600 <= samples.size(); at += 1600) {
        double sum = 0;
        for (std::size_t i = at; i < at + 1600; ++i)
            sum += double(samples[i]) * samples[i];
        loudest = std::max(loudest, std::sqrt(sum / 1600));
    }
    EXPECT_GT(loudest, 0.1);

    // Idle, the application ends at once when the desktop asks, and says why.
    EXPECT_EQ(stopApplication(), 0);
    EXPECT_NE(applicationLog().find("app: quitting — by the signal SIGTERM"), std::string::npos) << applicationLog();
}

} // namespace
} // namespace corvanel
