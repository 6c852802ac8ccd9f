#pragma once

// The end-to-end tests' desktop: the fixture every test of the real executable runs in, and what they share.
#include "Corvanel/Tests/PrivateDesktop.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Library/TrackReader.h"
#include "CorvanelCore/Foundation/ByteCountText.h"
#include "CorvanelKit/Capture/CorvanelStorage.h"
#include "Platform/AudioFile/AudioFileReader.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"
#include "Platform/Tests/ChildProgram.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanel::test::e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// On a loaded machine the application and the desktop's helpers answer late. Every wait ends as soon as what
// it waits for holds, so this limit only decides how long a failing run takes to say so.
constexpr auto patience = 180s;

// What every script below starts with. `everywhere` shows each object of every application to `visit`
// with its depth; `first` answers the first object `accepts` takes, or None. An object that goes away while
// it is read ends its branch of the walk, not the script: the tree changes under a running application.
constexpr const char* accessibilityPrelude = R"(import os, sys, pyatspi
def walk(node, visit, depth):
    if node is None or depth > 40:
        return
    try:
        visit(node, depth)
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), visit, depth + 1)
    except Exception:
        pass
def find(node, accepts, depth):
    if node is None or depth > 40:
        return None
    try:
        if accepts(node):
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), accepts, depth + 1)
            if found is not None:
                return found
    except Exception:
        pass
    return None
def everywhere(visit):
    for application in pyatspi.Registry.getDesktop(0):
        walk(application, visit, 0)
def first(accepts):
    for application in pyatspi.Registry.getDesktop(0):
        node = find(application, accepts, 0)
        if node is not None:
            return node
    return None
def print_extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    print(e.x, e.y, e.width, e.height)
)";

// A script of the accessibility bus: the prelude, then what it does.
inline std::string accessibilityScript(const char* body) {
    return std::string(accessibilityPrelude) + body;
}

// Lists every accessible object of every application on the accessibility bus, one "role<TAB>name"
// line each, indented by depth.
inline const std::string accessibleNamesScript = accessibilityScript(R"(
everywhere(lambda node, depth: print("  " * depth + node.getRoleName() + "\t" + (node.name or "")))
)");

// As the names above, of the objects on screen only (Qt keeps a hidden item in the tree, marked not showing),
// each with its description after another tab when it has one.
inline const std::string shownNamesScript = accessibilityScript(R"(
def shown(node, depth):
    if node.getState().contains(pyatspi.STATE_SHOWING):
        described = "\t" + node.description if node.description else ""
        print("  " * depth + node.getRoleName() + "\t" + (node.name or "") + described)
everywhere(shown)
)");

// Prints "x y width height" of the first push button of the application named as the argument says.
inline const std::string buttonExtentsScript = accessibilityScript(R"(
button = first(lambda node: node.getRoleName() == "push button" and node.name == sys.argv[1])
if button is not None:
    print_extents(button)
)");

// Does the named action of the first accessible object with the given role and name (on screen only, when a
// fourth argument says "showing"): prints "done", or what it found instead.
inline const std::string accessibleActionScript = accessibilityScript(R"(
role, name, wanted = sys.argv[1], sys.argv[2], sys.argv[3].lower()
showing = sys.argv[4:] == ["showing"]
node = first(lambda node: node.getRoleName() == role and (node.name or "") == name
             and (not showing or node.getState().contains(pyatspi.STATE_SHOWING)))
if node is None:
    print("not found")
    sys.exit(0)
# A disabled control takes no action, though it would answer as if it had.
if not node.getState().contains(pyatspi.STATE_ENABLED):
    print("disabled")
    sys.exit(0)
action = node.queryAction()
names = [action.getName(i).lower() for i in range(action.nActions)]
if wanted in names:
    action.doAction(names.index(wanted))
    print("done")
else:
    print("no action " + wanted + " in " + ",".join(names))
)");

// Prints "enabled" or "not enabled" for the first accessible object on screen with the given role and name,
// as a screen reader tells a greyed control; "not found" when there is none.
inline const std::string accessibleEnabledScript = accessibilityScript(R"(
role, name = sys.argv[1], sys.argv[2]
node = first(lambda node: node.getRoleName() == role and (node.name or "") == name
             and node.getState().contains(pyatspi.STATE_SHOWING))
if node is None:
    print("not found")
else:
    print("enabled" if node.getState().contains(pyatspi.STATE_ENABLED) else "not enabled")
)");

// Walks the accessibility tree again and again until the file named as the first argument exists, and
// prints at once each of the further arguments that an object's name or description holds.
inline const std::string namesWatchScript = accessibilityScript(R"(
stop, wanted = sys.argv[1], sys.argv[2:]
def hear(node, depth):
    said = (node.name or "") + "\n" + (node.description or "")
    for text in wanted:
        if text in said:
            print(text, flush=True)
while not os.path.exists(stop):
    everywhere(hear)
)");

// As the watch above, of the objects on screen only. It prints "watching" once its first walk is done: started
// on a loaded machine, it can take longer to get that far than what it must see stays on screen.
inline const std::string shownWatchScript = accessibilityScript(R"(
stop, wanted = sys.argv[1], sys.argv[2:]
def hear(node, depth):
    if not node.getState().contains(pyatspi.STATE_SHOWING):
        return
    said = (node.name or "") + "\n" + (node.description or "")
    for text in wanted:
        if text in said:
            print(text, flush=True)
watching = False
while not os.path.exists(stop):
    everywhere(hear)
    if not watching:
        watching = True
        print("watching", flush=True)
)");

// The desktop's one accessibility client. A new interpreter that imports pyatspi and connects afresh takes some
// half a second of a processor, and the waits ask again and again, beside the application they wait on; so the
// scripts are answered here. It reads requests, a JSON list of a script's path and its arguments a line, runs
// the script as its own program would run (its own globals and sys.argv, what it prints its answer) and writes
// the answer's length in bytes on a line, then the answer. Each query reads the bus's present tree, as a new
// client would.
inline const std::string accessibilityServerScript = R"py(import io, json, os, sys, time, contextlib
from gi.repository import Gio, GLib
# The bus launcher claims its name once the accessibility bus is up; connected before that, pyatspi would stay
# on the session bus for good.
session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    owned = session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                              Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
    if owned:
        break
    time.sleep(0.05)
answers = sys.stdout.buffer
uncached = False
for line in sys.stdin:
    words = json.loads(line)
    said = io.StringIO()
    with contextlib.redirect_stdout(said):
        # Without a main loop the client keeps only what interfaces each object has, by its path, and the
        # application gives a path again to a new object once the old one is gone: told to keep nothing at
        # all, the client asks again as a new one would.
        if not uncached and "pyatspi" in sys.modules:
            try:
                from gi.repository import Atspi
                sys.modules["pyatspi"].Registry.getDesktop(0).set_cache_mask(Atspi.Cache.NONE)
                uncached = True
            except BaseException:
                pass
        try:
            with open(words[0]) as script:
                code = compile(script.read(), words[0], "exec")
            sys.argv = words
            exec(code, {"__name__": "__main__"})
        except SystemExit:
            pass
        except BaseException:
            pass
    answer = said.getvalue().encode()
    answers.write(str(len(answer)).encode() + b"\n" + answer)
    answers.flush()
)py";

// Prints whether a window holds the tray's selection on the display, as a tray host does once it is ready.
inline const std::string trayHeldScript = R"(import ctypes
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
display = x.XOpenDisplay(None)
print("held" if display and x.XGetSelectionOwner(display, x.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0)) else "free")
)";

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// A window's geometry from what `xdotool getwindowgeometry --shell` prints.
inline Geometry geometryFromShell(const std::string& printed) {
    std::map<std::string, int> values;
    std::istringstream shell(printed);
    std::string line;
    while (std::getline(shell, line))
        if (auto equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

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
        keepTransformPlans(root.path() / "cache");
        std::ofstream(root.path() / "names.py") << accessibleNamesScript;
        std::ofstream(root.path() / "shown.py") << shownNamesScript;
        std::ofstream(root.path() / "button.py") << buttonExtentsScript;
        std::ofstream(root.path() / "action.py") << accessibleActionScript;
        std::ofstream(root.path() / "enabled.py") << accessibleEnabledScript;
        std::ofstream(root.path() / "watch.py") << namesWatchScript;
        std::ofstream(root.path() / "shownwatch.py") << shownWatchScript;
        std::ofstream(root.path() / "tray.py") << trayHeldScript;

        accessibility = test::spawnChild({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, desktop(),
                                         std::nullopt);
        if (withTray)
            startTray();
    }

    // A computer the application has run on keeps a record of its measured transform plans in its cache, and
    // a first start measures them in the background, which takes a processor for minutes. Every case's cache
    // starts empty, so each would measure again beside the application and the desktop (a third of a short
    // case's processor time) and end before the record was made. The cache is given a record with no
    // plans in it, made by FFTW's own tool: the application then plans by estimate, as it did in every case
    // before its measuring ended.
    static void keepTransformPlans(const std::filesystem::path& cache) {
        const std::filesystem::path folder = cache / "Corvanel";
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        const std::string record = run({"/usr/bin/fftwf-wisdom", "-n"}, {"PATH=/usr/bin:/bin"});
        if (record.rfind("(fftw-", 0) != 0)
            return;
        std::ofstream(folder / "fftw-wisdom") << record;
        std::filesystem::permissions(folder / "fftw-wisdom",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    // The software renderer compiles every shader with LLVM at each start, a tenth of a short case's
    // processor time, where a user's computer keeps them compiled from the first start on. The cases share
    // one such record beside the test program (the renderer keys each shader by its source and its own build,
    // and writes each file whole), as the machine's cache is shared by its programs; everything else in the
    // application's cache stays the case's own.
    static std::optional<std::filesystem::path> compiledShaders() {
        std::error_code failed;
        const std::filesystem::path folder =
            std::filesystem::read_symlink("/proc/self/exe", failed).parent_path() / "e2e-compiled-shaders";
        if (failed || (!std::filesystem::create_directories(folder, failed) && failed))
            return std::nullopt;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, failed);
        return folder;
    }

    // Trayer, held back until it holds the tray: an application started before that begins without one. On a
    // loaded machine a trayer has ended before it got that far, leaving the desktop with no tray for good, so
    // one that ends is started again.
    void startTray() {
        const auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            if (tray > 0 && ::waitpid(tray, nullptr, WNOHANG) == tray)
                tray = -1;
            if (tray <= 0)
                tray = spawnLogged({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                    "--height", "24", "--SetDockType", "true", "--transparent", "false"},
                                   desktop(), root.path() / "tray.log");
            if (run({"/usr/bin/python3", (root.path() / "tray.py").string()}).find("held") != std::string::npos)
                return;
            std::this_thread::sleep_for(100ms);
        }
        std::ifstream log(root.path() / "tray.log");
        std::stringstream text;
        text << log.rdbuf();
        FAIL() << "trayer never held the tray; it printed:\n" << text.str();
    }

    void TearDown() override {
        stopAccessibilityClients();
        stopApplication();
        if (tray > 0)
            test::stopChild(tray);
        test::stopChild(accessibility);
        if (!mountedLibrary.empty())
            ::umount2(mountedLibrary.c_str(), MNT_DETACH);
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
        // A pass must never fetch the real models from the network: unless a test places models of its own,
        // the hub is a port on this computer that refuses, so a pass fails at once for want of them.
        const std::filesystem::path defaults = root.path() / "config" / "Corvanel" / "defaults.json";
        if (refusesModelDownloads && !std::filesystem::exists(defaults)) {
            std::filesystem::create_directories(defaults.parent_path());
            std::filesystem::permissions(defaults.parent_path(), std::filesystem::perms::owner_all);
            std::ofstream(defaults) << R"({"speechModelHub": "http://127.0.0.1:9"})";
            std::filesystem::permissions(defaults, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        // Unless the test is about the first run, its user has been through the onboarding: no window of it
        // comes up at launch, and a recording starts at once.
        if (!firstRun) {
            nlohmann::json values = nlohmann::json::object();
            if (std::ifstream in(defaults); in)
                values = nlohmann::json::parse(in, nullptr, false);
            if (!values.is_object())
                values = nlohmann::json::object();
            if (!values.contains("didConfirmRecordingConsent"))
                values["didConfirmRecordingConsent"] = true;
            if (!values.contains("speakerIdentification"))
                values["speakerIdentification"] = "voice";
            std::filesystem::create_directories(defaults.parent_path());
            std::filesystem::permissions(defaults.parent_path(), std::filesystem::perms::owner_all);
            std::ofstream(defaults) << values.dump();
            std::filesystem::permissions(defaults, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        std::vector<std::string> environment = desktop();
        environment.push_back("PULSE_SERVER=" + pulse.address());
        environment.push_back("QT_QPA_PLATFORM=" + platform);
        if (const std::optional<std::filesystem::path> shaders = compiledShaders())
            environment.push_back("MESA_SHADER_CACHE_DIR=" + shaders->string());
        environment.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        // Qt and fontconfig keep their caches to the end of the process; only the tests look for leaks.
        environment.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        // With no umask of the user's to rely on, whatever the application writes must still be private.
        const mode_t mask = ::umask(0);
        application = spawnLogged({CORVANEL_EXECUTABLE, "--open"}, environment, root.path() / "application.log");
        ::umask(mask);
    }

    // Ends the application as a crash would: at once, with nothing saved on the way out.
    void killApplication() {
        ::kill(application, SIGKILL);
        ::waitpid(application, nullptr, 0);
        application = -1;
    }

    // The panel opens with the record control focused: Space starts a recording, after the onboarding the
    // first time when the test is about the first run. Answers the new meeting's id once its meeting.json says it records.
    //
    // A loaded machine can take a key before the window that should get it is ready (the application may still
    // be reading the library), so a step that changed nothing is taken again, as assistive technologies press
    // the button (which needs no keyboard focus). The panel's button is pressed only while no consent was
    // confirmed (once it is, it would start or stop a recording), and the consent's only while it is up; a
    // repeated press while the consent is asked changes nothing.
    std::optional<UUID> startRecording(const Geometry& icon) {
        std::optional<std::pair<std::string, Geometry>> shown = openPanel(icon);
        if (!shown)
            return std::nullopt;
        const auto deadline = Clock::now() + patience;
        auto lastStart = Clock::now() - 1h, lastConfirm = Clock::now() - 1h;
        int starts = 0, confirms = 0;
        while (Clock::now() < deadline) {
            if (std::optional<nlohmann::json> meeting = onlyMeeting();
                meeting && meeting->value("state", "") == "recording")
                return UUID::parse(meeting->value("id", ""));
            // The consent is the onboarding's last page: Return takes each page's main button.
            std::string consent;
            std::istringstream found(xdotool({"search", "--onlyvisible", "--name", "Welcome to Corvanel"}));
            const bool asked = static_cast<bool>(found >> consent);
            if (asked && Clock::now() - lastConfirm > 3s) {
                ++confirms;
                xdotool({"windowfocus", "--sync", consent});
                std::this_thread::sleep_for(300ms);
                xdotool({"key", "Return"});
                lastConfirm = Clock::now();
            } else if (!asked && confirms == 0 && Clock::now() - lastStart > 5s) {
                if (starts++ == 0) {
                    xdotool({"windowfocus", "--sync", shown->first});
                    std::this_thread::sleep_for(300ms);
                    xdotool({"key", "space"});
                } else {
                    accessibleAction("push button", "New Recording", "press");
                }
                lastStart = Clock::now();
            }
            std::this_thread::sleep_for(100ms);
        }
        std::cerr << "no recording after " << starts << " starts and " << confirms << " confirmations; on screen:\n"
                  << accessibleNames();
        return std::nullopt;
    }

    // What the segment files of the meeting hold, as the stop road measures it: the later end of the two
    // tracks, each from its start offset. Every file must open and read to its stated end.
    double recordedSeconds(const UUID& id) {
        MeetingStore store(library());
        const Meeting meeting = store.meeting(id);
        double end = 0;
        for (AudioSource source : allAudioSources) {
            double seconds = 0;
            for (const std::filesystem::path& file : store.segmentURLs(meeting, source)) {
                // A segment the full disk let be made but not begun holds nothing to decode.
                if (std::filesystem::file_size(file) == 0)
                    continue;
                std::unique_ptr<platform::AudioFileReader> reader = platform::AudioFileReader::open(file);
                std::vector<float> block(4096 * static_cast<std::size_t>(reader->info().channels));
                std::int64_t read = 0;
                while (std::size_t got = reader->readFloat(block.data(), 4096))
                    read += static_cast<std::int64_t>(got);
                EXPECT_EQ(read, reader->length()) << file;
                seconds += static_cast<double>(reader->length()) / reader->info().sampleRate;
            }
            const double start = meeting.trackStartOffsets ? meeting.trackStartOffsets->count(std::string(rawValue(source)))
                                                                 ? meeting.trackStartOffsets->at(std::string(rawValue(source)))
                                                                 : 0.0
                                                           : 0.0;
            if (seconds > 0)
                end = std::max(end, start + seconds);
        }
        return end;
    }

    // Every folder and file below the desktop's data, configuration and cache folders that another user
    // could read, with its mode.
    std::vector<std::string> widerThanPrivate() const {
        std::vector<std::string> found;
        for (const char* folder : {"data", "config", "cache"}) {
            std::error_code error;
            for (auto it = std::filesystem::recursive_directory_iterator(root.path() / folder, error);
                 it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
                struct stat status;
                if (::lstat(it->path().c_str(), &status) != 0 || S_ISLNK(status.st_mode))
                    continue;
                const mode_t mode = status.st_mode & 07777;
                const bool wide = S_ISDIR(status.st_mode) ? (mode & 077) != 0 : (mode & 0177) != 0;
                if (wide) {
                    char octal[8];
                    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
                    found.push_back(std::string(octal) + " " + it->path().string());
                }
            }
        }
        return found;
    }

    // Runs the command line of the executable in the desktop's environment and answers what it printed.
    std::string commandLine(std::vector<std::string> words) const {
        words.insert(words.begin(), CORVANEL_EXECUTABLE);
        return run(words);
    }

    std::string debugLog() const {
        std::ifstream file(root.path() / "data" / "Corvanel" / "debug.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    void screenshot(const Geometry& g, const std::string& name) const {
        std::filesystem::create_directories(CORVANEL_SCREENSHOTS);
        run({"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
             std::to_string(g.width) + "x" + std::to_string(g.height), "-i",
             display.display() + "+" + std::to_string(g.x) + "," + std::to_string(g.y), "-frames:v", "1",
             std::string(CORVANEL_SCREENSHOTS) + "/" + name + ".png"});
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

    // Starts a program with `env` as its whole environment and its output and errors (and its input, when
    // `input` is one) on the descriptors given; it is told to end with the test. A case starts hundreds of
    // programs (every window poll is an xdotool), which is why startChild() uses vfork().
    static pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out,
                       int errors, int input = -1) {
        const ChildCommand command(argv, env);
        return startChild(command, {input, out, errors}, true);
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
    std::string run(const std::vector<std::string>& argv) const { return run(argv, desktop()); }
    // The same in another desktop's environment. A script of the accessibility bus is answered by that
    // desktop's accessibility client, as its own interpreter would have answered it.
    static std::string run(const std::vector<std::string>& argv, std::vector<std::string> environment) {
        if (argv.size() >= 2 && argv[0] == "/usr/bin/python3" && isAccessibilityQuery(argv[1]))
            if (std::optional<std::string> answer = askAccessibility(argv, environment))
                return *answer;
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return "";
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        environment.push_back("ASAN_OPTIONS=detect_leaks=0");
        const pid_t pid = spawn(argv, environment, pipeFds[1], devNull);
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

    // A script that begins as the accessibility scripts do and ends once it has answered (no event loop).
    static bool isAccessibilityQuery(const std::filesystem::path& script) {
        std::ifstream file(script);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::string start = "import os, sys, pyatspi\n";
        return text.compare(0, start.size(), start) == 0 && text.find("Registry.start") == std::string::npos;
    }

    struct AccessibilityClient {
        pid_t pid = -1;
        int channel = -1;
    };
    // One client a desktop, known by the environment it was started in.
    static std::map<std::string, AccessibilityClient>& accessibilityClients() {
        static std::map<std::string, AccessibilityClient> clients;
        return clients;
    }
    static void stopAccessibilityClients() {
        for (auto& [desk, client] : accessibilityClients()) {
            ::close(client.channel);
            test::stopChild(client.pid);
        }
        accessibilityClients().clear();
    }

    // The client's answer to the script with its arguments; none when the client could not be started or
    // ended on the way (the caller then runs the script as a program of its own).
    static std::optional<std::string> askAccessibility(const std::vector<std::string>& argv,
                                                       std::vector<std::string> environment) {
        std::string desk;
        for (const std::string& variable : environment)
            desk += variable + '\n';
        auto& clients = accessibilityClients();
        auto found = clients.find(desk);
        if (found == clients.end()) {
            const std::filesystem::path server = std::filesystem::path(argv[1]).parent_path() / "accessibility-client.py";
            if (!std::filesystem::exists(server))
                std::ofstream(server) << accessibilityServerScript;
            int ends[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                return std::nullopt;
            environment.push_back("ASAN_OPTIONS=detect_leaks=0");
            const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            const pid_t pid =
                spawn({"/usr/bin/python3", "-B", server.string()}, environment, ends[1], devNull, ends[1]);
            ::close(devNull);
            ::close(ends[1]);
            if (pid < 0) {
                ::close(ends[0]);
                return std::nullopt;
            }
            found = clients.emplace(desk, AccessibilityClient{pid, ends[0]}).first;
        }
        const AccessibilityClient client = found->second;
        const auto ended = [&]() -> std::optional<std::string> {
            ::close(client.channel);
            test::stopChild(client.pid);
            clients.erase(desk);
            return std::nullopt;
        };
        const std::string request = nlohmann::json(std::vector<std::string>(argv.begin() + 1, argv.end())).dump() + "\n";
        for (std::size_t sent = 0; sent < request.size();) {
            const ssize_t wrote = ::send(client.channel, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) {
                if (wrote < 0 && errno == EINTR)
                    continue;
                return ended();
            }
            sent += static_cast<std::size_t>(wrote);
        }
        // The answer's length on a line of its own, then the answer.
        std::string length;
        char byte = 0;
        while (true) {
            const ssize_t got = ::read(client.channel, &byte, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got != 1 || length.size() > 12)
                return ended();
            if (byte == '\n')
                break;
            if (!std::isdigit(static_cast<unsigned char>(byte)))
                return ended();
            length += byte;
        }
        const std::size_t size = std::stoull(length.empty() ? "0" : length);
        if (size > (std::size_t{64} << 20))
            return ended();
        std::string answer(size, '\0');
        for (std::size_t read = 0; read < size;) {
            const ssize_t got = ::read(client.channel, answer.data() + read, size - read);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return ended();
            read += static_cast<std::size_t>(got);
        }
        return answer;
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
        while (ids >> id)
            found.push_back({id, geometryFromShell(xdotool({"getwindowgeometry", "--shell", id}))});
        return found;
    }

    // The screen extents of the application's push button of this accessible name, once it shows.
    std::optional<Geometry> buttonNamed(const std::string& name) const {
        std::optional<Geometry> found;
        waitFor(patience, [&] {
            std::istringstream extents(run({"/usr/bin/python3", (root.path() / "button.py").string(), name}));
            Geometry button;
            if (!(extents >> button.x >> button.y >> button.width >> button.height))
                return false;
            found = button;
            return true;
        });
        return found;
    }

    // The visible card (a window narrower than the app's others) that holds this point of the screen.
    std::optional<std::pair<std::string, Geometry>> cardHolding(int x, int y) const {
        std::optional<std::pair<std::string, Geometry>> card;
        for (const auto& window : windows(true))
            if (x >= window.second.x && x < window.second.x + window.second.width && y >= window.second.y &&
                y < window.second.y + window.second.height && window.second.width < 600)
                card = window;
        return card;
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
    // Opens the panel unless it is shown, and gives it the keyboard (there is no window manager to do it). An
    // application still starting can miss a click, so the icon is clicked again while no panel shows.
    std::optional<std::pair<std::string, Geometry>> openPanel(const Geometry& icon) const {
        std::optional<std::pair<std::string, Geometry>> shown;
        waitFor(patience, [&] {
            if ((shown = panel()))
                return true;
            clickTrayIcon(icon);
            return waitFor(10s, [&] { return (shown = panel()).has_value(); });
        });
        if (shown) {
            xdotool({"windowfocus", "--sync", shown->first});
            std::this_thread::sleep_for(300ms);
        }
        return shown;
    }

    std::string accessibleNames() const { return run({"/usr/bin/python3", (root.path() / "names.py").string()}); }
    std::string shownNames() const { return run({"/usr/bin/python3", (root.path() / "shown.py").string()}); }
    // "done" once the application's object has taken the action. `onScreen`: only an object that shows.
    std::string accessibleAction(const std::string& role, const std::string& name, const std::string& action,
                                 bool onScreen = false) const {
        std::vector<std::string> words{"/usr/bin/python3", (root.path() / "action.py").string(), role, name, action};
        if (onScreen)
            words.push_back("showing");
        return run(words);
    }
    // The first visible window of the application with this size.
    std::optional<std::pair<std::string, Geometry>> windowSized(int width, int height) const {
        for (const auto& window : windows(true))
            if (window.second.width == width && window.second.height == height)
                return window;
        return std::nullopt;
    }

    // Opens Settings from the library window with Ctrl+, (again until it shows) and presses its tab as
    // assistive technologies press it. The Settings window; none, with the case failed and told why, when
    // either did not happen.
    std::optional<std::pair<std::string, Geometry>> settingsAtTab(const std::string& tab) {
        std::optional<std::pair<std::string, Geometry>> libraryWindow;
        if (!waitFor(patience, [&] { return (libraryWindow = windowSized(1080, 720)).has_value(); })) {
            ADD_FAILURE() << "no library window\n" << applicationLog();
            return std::nullopt;
        }
        std::optional<std::pair<std::string, Geometry>> settings;
        if (!waitFor(patience, [&] {
                if ((settings = windowSized(640, 600)))
                    return true;
                xdotool({"windowfocus", "--sync", libraryWindow->first});
                xdotool({"key", "ctrl+comma"});
                return waitFor(2s, [&] { return (settings = windowSized(640, 600)).has_value(); });
            })) {
            ADD_FAILURE() << "no Settings window\n" << applicationLog();
            return std::nullopt;
        }
        std::string pressed;
        if (!waitFor(patience, [&] { return (pressed = accessibleAction("page tab", tab, "press")) == "done\n"; })) {
            ADD_FAILURE() << "no " << tab << " tab: " << pressed << accessibleNames();
            return std::nullopt;
        }
        return settings;
    }

    // Stops the recording as a user does: Space on the panel's control, which brings the recording up in the
    // library window, then a Stop Recording button on screen, pressed as assistive technologies press it and
    // again while the recording goes on (the application may have missed a press while settling). Stop only
    // ever stops, so a press that comes while an earlier one's stop is saving, or after it, starts no second
    // recording, as Ctrl+R (which toggles) would. True once meeting.json no longer says "recording".
    bool stopRecordingFromPanel(const Geometry& icon) {
        if (!openPanel(icon))
            return false;
        xdotool({"key", "space"});
        auto stopped = [&] {
            const std::optional<nlohmann::json> meeting = onlyMeeting();
            return meeting && meeting->value("state", "") != "recording";
        };
        if (!waitFor(patience, [&] { return stopped() || windowSized(1080, 720).has_value(); }))
            return false;
        return waitFor(patience, [&] {
            if (stopped())
                return true;
            accessibleAction("push button", "Stop Recording", "press", true);
            return waitFor(5s, stopped);
        });
    }

    // Starts the application and, once the tray shows its icon (kept in `icon`), a recording from the panel.
    // The new meeting's id; none, with the case failed and told why, when either did not come.
    std::optional<UUID> launchAndStartRecording(std::optional<Geometry>& icon) {
        startApplication();
        if (!waitFor(patience, [&] { return (icon = trayIcon()).has_value(); })) {
            ADD_FAILURE() << "the tray never showed the icon\n" << applicationLog();
            return std::nullopt;
        }
        const std::optional<UUID> id = startRecording(*icon);
        if (!id)
            ADD_FAILURE() << "no recording started\n" << applicationLog();
        return id;
    }

    // The meetings the library holds, each a folder with its meeting.json.
    std::size_t meetingCount() const {
        std::size_t count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(library(), error))
            count += std::filesystem::exists(entry.path() / "meeting.json") ? 1 : 0;
        return count;
    }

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

    // Every check costs the application a share of the processors it waits on (a walk of the accessibility
    // tree, a helper program started): a check is rested from for at least as long as it took, and a wait
    // that has gone on for a while checks less often, a tenth of its time so far, so that what it learns late
    // costs it a tenth more at most.
    template <class Done> static bool waitFor(std::chrono::milliseconds limit, Done&& done) {
        const auto start = Clock::now();
        const auto deadline = start + limit;
        while (Clock::now() < deadline) {
            const auto began = Clock::now();
            if (done())
                return true;
            const auto took = Clock::now() - began;
            const auto rest = std::max<Clock::duration>(took, (Clock::now() - start) / 10);
            std::this_thread::sleep_for(std::min<Clock::duration>(std::clamp<Clock::duration>(rest, 50ms, 500ms),
                                                                  std::max<Clock::duration>(deadline - Clock::now(), 0ms)));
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
    bool withTray = true;
    bool refusesModelDownloads = true;
    // The user has never been through the onboarding (nor confirmed the consent).
    bool firstRun = false;
    std::filesystem::path mountedLibrary;
    // Added to the application's environment.
    std::vector<std::string> extraEnvironment;
    std::string platform = "xcb";
};

// The same desktop with no tray at all: no X11 tray and no StatusNotifierWatcher on the bus.
class EndToEndWithoutTray : public EndToEnd {
protected:
    EndToEndWithoutTray() { withTray = false; }
};
// Writes one of the speech fixtures' generators into `output` (numpy, under Debian's interpreter).
inline void generate(const std::string& folder, const std::string& script, const std::filesystem::path& output) {
    const std::string command = std::string("'") + CORVANEL_PYTHON + "' -B '" +
                                std::filesystem::absolute(CORVANEL_KIT_FIXTURES).string() + "/" + folder + "/" +
                                script + ".py' '" + output.string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Which of the tests' tiny models `placeTinyModels` puts on disk.
struct TinyModels {
    // The generator of the speech model: random weights, or "qwen_tiny_writer", which writes one known line
    // (its line.txt) whatever it hears.
    std::string speech = "qwen_tiny_model";
    // Without it the aligner's folder holds every file it needs, but weights that do not read: the models
    // count as on disk and live captions run, while a final pass fails as soon as it loads the aligner.
    bool loadableAligner = true;
    // The segmentation network: random weights, which hear no speech, or the hand-weighted export of
    // "segmentation_export", which hears it (one voice a window).
    bool segmentationHearsSpeech = false;
};

// The tests' tiny generated models in their real formats, placed where the application looks when the
// user has set no model source: the two Qwen3 repositories under the default owner, the small models in
// their folders, the voice embedder in the data folder.
inline void placeTinyModels(const std::filesystem::path& scratch, const std::filesystem::path& data,
                            const TinyModels& which = {}) {
    namespace fs = std::filesystem;
    generate("Speech", which.speech, scratch / "speech");
    if (which.loadableAligner)
        generate("Speech", "qwen_tiny_aligner", scratch / "aligner");
    generate("Diarization", which.segmentationHearsSpeech ? "segmentation_export" : "segmentation_models",
             scratch / "segmentation");
    generate("Diarization", "redimnet_tiny", scratch / "embedder");
    const fs::path models = data / "Corvanel" / "Models";
    const auto copyFolder = [](const fs::path& from, const fs::path& to) {
        fs::create_directories(to);
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    };
    copyFolder(scratch / "speech" / "community", models / "models" / "mlx-community" / "Qwen3-ASR-0.6B-8bit");
    const fs::path aligner = models / "models" / "mlx-community" / "Qwen3-ForcedAligner-0.6B-8bit";
    if (which.loadableAligner) {
        copyFolder(scratch / "aligner" / "community", aligner);
    } else {
        fs::create_directories(aligner);
        for (const char* file : {"config.json", "vocab.json", "merges.txt", "tokenizer_config.json"})
            fs::copy_file(scratch / "speech" / "community" / file, aligner / file);
        std::ofstream(aligner / "model.safetensors") << "no weights";
    }
    fs::create_directories(models / "pyannote-segmentation");
    fs::copy_file(scratch / "segmentation" / (which.segmentationHearsSpeech ? "speaking.onnx" : "tiny.onnx"),
                  models / "pyannote-segmentation" / "pyannote_segmentation.onnx");
    fs::create_directories(models / "silero-vad");
    fs::copy_file(CORVANEL_SILERO_VAD, models / "silero-vad" / "silero_vad.onnx");
    copyFolder(scratch / "embedder" / "pooling", data / "Corvanel" / "ReDimNet2B3.mlmodelc");
}

} // namespace corvanel::test::e2e
