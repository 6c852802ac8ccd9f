#include "Platform/System/ProcessIdentity.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace corvanel::platform {
namespace {

// A folder laid out as /proc is, holding only what each case puts there.
class FakeProc {
public:
    const std::filesystem::path& path() const { return folder_.path(); }

    // A process whose command name holds a blank and a bracket, as real ones may.
    // `started` is the start time in clock ticks after boot, left out of the line when 0.
    void process(pid_t pid, char state = 'S', pid_t parent = 1, unsigned long long started = 0) {
        std::filesystem::create_directories(folder(pid));
        std::string line = std::to_string(pid) + " (odd) name) " + state + " " + std::to_string(parent) + " 0 0";
        if (started > 0) {
            for (int field = 0; field < 15; ++field)
                line += " 0";
            line += " " + std::to_string(started) + " 0";
        }
        write(pid, "stat", line + "\n");
    }
    void write(pid_t pid, const std::string& file, const std::string& text) {
        std::filesystem::create_directories((folder(pid) / file).parent_path());
        std::ofstream(folder(pid) / file, std::ios::binary) << text;
    }
    void executable(pid_t pid, const std::string& target) {
        std::filesystem::create_symlink(target, folder(pid) / "exe");
    }
    std::filesystem::path folder(pid_t pid) const { return folder_.path() / std::to_string(pid); }

private:
    test::TemporaryFolder folder_;
};

TEST(ProcessIdentity, UnitNamesOfTheDesktopsSchemeGiveTheirApplication) {
    struct Case {
        const char* unit;
        std::optional<std::string> id;
        const char* launcher;
    };
    const Case cases[] = {
        {"app-gnome-org.gnome.Evince-4211.scope", "org.gnome.Evince", "gnome"},
        {"app-flatpak-us.zoom.Zoom-92.scope", "us.zoom.Zoom", "flatpak"},
        {"app-org.gnome.Terminal@1b2c.service", "org.gnome.Terminal", ""},
        {"app-org.kde.konsole.service", "org.kde.konsole", ""},
        {"app-gnome-firefox\\x2desr-3001.scope", "firefox-esr", "gnome"},
        {"app-kde-teams\\x2dfor\\x2dlinux-a1b2c3.scope", "teams-for-linux", "kde"},
        // Not an application's unit, or a name that cannot be parted.
        {"session-2.scope", std::nullopt, ""},
        {"app.slice", std::nullopt, ""},
        {"app-dbus\\x2d:1.2\\x2dorg.a11y.Bus.slice", std::nullopt, ""},
        {"app-a-b-c-12.scope", std::nullopt, ""},
        {"app-12.scope", std::nullopt, ""},
    };
    for (const Case& row : cases) {
        std::string launcher = "unset";
        EXPECT_EQ(applicationIDOfUnit(row.unit, &launcher), row.id) << row.unit;
        if (row.id) {
            EXPECT_EQ(launcher, row.launcher) << row.unit;
        }
    }
}

TEST(ProcessIdentity, EachSourceOfTheIdentifierInTurn) {
    FakeProc proc;
    // Sandboxed: the Flatpak id wins over the unit and the executable.
    proc.process(100);
    proc.write(100, "root/.flatpak-info", "[Instance]\nname=wrong\n[Application]\nname=us.zoom.Zoom\nruntime=x\n");
    proc.write(100, "cgroup", "0::/user.slice/app.slice/app-gnome-zoom-100.scope\n");
    proc.executable(100, "/app/zoom/zoom");
    // Started by the desktop: the unit names its entry, for a process in a sub-group of the scope too.
    proc.process(200);
    proc.write(200, "cgroup", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                              "app-gnome-org.gnome.Evince-4211.scope/worker\n");
    proc.executable(200, "/usr/bin/evince");
    // The older hierarchy names systemd's group on a line of its own.
    proc.process(210);
    proc.write(210, "cgroup", "4:memory:/x\n1:name=systemd:/user.slice/app-kde-org.kde.okular-9.scope\n");
    // Launched by GIO from a desktop file: the process itself and a child of it.
    const std::string launched = std::string("PATH=/bin") + '\0' +
                                 "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/firefox-esr.desktop" + '\0' +
                                 "GIO_LAUNCHED_DESKTOP_FILE_PID=300" + '\0';
    proc.process(300);
    proc.write(300, "cgroup", "0::/user.slice/session-2.scope\n");
    proc.write(300, "environ", launched);
    proc.executable(300, "/usr/lib/firefox-esr/firefox-esr");
    proc.process(301, 'S', 300);
    proc.write(301, "environ", launched);
    proc.executable(301, "/usr/lib/firefox-esr/plugin-container");
    // The variables inherited from a launch that is not an ancestor say nothing of this process.
    proc.process(302, 'S', 1);
    proc.write(302, "environ", launched);
    proc.executable(302, "/usr/bin/bash (deleted)");
    // An executable that cannot be read: its first argument, else its command name.
    proc.process(400);
    proc.write(400, "cmdline", std::string("/opt/teams/teams") + '\0' + "--type=renderer" + '\0');
    proc.process(401);
    proc.write(401, "comm", "kworker/0:1\n");
    // Ended, or never there.
    proc.process(500, 'Z');
    proc.executable(500, "/usr/bin/zoom");

    struct Case {
        pid_t pid;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {100, "us.zoom.Zoom"}, {200, "org.gnome.Evince"}, {210, "org.kde.okular"}, {300, "firefox-esr"},
        {301, "firefox-esr"},  {302, "bash"},             {400, "teams"},          {401, "kworker/0:1"},
        {500, std::nullopt},   {600, std::nullopt},
    };
    for (const Case& row : cases)
        EXPECT_EQ(processIdentifier(row.pid, proc.path()), row.id) << row.pid;
    EXPECT_FALSE(isProcessRunning(500, proc.path()));
    EXPECT_TRUE(isProcessRunning(400, proc.path()));
}

TEST(ProcessIdentity, TheLowestRunningProcessOfAnIdentifier) {
    FakeProc proc;
    // Made in another order than their numbers; a zombie of lower number does not count.
    for (const pid_t pid : {950, 1200, 87})
        proc.process(pid, pid == 87 ? 'Z' : 'S');
    for (const pid_t pid : {950, 1200, 87})
        proc.executable(pid, "/usr/bin/zoom");
    proc.process(42);
    proc.executable(42, "/usr/bin/zoomer");
    std::filesystem::create_directories(proc.path() / "self");
    std::filesystem::create_directories(proc.path() / "sys");

    EXPECT_EQ(runningProcessID("zoom", proc.path()), 950);
    EXPECT_EQ(runningProcessID("zoomer", proc.path()), 42);
    EXPECT_EQ(runningProcessID("Zoom", proc.path()), std::nullopt);
    EXPECT_EQ(runningProcessID("slack", proc.path()), std::nullopt);
    EXPECT_EQ(runningProcessID("zoom", proc.path() / "missing"), std::nullopt);
}

TEST(ProcessIdentity, TheFirstStartedProcessEvenWhenIdentifiersWrappedAround) {
    FakeProc proc;
    // The meeting application started at tick 5000, near the top of the identifiers; its audio helper
    // started later, once they had wrapped around to low numbers; two helpers of one tick go by number.
    const struct {
        pid_t pid;
        unsigned long long started;
    } processes[] = {{32100, 5000}, {310, 5200}, {700, 6100}, {650, 6100}};
    for (const auto& row : processes) {
        proc.process(row.pid, 'S', 1, row.started);
        proc.executable(row.pid, row.pid == 700 || row.pid == 650 ? "/usr/bin/teams" : "/usr/bin/zoom");
    }
    std::filesystem::create_directories(proc.path() / "self");
    EXPECT_EQ(runningProcessID("zoom", proc.path()), 32100);
    EXPECT_EQ(runningProcessID("teams", proc.path()), 650);
}

TEST(ProcessIdentity, ThisProcessIsFoundByItsOwnIdentifier) {
    const auto own = processIdentifier(::getpid());
    ASSERT_TRUE(own.has_value());
    const auto found = runningProcessID(*own);
    ASSERT_TRUE(found.has_value());
    EXPECT_LE(*found, ::getpid());
    EXPECT_EQ(processIdentifier(*found), own);
}

} // namespace
} // namespace corvanel::platform
