#include "Platform/System/ProcessIdentity.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

namespace corvanel::platform {

namespace {

std::optional<std::string> readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

std::filesystem::path processFolder(const std::filesystem::path& proc, pid_t pid) {
    return proc / std::to_string(pid);
}

std::optional<pid_t> pidFromText(std::string_view text) {
    pid_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

// The state letter and the parent of /proc/<pid>/stat: the command name in brackets may hold blanks and
// brackets itself, so the fields are counted from its last ")".
struct ProcessStat {
    char state = '?';
    pid_t parent = 0;
    // Clock ticks after boot at which the process started; 0 when /proc does not say.
    unsigned long long started = 0;
};

std::optional<ProcessStat> readStat(const std::filesystem::path& proc, pid_t pid) {
    const auto text = readWhole(processFolder(proc, pid) / "stat");
    if (!text)
        return std::nullopt;
    const auto close = text->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text->substr(close + 1));
    ProcessStat stat;
    long parent = 0;
    if (!(fields >> stat.state >> parent))
        return std::nullopt;
    stat.parent = static_cast<pid_t>(parent);
    // The start time is the eighteenth field after the parent's (the 22nd of the line).
    std::string skipped;
    for (int field = 0; field < 17 && fields >> skipped; ++field) {
    }
    if (!(fields >> stat.started))
        stat.started = 0;
    return stat;
}

std::string unescapeUnitName(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto hex = [&](std::size_t at) { return std::isxdigit(static_cast<unsigned char>(text[at])) != 0; };
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(i + 2) && hex(i + 3)) {
            unsigned value = 0;
            std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
            out.push_back(static_cast<char>(value));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The value of `key` in the "[Application]" group of a .flatpak-info file.
std::optional<std::string> flatpakApplicationName(const std::string& info) {
    std::istringstream lines(info);
    std::string line;
    bool inApplication = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.front() == '[') {
            inApplication = line.rfind("[Application]", 0) == 0;
            continue;
        }
        if (inApplication && line.rfind("name=", 0) == 0 && line.size() > 5)
            return line.substr(5);
    }
    return std::nullopt;
}

// The cgroup folder of the process in the unified hierarchy ("0::"), else in systemd's own named one.
std::optional<std::string> cgroupPath(const std::filesystem::path& proc, pid_t pid) {
    const auto text = readWhole(processFolder(proc, pid) / "cgroup");
    if (!text)
        return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    std::optional<std::string> named;
    while (std::getline(lines, line)) {
        if (line.rfind("0::", 0) == 0)
            return line.substr(3);
        if (const auto at = line.find(":name=systemd:"); at != std::string::npos)
            named = line.substr(at + 14);
    }
    return named;
}

// The application of the innermost unit of the desktop's naming that holds the process: a process may
// sit in a sub-group of its application's scope.
std::optional<std::string> applicationOfCgroup(const std::string& path) {
    std::vector<std::string_view> parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto part = rest.substr(0, slash);
        if (!part.empty())
            parts.push_back(part);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    for (auto part = parts.rbegin(); part != parts.rend(); ++part)
        if (auto id = applicationIDOfUnit(*part))
            return id;
    return std::nullopt;
}

std::optional<std::string> environmentValue(const std::string& environ, std::string_view name) {
    std::size_t start = 0;
    while (start < environ.size()) {
        auto end = environ.find('\0', start);
        if (end == std::string::npos)
            end = environ.size();
        std::string_view entry(environ.data() + start, end - start);
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
            return std::string(entry.substr(name.size() + 1));
        start = end + 1;
    }
    return std::nullopt;
}

// The desktop file GIO launched the process (or one of its ancestors) from. The variables are inherited
// by everything the application starts, so they count only while the launched process is the process
// itself or one of its ancestors.
std::optional<std::string> launchedDesktopEntry(const std::filesystem::path& proc, pid_t pid) {
    const auto environ = readWhole(processFolder(proc, pid) / "environ");
    if (!environ)
        return std::nullopt;
    const auto file = environmentValue(*environ, "GIO_LAUNCHED_DESKTOP_FILE");
    const auto launchedText = environmentValue(*environ, "GIO_LAUNCHED_DESKTOP_FILE_PID");
    if (!file || !launchedText)
        return std::nullopt;
    const auto launched = pidFromText(*launchedText);
    if (!launched)
        return std::nullopt;
    pid_t current = pid;
    for (int step = 0; step < 64 && current > 0; ++step) {
        if (current == *launched) {
            std::string name = std::filesystem::path(*file).filename().string();
            if (name.size() > 8 && name.ends_with(".desktop"))
                name.resize(name.size() - 8);
            if (name.empty())
                return std::nullopt;
            return name;
        }
        const auto stat = readStat(proc, current);
        if (!stat)
            return std::nullopt;
        current = stat->parent;
    }
    return std::nullopt;
}

std::optional<std::string> executableName(const std::filesystem::path& proc, pid_t pid) {
    const auto folder = processFolder(proc, pid);
    std::error_code failed;
    const auto target = std::filesystem::read_symlink(folder / "exe", failed);
    if (!failed) {
        std::string name = target.filename().string();
        if (name.ends_with(" (deleted)"))
            name.resize(name.size() - 10);
        if (!name.empty())
            return name;
    }
    // Another user's process, or a kernel thread, hides its executable: its first argument or command
    // name still tells it.
    if (const auto cmdline = readWhole(folder / "cmdline"); cmdline && !cmdline->empty()) {
        const std::string first = cmdline->substr(0, cmdline->find('\0'));
        std::string name = std::filesystem::path(first).filename().string();
        if (!name.empty())
            return name;
    }
    if (auto comm = readWhole(folder / "comm")) {
        while (!comm->empty() && comm->back() == '\n')
            comm->pop_back();
        if (!comm->empty())
            return comm;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> applicationIDOfUnit(std::string_view unit, std::string* launcher) {
    if (!unit.starts_with("app-"))
        return std::nullopt;
    std::string_view name = unit.substr(4);
    if (name.ends_with(".scope")) {
        name.remove_suffix(6);
        // A scope ends in "-" and a number or random text of its own.
        const auto dash = name.rfind('-');
        if (dash == std::string_view::npos)
            return std::nullopt;
        name = name.substr(0, dash);
    } else if (name.ends_with(".service")) {
        name.remove_suffix(8);
        if (const auto at = name.find('@'); at != std::string_view::npos)
            name = name.substr(0, at);
    } else {
        return std::nullopt;
    }
    // Dashes inside the application id are escaped, so an unescaped one parts the launcher from it.
    std::string_view found = name;
    std::string_view launcherPart;
    if (const auto dash = name.find('-'); dash != std::string_view::npos) {
        launcherPart = name.substr(0, dash);
        found = name.substr(dash + 1);
    }
    if (found.empty() || found.find('-') != std::string_view::npos)
        return std::nullopt;
    if (launcher)
        *launcher = std::string(launcherPart);
    return unescapeUnitName(found);
}

bool isProcessRunning(pid_t pid, const std::filesystem::path& proc) {
    if (pid <= 0)
        return false;
    const auto stat = readStat(proc, pid);
    return stat && stat->state != 'Z' && stat->state != 'X' && stat->state != 'x';
}

std::optional<std::string> processIdentifier(pid_t pid, const std::filesystem::path& proc) {
    if (!isProcessRunning(pid, proc))
        return std::nullopt;
    const auto folder = processFolder(proc, pid);
    if (const auto info = readWhole(folder / "root" / ".flatpak-info"))
        if (auto name = flatpakApplicationName(*info))
            return name;
    if (const auto path = cgroupPath(proc, pid))
        if (auto id = applicationOfCgroup(*path))
            return id;
    if (auto entry = launchedDesktopEntry(proc, pid))
        return entry;
    return executableName(proc, pid);
}

std::optional<pid_t> runningProcessID(std::string_view identifier, const std::filesystem::path& proc) {
    return runningProcessWhere([identifier](const std::string& found) { return found == identifier; }, proc);
}

std::optional<pid_t> runningProcessWhere(const std::function<bool(const std::string&)>& matches,
                                         const std::filesystem::path& proc) {
    std::vector<pid_t> pids;
    std::error_code failed;
    for (std::filesystem::directory_iterator entry(proc, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        if (const auto pid = pidFromText(entry->path().filename().string()))
            pids.push_back(*pid);
    }
    // Process identifiers wrap around (at 32768 by default), so on a busy computer a helper started after
    // the application may have the lower one: the first process is the one that started first.
    std::optional<pid_t> first;
    unsigned long long firstStarted = 0;
    for (const pid_t pid : pids) {
        const auto identifier = processIdentifier(pid, proc);
        if (!identifier || !matches(*identifier))
            continue;
        const auto stat = readStat(proc, pid);
        const unsigned long long started = stat ? stat->started : 0;
        if (!first || started < firstStarted || (started == firstStarted && pid < *first)) {
            first = pid;
            firstStarted = started;
        }
    }
    return first;
}

} // namespace corvanel::platform
