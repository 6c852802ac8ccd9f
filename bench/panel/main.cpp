// The menu-bar panel's two waits a user feels, on a library of 1,000 meetings:
// - spawn to panel shown: a new process reads the library and draws the panel with its Recent rows,
//   beside the Qt `qml` runtime drawing the same view (MenuBarView.qml, from the source tree) over the
//   views' tests' stand-in model holding the same four rows, so that the difference is our process's
//   start-up and its reading of the library, not the views it draws. Without our plugin the runtime
//   meets the module's C++ types as QML stand-ins written from their meta-objects (ReferenceModule.h);
//   its painted items (the ring, the symbols) draw nothing there;
// - stop to row listed: after 30 s of recording on a sound server of the benchmark's own, the time from
//   the stop to the panel drawing the new meeting's row, beside parecord's exit after its SIGINT.
// Both sides draw with Qt Quick's software renderer on the offscreen platform, so the display is the
// same for both. The program runs itself as the child that shows the panel (--show, --record).
#include "Corvanel/App/ProductionServices.h"
#include "Corvanel/Library/LibraryNavigator.h"
#include "Corvanel/Library/MeetingAppIcons.h"
#include "Corvanel/Panel/MenuBarModel.h"
#include "Corvanel/Panel/PanelWindow.h"
#include "Corvanel/Session/LevelHistory.h"
#include "Corvanel/Session/QtMainQueue.h"
#include "Corvanel/Session/SessionController.h"
#include "Corvanel/Views/Library/MeetingAppPicture.h"
#include "Corvanel/Views/Shared/FilledOutline.h"
#include "Corvanel/Views/Shared/LevelBarsModel.h"
#include "Corvanel/Views/Shared/LiveRingLevels.h"
#include "Corvanel/Views/Shared/Motion.h"
#include "Corvanel/Views/Shared/StrokedArc.h"
#include "Corvanel/Views/Shared/Theme.h"
#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "Platform/Tests/Audio/TestPulseDaemon.h"
#include "bench/common/Harness.h"
#include "bench/panel/ReferenceModule.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QtQml/QQmlExtensionPlugin>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(CorvanelPlugin)

extern char** environ;

namespace {

using namespace corvanel;
using Clock = std::chrono::steady_clock;

constexpr int meetingCount = 1000;
constexpr int spawnRuns = 5;
constexpr double recordingSeconds = 30;

// --- The child: the panel over a real controller.

int runPanel(const std::filesystem::path& home, bool records) {
    int argc = 1;
    char name[] = "bench_panel";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    QtMainQueue mainQueue;
    UserDefaults defaults(home / "config" / "Corvanel" / "defaults.json");
    MeetingStore store(home / "data" / "Corvanel" / "Library");
    SessionController session(store, ProductionServices::bind(mainQueue, defaults, store), true, true);
    LibraryNavigator navigator;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    PanelWindow panel(session, navigator, engine);
    MenuBarModel& model = panel.model();

    // A line on stdout for each moment the parent times, once the frame that shows it is on screen.
    std::string pending;
    QObject::connect(panel.window(), &QQuickWindow::frameSwapped, [&] {
        if (pending.empty())
            return;
        std::printf("%s\n", pending.c_str());
        std::fflush(stdout);
        pending.clear();
    });
    auto lists = [&](const QString& id) {
        for (const QVariantList& rows : {model.recentRows(), model.processingRows()})
            for (const QVariant& row : rows)
                if (row.toMap()[QStringLiteral("id")].toString() == id)
                    return true;
        return false;
    };

    bool shown = false;
    bool toldRecording = false;
    QString stoppedID;
    auto check = [&] {
        if (!shown && session.hasReadLibrary() && model.recentRows().size() == 4) {
            shown = true;
            pending = "shown";
            panel.showAt(QRect());
            if (records)
                session.toggle();
        }
        if (records && stoppedID.isEmpty() && session.phase().isRecording() && session.liveMeetingID()) {
            if (!toldRecording) {
                toldRecording = true;
                std::printf("recording\n");
                std::fflush(stdout);
            }
        }
        if (!stoppedID.isEmpty() && session.isIdle() && lists(stoppedID)) {
            pending = "listed";
            panel.window()->update();
            stoppedID = QStringLiteral("done");
        }
    };
    QObject::connect(&model, &MenuBarModel::rowsChanged, check);
    QObject::connect(&model, &MenuBarModel::stateChanged, check);
    QObject::connect(&session, &SessionController::hasReadLibraryChanged, check);
    QObject::connect(&session, &SessionController::liveMeetingIDChanged, check);

    // The parent says "stop" on stdin when the recording has run long enough, and "quit" at the end.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0 || std::string(buffer, std::size_t(n)).find("quit") != std::string::npos) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        if (auto id = session.liveMeetingID()) {
            stoppedID = QString::fromStdString(id->uuidString());
            session.toggle();
        }
    });
    check();
    return application.exec();
}

// --- The parent.

struct Child {
    pid_t pid = -1;
    int output = -1; // the child's stdout
    int input = -1;  // the child's stdin
};

Child spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    int out[2], in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) {
        std::perror("panel: pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    std::vector<std::string> args = arguments, env = environment;
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "panel: cannot start %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    child.output = out[0];
    child.input = in[1];
    return child;
}

// Reads the child's output until a line holding `word`; false when the child ended first. What came
// before the word is handed to `before` when given.
bool waitFor(const Child& child, const std::string& word, std::string& seen, std::string* before = nullptr) {
    char buffer[4096];
    while (true) {
        if (auto at = seen.find(word); at != std::string::npos) {
            if (before)
                *before = seen.substr(0, at);
            seen.erase(0, at + word.size());
            return true;
        }
        const ssize_t n = ::read(child.output, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        seen.append(buffer, std::size_t(n));
    }
}

void finish(Child& child, bool kills) {
    if (child.input >= 0) {
        ::write(child.input, "quit\n", 5);
        ::close(child.input);
    }
    if (kills)
        ::kill(child.pid, SIGTERM);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.output);
}

// Answers the meetings, newest first.
std::vector<Meeting> makeLibrary(const std::filesystem::path& home) {
    MeetingStore store(home / "data" / "Corvanel" / "Library");
    const Date now = Date::now();
    std::vector<Meeting> meetings;
    for (int i = 0; i < meetingCount; ++i) {
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = "Meeting " + std::to_string(i + 1);
        meeting.createdAt = now.addingTimeInterval(-3600.0 * (i + 1));
        meeting.duration = 1800;
        meeting.localeIdentifier = "en_US";
        meeting.state = Meeting::State::enhanced;
        store.create(meeting);
        meetings.push_back(meeting);
    }
    UserDefaults defaults(home / "config" / "Corvanel" / "defaults.json");
    defaults.set(SessionController::consentKey, true);
    return meetings;
}

template <typename T> bench::ModuleType moduleType() {
    return {&T::staticMetaObject, [] { return std::make_unique<T>(); }};
}

// The reference's window: the panel's view at the panel's width over the tests' stand-in model, which
// holds the rows the real model makes of the library (in the C locale, as the children run).
void writeReference(const std::filesystem::path& folder, const std::vector<Meeting>& meetings) {
    int argc = 1;
    char name[] = "bench_panel";
    char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    bench::writeReferenceModule(folder / "imports", BENCH_PANEL_VIEWS,
                                {{&Theme::staticMetaObject, [] { return std::make_unique<Theme>(); },
                                  // The fills of the rows and buttons are the text colours made fainter.
                                  {{"withOpacity", "(color, opacity) { return Qt.rgba(color.r, color.g, color.b, "
                                                   "color.a * Math.min(Math.max(opacity, 0), 1)) }"}}},
                                 moduleType<Motion>(),
                                 {&MeetingAppIcons::staticMetaObject,
                                  [] { return std::make_unique<MeetingAppIcons>(QStringList()); }},
                                 moduleType<StrokedArc>(), moduleType<FilledOutline>(), moduleType<MeetingAppPicture>(),
                                 moduleType<LevelHistory>(), moduleType<LevelBarsModel>(), moduleType<LiveRingLevels>()});
    std::filesystem::create_symlink(BENCH_PANEL_FAKE_MODEL, folder / "FakePanel.qml");

    QVariantList rows;
    for (const Meeting& meeting : MenuBarModel::recentSection(meetings, {}))
        rows.push_back(MenuBarModel::recentRow(meeting, QDateTime::currentDateTime(), QLocale::c()));
    std::ofstream(folder / "reference.qml")
        << "import QtQuick\nimport QtQuick.Window\nimport Corvanel\n\n"
           "Window {\n"
           "    width: " << PanelWindow::width << "\n"
           "    height: Math.max(1, Math.ceil(view.implicitHeight))\n"
           "    visible: true\n"
           "    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint\n"
           "    FakePanel { id: model; recentRows: "
        << QJsonDocument::fromVariant(rows).toJson(QJsonDocument::Compact).toStdString() << " }\n"
           "    MenuBarView { id: view; panel: model; width: parent.width; height: parent.height }\n"
           "    onFrameSwapped: console.log(\"shown\")\n"
           "}\n";
}

std::vector<std::string> childEnvironment(const std::filesystem::path& home, const std::string& pulse) {
    std::vector<std::string> environment = {
        "HOME=" + home.string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
        "QT_QPA_PLATFORM=offscreen",
        "QT_QUICK_BACKEND=software",
        "PATH=/usr/bin:/bin",
    };
    if (!pulse.empty())
        environment.push_back("PULSE_SERVER=" + pulse);
    return environment;
}

double timeSpawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<double> times;
    for (int run = 0; run < spawnRuns; ++run) {
        const auto start = Clock::now();
        Child child = spawn(arguments, environment);
        std::string seen, before;
        if (!waitFor(child, "shown", seen, &before)) {
            std::fprintf(stderr, "panel: %s ended before it showed its window:\n%s\n", arguments[0].c_str(), seen.c_str());
            std::exit(1);
        }
        times.push_back(bench::secondsSince(start));
        // A warning of the views (a stand-in the reference lacks, a binding that failed) would make the two
        // sides draw different things: shown once, beside the figures.
        if (run == 0 && before.find_first_not_of("qml: \n") != std::string::npos)
            std::printf("panel: %s said before its first frame:\n%s\n", arguments[0].c_str(), before.c_str());
        finish(child, true);
    }
    return bench::median(times);
}

double timeStop(const std::string& self, const std::filesystem::path& home) {
    test::TestPulseDaemon daemon;
    daemon.play("speakers", 440, 0.3, 2, recordingSeconds + 10);
    daemon.play("micfeed", 1000, 0.3, 1, recordingSeconds + 10);
    Child child = spawn({self, "--record", home.string()}, childEnvironment(home, daemon.address()));
    std::string seen;
    if (!waitFor(child, "recording", seen)) {
        std::fprintf(stderr, "panel: the recording did not start:\n%s\n", seen.c_str());
        std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(recordingSeconds));
    const auto stop = Clock::now();
    ::write(child.input, "stop\n", 5);
    if (!waitFor(child, "listed", seen)) {
        std::fprintf(stderr, "panel: the stopped meeting was never listed:\n%s\n", seen.c_str());
        std::exit(1);
    }
    const double seconds = bench::secondsSince(stop);
    finish(child, false);
    daemon.stopPlayers();
    return seconds;
}

double timeParecord(const std::filesystem::path& folder) {
    test::TestPulseDaemon daemon;
    daemon.play("micfeed", 1000, 0.3, 1, recordingSeconds + 10);
    std::vector<std::string> arguments = {"/usr/bin/parecord", "--server=" + daemon.address(), "--device=virtualmic",
                                          "--format=s16le", "--rate=48000", "--channels=1", "--file-format=wav",
                                          (folder / "parecord.wav").string()};
    Child child = spawn(arguments, {"HOME=" + daemon.folder().string(),
                                    "XDG_RUNTIME_DIR=" + (daemon.folder() / "runtime").string()});
    std::this_thread::sleep_for(std::chrono::duration<double>(recordingSeconds));
    const auto stop = Clock::now();
    ::kill(child.pid, SIGINT);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    const double seconds = bench::secondsSince(stop);
    ::close(child.output);
    ::close(child.input);
    daemon.stopPlayers();
    return seconds;
}

void printResult(const char* name, double ours, double reference) {
    std::printf("result %s: ours %.3f s reference %.3f s ratio %.2f\n", name, ours, reference, ours / reference);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::string(argv[1]) == "--show" || std::string(argv[1]) == "--record"))
        return runPanel(argv[2], std::string(argv[1]) == "--record");

    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("corvanel-bench-panel-" + std::to_string(::getpid()));
    const std::filesystem::path home = folder / "home";
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    writeReference(folder, makeLibrary(home));

    std::ifstream loadFile("/proc/loadavg");
    std::string load;
    std::getline(loadFile, load);
    std::printf("panel: %d meetings; load before: %s\n", meetingCount, load.c_str());

    const double spawnOurs = timeSpawn({self, "--show", home.string()}, childEnvironment(home, ""));
    const double spawnReference =
        timeSpawn({"/usr/lib/qt6/bin/qml", "-I", (folder / "imports").string(), (folder / "reference.qml").string()},
                  childEnvironment(home, ""));
    const double stopOurs = timeStop(self, home);
    const double stopReference = timeParecord(folder);

    std::ifstream loadAfter("/proc/loadavg");
    std::getline(loadAfter, load);
    std::printf("panel: spawn to panel shown (median of %d) and stop to row listed after %.0f s; load after: %s\n",
                spawnRuns, recordingSeconds, load.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    printResult("spawn-to-panel-shown", spawnOurs, spawnReference);
    printResult("stop-to-row-listed", stopOurs, stopReference);
    return 0;
}
