/*
 * Picks the command that opens the desktop's sound settings by trying a fixed list of programs
 * against PATH, or against a check the caller supplies.
 */
#include "Corvanel/Session/ErrorRecovery.h"

#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace corvanel {

std::string ErrorRecovery::title() const { return "Open Sound Settings"; }

bool ErrorRecovery::isOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // A name with a slash is refused, since it is joined to each folder below.
    if (!path || program.empty() || program.find('/') != std::string::npos)
        return false;
    std::string_view folders(path);
    while (!folders.empty()) {
        auto end = folders.find(':');
        // For "/usr/bin:/bin" this yields "/usr/bin", then "/bin", where `end` is npos and substr
        // takes the rest.
        std::string_view folder = folders.substr(0, end);
        // An empty entry of PATH means the working folder, which is no place to run settings from.
        if (!folder.empty()) {
            std::string candidate = std::string(folder) + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0)
                return true;
        }
        if (end == std::string_view::npos)
            break;
        folders.remove_prefix(end + 1);
    }
    return false;
}

std::optional<std::vector<std::string>> ErrorRecovery::settingsCommand(
    const std::function<bool(const std::string&)>& isInstalled) const {
    static const std::vector<std::vector<std::string>> candidates{
        {"gnome-control-center", "sound"},
        {"systemsettings", "kcm_pulseaudio"},
        {"pavucontrol"},
    };
    // List order is preference: the first installed program wins, and an empty `isInstalled` falls
    // back to the PATH search.
    for (const auto& command : candidates)
        if (isInstalled ? isInstalled(command.front()) : isOnPath(command.front()))
            return command;
    return std::nullopt;
}

} // namespace corvanel
