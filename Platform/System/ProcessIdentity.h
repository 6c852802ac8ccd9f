#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace corvanel::platform {

// Which application a running process belongs to, as this desktop tells it. The identifier stands where
// another platform would give a bundle identifier: the Flatpak application id of a sandboxed process,
// else the desktop-entry id its launcher named (the systemd unit the desktop started it in, or the
// desktop file GIO launched it from), else the name of its executable. Children of an application
// started through a desktop entry (the helper processes of a browser or an Electron program) share its
// unit, so they go by the application's identifier too. Each call reads /proc afresh; any thread.

// The identifier of the process, or none when it has ended (a zombie counts as ended) or /proc tells
// nothing of it. `proc` is the folder that stands for /proc (for tests).
std::optional<std::string> processIdentifier(pid_t pid, const std::filesystem::path& proc = "/proc");

// The first started of the running processes whose identifier is exactly `identifier` (of those started in
// the same clock tick, the lowest process identifier); none when no such process runs.
std::optional<pid_t> runningProcessID(std::string_view identifier, const std::filesystem::path& proc = "/proc");
// The first started of the running processes whose identifier `matches` accepts.
std::optional<pid_t> runningProcessWhere(const std::function<bool(const std::string&)>& matches,
                                         const std::filesystem::path& proc = "/proc");

// Whether the process runs (it exists and has not ended).
bool isProcessRunning(pid_t pid, const std::filesystem::path& proc = "/proc");

// The application id that a systemd unit name of the desktop's naming scheme carries
// ("app-gnome-org.gnome.Evince-4211.scope", "app-flatpak-us.zoom.Zoom-92.scope",
// "app-org.gnome.Terminal@1b2c.service"), unescaped; none for a unit of another kind. `launcher` is set
// to the launcher's part ("gnome", "flatpak"), empty when the name has none.
std::optional<std::string> applicationIDOfUnit(std::string_view unit, std::string* launcher = nullptr);

} // namespace corvanel::platform
