#pragma once

#include "CorvanelSync/Tests/Encryption/KeyringSandbox.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace corvanel::test {

// Evolution Data Server's source registry and calendar factory on a test's private session bus, with a
// home and XDG folders of their own: the calendars are written into those folders (a source file each and
// the local backend's calendar.ics) before `start`. Each daemon is stopped by its process id.
class CalendarServiceLauncher {
public:
    static constexpr const char* registryProgram = "/usr/libexec/evolution-source-registry";
    static constexpr const char* factoryProgram = "/usr/libexec/evolution-calendar-factory";

    explicit CalendarServiceLauncher(const PrivateSessionBus& bus) : address_(bus.address()) {
        for (const char* sub : {"home", "config", "data", "cache"})
            std::filesystem::create_directories(folder_.path() / sub);
        ::mkdir((folder_.path() / "run").c_str(), 0700);
        std::filesystem::create_directories(sourcesFolder());
    }
    ~CalendarServiceLauncher() {
        stopFactory();
        stopRegistry();
    }
    CalendarServiceLauncher(const CalendarServiceLauncher&) = delete;
    CalendarServiceLauncher& operator=(const CalendarServiceLauncher&) = delete;

    // A local calendar holding `events` (VEVENT components, without the VCALENDAR around them).
    void addCalendar(const std::string& uid, const std::string& displayName, const std::string& events) {
        std::ofstream(sourcesFolder() / (uid + ".source"))
            << "[Data Source]\nDisplayName=" << displayName << "\nEnabled=true\nParent=local-stub\n\n"
            << "[Calendar]\nBackendName=local\n";
        const auto folder = folder_.path() / "data" / "evolution" / "calendar" / uid;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "calendar.ics") << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Corvanel tests//EN\r\n"
                                               << events << "END:VCALENDAR\r\n";
    }
    // A mail identity of the user's, by which the attendees that are the user are known.
    void addMailIdentity(const std::string& uid, const std::string& address) {
        std::ofstream(sourcesFolder() / (uid + ".source"))
            << "[Data Source]\nDisplayName=" << address << "\nEnabled=true\n\n[Mail Identity]\nAddress=" << address
            << "\n";
    }

    // The reason the service could not run, or none once the registry and the factory own their names.
    std::optional<std::string> start() {
        for (const char* program : {registryProgram, factoryProgram})
            if (::access(program, X_OK) != 0)
                return std::string(program) + " is not installed (scripts/bootstrap installs evolution-data-server)";
        registry_ = spawnChild({registryProgram, "--disable-migration"}, environment(), std::nullopt);
        if (registry_ <= 0 || !waitUntilReady([&] { return owns("org.gnome.evolution.dataserver.Sources5"); }))
            return std::string("evolution-source-registry did not come up within a minute");
        // Backends in the factory's own process: one process fewer to start and stop.
        factory_ = spawnChild({factoryProgram, "--keep-running", "--backend-per-process=0"}, environment(), std::nullopt);
        if (factory_ <= 0 || !waitUntilReady([&] { return owns("org.gnome.evolution.dataserver.Calendar8"); }))
            return std::string("evolution-calendar-factory did not come up within a minute");
        return std::nullopt;
    }

    void stopFactory() {
        stopChild(factory_);
        factory_ = -1;
    }
    void stopRegistry() {
        stopChild(registry_);
        registry_ = -1;
    }

    // Whether both daemons were started and neither was stopped since.
    bool running() const { return registry_ > 0 && factory_ > 0; }

    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    std::filesystem::path sourcesFolder() const { return folder_.path() / "config" / "evolution" / "sources"; }

    std::vector<std::string> environment() const {
        return {"HOME=" + (folder_.path() / "home").string(),
                "XDG_CONFIG_HOME=" + (folder_.path() / "config").string(),
                "XDG_DATA_HOME=" + (folder_.path() / "data").string(),
                "XDG_CACHE_HOME=" + (folder_.path() / "cache").string(),
                "XDG_RUNTIME_DIR=" + (folder_.path() / "run").string(),
                "DBUS_SESSION_BUS_ADDRESS=" + address_,
                "GSETTINGS_BACKEND=memory",
                "TZ=UTC",
                "PATH=/usr/bin:/bin"};
    }

    // Whether someone owns `name` on the bus, asked with dbus-send (fixed names of the test).
    bool owns(const std::string& name) const {
        const std::string command = "/usr/bin/dbus-send --bus='" + address_ +
                                    "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                    "org.freedesktop.DBus.NameHasOwner string:" +
                                    name + " 2>/dev/null";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
                output.append(buffer, got);
            ::pclose(pipe);
        }
        return output.find("boolean true") != std::string::npos;
    }

    TemporaryFolder folder_;
    std::string address_;
    pid_t registry_ = -1;
    pid_t factory_ = -1;
};

} // namespace corvanel::test
