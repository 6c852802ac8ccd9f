#include "CorvanelKit/Readers/MeetingWindowProbe.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelKit/Readers/AXSwitch.h"
#include "CorvanelKit/Readers/LiveAXTree.h"
#include "CorvanelKit/Readers/MeetingReaderChoice.h"
#include "CorvanelKit/Readers/ReaderTexts.h"
#include "Platform/System/AccessibilityTrust.h"
#include "Platform/System/ProcessIdentity.h"
#include "Platform/Text/UnicodeText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <system_error>

namespace corvanel::MeetingWindowProbe {

namespace {

using namespace std::chrono_literals;

const std::vector<std::string>& probedAttributes() {
    static const std::vector<std::string> names{"AXRole",        "AXSubrole", "AXIdentifier", "AXTitle",
                                                "AXDescription", "AXValue",   "AXHelp",       "AXURL",
                                                "AXPosition",    "AXSize",    "AXDOMIdentifier",
                                                "AXDOMClassList", "AXChildren"};
    return names;
}

std::chrono::nanoseconds seconds(double interval) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(0.0, interval) * 1e9));
}

void pause(ContinuousClock& clock, double interval) {
    if (interval > 0)
        clock.sleepUntil(clock.now() + seconds(interval), std::stop_token());
}

// Written whatever happened; an error while writing is not the caller's.
void writeText(const std::filesystem::path& file, const std::string& text) {
    try {
        AtomicFile::write(file, text, 0600);
    } catch (const std::exception&) {
    }
}

void makeFolder(const std::filesystem::path& folder, const std::filesystem::path& file) {
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed) {
        writeText(file, "");
        throw FileError::fromErrno(failed.value(), folder, "create the folder");
    }
}

std::string trimmedBlanks(const std::string& text) {
    const auto begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::string numberText(double number) {
    if (!std::isfinite(number))
        return number > 0 ? "inf" : (number < 0 ? "-inf" : "nan");
    return JsonWriter::number(number);
}

std::string oneDecimal(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

} // namespace

std::optional<std::int32_t> targetPid(const std::string& target) {
    if (!target.starts_with("pid:") || target.size() == 4)
        return std::nullopt;
    const char* begin = target.data() + 4;
    const char* end = target.data() + target.size();
    if (*begin == '+')
        ++begin;
    std::int32_t pid = 0;
    const auto [stop, error] = std::from_chars(begin, end, pid);
    if (error != std::errc() || stop != end || begin == end)
        return std::nullopt;
    return pid;
}

std::string dumpFileName(const std::string& target) {
    std::string name = target;
    for (char& c : name)
        if (c == ':')
            c = '-';
    return "probe-" + name + ".txt";
}

std::string shortened(const std::string& text) {
    std::string joined;
    for (const char c : text) {
        if (c == '\n')
            joined += "⏎";
        else
            joined += c;
    }
    const auto characters = platform::UnicodeText::graphemes(joined);
    if (characters.size() < 161)
        return joined;
    std::string out;
    for (std::size_t i = 0; i < 60; ++i)
        out += characters[i];
    out += "…";
    for (std::size_t i = characters.size() - 99; i < characters.size(); ++i)
        out += characters[i];
    return out;
}

std::string describe(const AXValues& values) {
    std::vector<std::string> parts;
    std::string role = values.text("AXRole").value_or("?");
    if (const auto subrole = values.text("AXSubrole"))
        role += "/" + *subrole;
    parts.push_back(role);
    for (const auto& [label, name] : std::initializer_list<std::pair<const char*, const char*>>{
             {"id", "AXIdentifier"}, {"title", "AXTitle"}, {"desc", "AXDescription"}, {"help", "AXHelp"},
             {"dom", "AXDOMIdentifier"}}) {
        if (const auto text = values.text(name); text && !text->empty())
            parts.push_back(std::string(label) + "=“" + shortened(*text) + "”");
    }
    if (const AXValue* value = values.find("AXValue")) {
        if (const auto* text = std::get_if<std::string>(value); text && !text->empty())
            parts.push_back("value=“" + shortened(*text) + "”");
        else if (const auto* number = std::get_if<double>(value))
            parts.push_back("value=" + numberText(*number));
        else if (const auto* flag = std::get_if<bool>(value))
            parts.push_back(std::string("value=") + (*flag ? "1" : "0"));
    }
    if (const auto classes = values.classList(); !classes.empty()) {
        std::string list;
        for (std::size_t i = 0; i < classes.size() && i < 8; ++i)
            list += (i ? " " : "") + classes[i];
        parts.push_back("class=" + list);
    }
    const auto position = values.pair("AXPosition");
    const auto size = values.pair("AXSize");
    if (position && size) {
        const double x = std::min(position->first, position->first + size->first);
        const double y = std::min(position->second, position->second + size->second);
        const double width = std::abs(size->first);
        const double height = std::abs(size->second);
        if (std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height)) {
            const auto whole = [](double value) { return std::to_string(static_cast<long long>(std::trunc(value))); };
            parts.push_back("@" + whole(x) + "," + whole(y) + " " + whole(width) + "×" + whole(height));
        }
    }
    if (const auto children = values.children(); !children.empty())
        parts.push_back("[" + std::to_string(children.size()) + "]");
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? " " : "") + parts[i];
    return out;
}

MemoryAXTree::Attributes recordedAttributes(const AXValues& values) {
    MemoryAXTree::Attributes recorded;
    for (const std::string& name : probedAttributes()) {
        if (name == "AXChildren")
            continue;
        const AXValue* value = values.find(name);
        if (!value)
            continue;
        if (name == "AXPosition" || name == "AXSize") {
            if (const auto pair = values.pair(name)) {
                recorded.emplace(name, MemoryAXTree::Pair{pair->first, pair->second});
                continue;
            }
        }
        if (const auto* text = std::get_if<std::string>(value))
            recorded.emplace(name, *text);
        else if (const auto* url = std::get_if<AXURL>(value))
            recorded.emplace(name, url->absolute);
        else if (const auto* list = std::get_if<std::vector<std::string>>(value))
            recorded.emplace(name, *list);
        else if (const auto* flag = std::get_if<bool>(value))
            recorded.emplace(name, *flag);
        else if (const auto* number = std::get_if<double>(value))
            recorded.emplace(name, *number);
    }
    return recorded;
}

std::optional<MemoryAXTree::Item> record(const AXElement& element, const std::string& path, int depth,
                                         AXTreeSource& tree, std::vector<Line>& lines, int& budget,
                                         ContinuousClock::Instant deadline) {
    if (budget <= 0 || depth > 89 || tree.clock().now() >= deadline)
        return std::nullopt;
    const AXTreeSource::Reading read = tree.attributes(element, probedAttributes());
    if (!read.values)
        return std::nullopt;
    --budget;
    lines.push_back({path, std::string(static_cast<std::size_t>(2 * depth), ' ') + describe(*read.values)});
    MemoryAXTree::Item item{recordedAttributes(*read.values), {}};
    const auto children = read.values->children();
    for (std::size_t j = 0; j < children.size(); ++j)
        if (auto child = record(children[j], path + "." + std::to_string(j), depth + 1, tree, lines, budget, deadline))
            item.children.push_back(std::move(*child));
    return item;
}

Snapshot snapshot(const AXElement& application, AXTreeSource& tree) {
    Snapshot taken;
    int budget = 40000;
    const auto deadline = tree.clock().now() + 20s;
    const auto windows = tree.windows(application).windows;
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (auto item = record(windows[i], "w" + std::to_string(i), 0, tree, taken.lines, budget, deadline))
            taken.windows.push_back(std::move(*item));
    return taken;
}

std::vector<std::string> changes(const std::vector<Line>& before, const std::vector<Line>& after) {
    std::map<std::string, const Line*> old;
    std::map<std::string, const Line*> fresh;
    for (const Line& line : before)
        old.emplace(line.path, &line);
    for (const Line& line : after)
        fresh.emplace(line.path, &line);
    std::vector<std::string> listed;
    for (const Line& line : after) {
        const auto found = old.find(line.path);
        if (found == old.end())
            listed.push_back("+ " + line.path + "  " + line.line);
        else if (found->second->line != line.line)
            listed.push_back("~ " + line.path + "  " + trimmedBlanks(found->second->line) + "  →  " +
                             trimmedBlanks(line.line));
    }
    for (const Line& line : before)
        if (!fresh.contains(line.path))
            listed.push_back("- " + line.path + "  " + trimmedBlanks(line.line));
    return listed;
}

std::unique_ptr<MeetingAppReader> makeReader(MeetingAppDetector::Kind kind, std::int32_t pid,
                                             std::shared_ptr<AXTreeSource> tree) {
    // The probe stands for no recording that was given names: the account's own name is the user's.
    return makeMeetingReader(kind, pid, YourNames::ofAccount(), std::move(tree));
}

std::string looks(MeetingAppReader& reader, int count, double interval, ContinuousClock& clock) {
    reader.setHoldsMicrophone(true);
    reader.searchAgain();
    std::string report;
    for (int i = 1; i <= std::max(count, 1); ++i) {
        const auto started = clock.now();
        const auto snapshot = reader.look();
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started).count();
        report += "look " + std::to_string(i) + " (" + std::to_string(milliseconds) + " ms): ";
        if (snapshot) {
            std::vector<std::string> people;
            std::vector<std::string> speaking;
            for (const auto& participant : snapshot->participants) {
                const std::string name = participant.name.value_or("?");
                people.push_back(participant.isSelf ? name + " (self)" : name);
                if (snapshot->speaking.contains(participant.id))
                    speaking.push_back(name);
            }
            std::string mute = "unread";
            if (snapshot->isSelfMuted)
                mute = *snapshot->isSelfMuted ? "muted" : "unmuted";
            else if (const auto miss = reader.lastMuteMiss())
                mute += " (" + *miss + ")";
            // One line a look: a name's newline is written as \n.
            report += "people " + ReaderTexts::listed(people, ReaderTexts::Newlines::escaped) +
                      "; speaking " + ReaderTexts::listed(speaking, ReaderTexts::Newlines::escaped) +
                      (snapshot->inferred ? " (inferred)" : "") + "; " + mute + "\n";
        } else {
            report += "nothing seen";
            if (const auto miss = reader.lastMiss())
                report += ": " + *miss;
            report += "\n";
        }
        pause(clock, interval);
    }
    return report;
}

Written dump(const std::string& target, int lookCount, const std::filesystem::path& folder, double interval,
             ContinuousClock& clock) {
    const auto file = folder / dumpFileName(target);
    makeFolder(folder, file);
    if (!platform::isProcessTrustedForAccessibility()) {
        writeText(file, "Corvanel may not read other apps: the accessibility bus doesn't answer this copy.\n");
        return {file, false};
    }
    std::optional<std::int32_t> pid;
    std::optional<std::string> identifier;
    if (target.starts_with("pid:")) {
        pid = targetPid(target);
        if (pid && !platform::isProcessRunning(*pid))
            pid.reset();
        if (pid)
            identifier = platform::processIdentifier(*pid);
    } else {
        pid = platform::runningProcessID(target);
        identifier = target;
    }
    if (!pid) {
        writeText(file, target + " is not running.\n");
        return {file, false};
    }
    const auto tree = LiveAXTree::shared();
    const AXElement application = tree->applicationElement(*pid);
    // This desktop keeps no version of an application that its accessibility objects tell.
    const std::string version = "?";
    std::string report = target + " " + version + ", pid " + std::to_string(*pid) + "\n";

    const auto role = tree->attributes(application, {"AXRole"});
    const auto windowsRead = tree->attributes(application, {"AXWindows"});
    // The codes are the system's error numbers: 2 for an object that cannot be read, 110 for one that
    // did not answer in time.
    const auto code = [](const AXTreeSource::Reading& read) { return read.values ? 0 : (read.busy ? 110 : 2); };
    long listed = -1;
    if (windowsRead.values)
        if (const AXValue* value = windowsRead.values->find("AXWindows"))
            if (const auto* list = std::get_if<std::vector<AXElement>>(value))
                listed = static_cast<long>(list->size());
    report += "application role: error " + std::to_string(code(role)) + "; windows: error " +
              std::to_string(code(windowsRead)) + ", " + std::to_string(listed) + " listed\n";

    Snapshot look = snapshot(application, *tree);
    std::vector<AXSwitch> switches;
    if (look.lines.size() <= 39) {
        report += "Only " + std::to_string(look.lines.size()) + " nodes: asking as a screen reader does.\n";
        for (const char* attribute : {"AXManualAccessibility", "AXEnhancedUserInterface"}) {
            switches.emplace_back(tree, application, attribute, true);
            switches.back().hold();
            tree->setBoolAttribute(application, attribute, true);
        }
        pause(clock, 1.5);
        look = snapshot(application, *tree);
    }
    report += "\n== Look 1: " + std::to_string(look.lines.size()) + " nodes\n";
    for (const Line& line : look.lines)
        report += line.path + "  " + line.line + "\n";

    MemoryAXTree::Recording recording{identifier.value_or(target), version == "?" ? std::nullopt
                                                                                   : std::optional(version),
                                      look.windows};
    auto jsonFile = file;
    jsonFile.replace_extension(".json");
    try {
        AtomicFile::write(jsonFile, recording.encoded(), 0600);
        report += "(Look 1 is also in " + jsonFile.filename().string() + ".)\n";
    } catch (const std::exception&) {
    }

    for (int i = 2; i <= std::max(lookCount, 2); ++i) {
        pause(clock, interval);
        Snapshot next = snapshot(application, *tree);
        const auto listedChanges = changes(look.lines, next.lines);
        report += "\n== Look " + std::to_string(i) + " (+" + oneDecimal(interval * (i - 1)) +
                  " s): " + std::to_string(next.lines.size()) + " nodes, " + std::to_string(listedChanges.size()) +
                  " changes\n";
        for (std::size_t c = 0; c < listedChanges.size() && c < 1500; ++c)
            report += listedChanges[c] + "\n";
        look = std::move(next);
    }
    switches.clear();
    writeText(file, report);
    return {file, true};
}

Written readerReport(MeetingAppDetector::Kind kind, const std::string& target, int lookCount,
                     const std::filesystem::path& folder, double interval, ContinuousClock& clock) {
    const auto file = folder / ("reader-" + std::string(MeetingAppDetector::rawValue(kind)) + ".txt");
    makeFolder(folder, file);
    const auto pid = targetPid(target);
    if (!platform::isProcessTrustedForAccessibility() || !pid) {
        writeText(file, "Needs the accessibility bus and a target such as pid:123.\n");
        return {file, false};
    }
    auto reader = makeReader(kind, *pid, LiveAXTree::shared());
    writeText(file, looks(*reader, lookCount, interval, clock));
    return {file, true};
}

std::string replay(MeetingAppDetector::Kind kind, std::string_view data, int lookCount, ContinuousClock& clock) {
    const auto recording = MemoryAXTree::Recording::decode(data);
    auto tree = std::make_shared<MemoryAXTree>(clock);
    tree->addApplication(1, recording.windows);
    std::string report = recording.bundleID + " " + recording.version.value_or("?") + ", recorded\n";
    auto reader = makeReader(kind, 1, tree);
    return report + looks(*reader, lookCount, 0, clock);
}

} // namespace corvanel::MeetingWindowProbe
