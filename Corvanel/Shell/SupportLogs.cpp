#include "Corvanel/Shell/SupportLogs.h"

#include "Corvanel/Shell/ApplicationVersion.h"
#include "Corvanel/Shell/FileManagerReveal.h"
#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/ByteCountText.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "Platform/Archive/ZipArchive.h"

#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace corvanel {

namespace {

constexpr const char* systemLogName = "system-log.txt";
constexpr const char* machineInfoName = "machine-info.txt";
constexpr const char* crashReportsName = "crash-reports.txt";

std::string utcText(std::chrono::system_clock::time_point time, const char* format) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, format, &parts);
    return buffer;
}

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return trimmedText(line);
}

// The value of `key` in an os-release file: "KEY=value", the value perhaps in quotes.
std::optional<std::string> osReleaseValue(const std::filesystem::path& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(key + "="))
            continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> processorName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("model name"))
            continue;
        auto colon = line.find(':');
        if (colon != std::string::npos)
            return trimmedText(std::string_view(line).substr(colon + 1));
    }
    return std::nullopt;
}

// The crash reports of this executable as coredumpctl describes them; the dumps themselves never.
std::optional<std::string> coredumpReports(std::chrono::system_clock::time_point since) {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    QProcess process;
    process.setProgram(QStringLiteral("coredumpctl"));
    auto epoch = std::chrono::duration_cast<std::chrono::seconds>(since.time_since_epoch()).count();
    process.setArguments({QStringLiteral("--no-pager"), QStringLiteral("--no-legend"),
                          QStringLiteral("--since=@%1").arg(epoch), QStringLiteral("info"),
                          QString::fromStdString(executable.string())});
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(5000))
        return std::nullopt;
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    // It exits with 1 when it finds no report.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    std::string text = process.readAllStandardOutput().toStdString();
    if (trimmedText(text).empty())
        return std::nullopt;
    return text;
}

// Removes the working folder however the collection ends.
struct WorkingFolder {
    std::filesystem::path path;
    ~WorkingFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

SupportLogs::Sources SupportLogs::standard() {
    Sources sources;
    sources.temporaryDirectory = AppPaths::temporaryDirectory();
    auto urls = FileLog::urls();
    sources.fileLogs.assign(urls.begin(), urls.end());
    sources.journal = [](std::chrono::system_clock::time_point since) {
        return platform::JournalReader::read(std::string(AppPaths::bundleIdentifier), ::getuid(), since);
    };
    sources.crashReports = coredumpReports;
    sources.machine = currentMachine;
    sources.now = [] { return std::chrono::system_clock::now(); };
    return sources;
}

void SupportLogs::collect(const std::filesystem::path& destination, const Sources& sources) {
    using Code = LogCollectionError::Code;
    WorkingFolder working{sources.temporaryDirectory / "Corvanel Logs"};
    std::error_code error;
    std::filesystem::remove_all(working.path, error);
    try {
        AppPaths::createPrivateDirectories(working.path);
    } catch (const std::exception& failure) {
        throw LogCollectionError(Code::workingFolder, failure.what());
    }

    FileLog::write("app: collecting logs");
    FileLog::flush();
    for (const auto& log : sources.fileLogs) {
        if (std::filesystem::is_regular_file(log, error))
            std::filesystem::copy_file(log, working.path / log.filename(),
                                       std::filesystem::copy_options::overwrite_existing, error);
    }

    auto since = sources.now() - lookBack;
    if (sources.crashReports) {
        if (auto reports = sources.crashReports(since)) {
            try {
                AtomicFile::write(working.path / crashReportsName, *reports);
            } catch (const std::exception&) {
                // Like an uncopyable crash report: left out.
            }
        }
    }

    try {
        AtomicFile::write(working.path / systemLogName, systemLogText(sources.journal(since)));
    } catch (const std::exception& failure) {
        throw LogCollectionError(Code::systemLog, failure.what());
    }
    try {
        AtomicFile::write(working.path / machineInfoName, machineInfoText(sources.machine()));
    } catch (const std::exception& failure) {
        throw LogCollectionError(Code::machineInfo, failure.what());
    }

    std::vector<platform::ZipArchive::Entry> entries;
    for (const auto& item : std::filesystem::directory_iterator(working.path, error)) {
        if (item.is_regular_file(error))
            entries.push_back({item.path().filename().string(), item.path()});
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

    // Beside the destination, so that moving it there is one rename and the destination never holds half
    // an archive.
    auto partial = destination.parent_path() / ("." + destination.filename().string() + "." +
                                                 UUID::random().uuidString() + ".partial");
    try {
        platform::ZipArchive::write(partial, entries);
    } catch (const std::exception& failure) {
        throw LogCollectionError(Code::archive, failure.what());
    }
    if (::rename(partial.c_str(), destination.c_str()) != 0) {
        int number = errno;
        std::filesystem::remove(partial, error);
        throw LogCollectionError(Code::move, FileError::fromErrno(number, destination, "rename").message());
    }
}

std::string SupportLogs::suggestedArchiveName(std::chrono::system_clock::time_point now) {
    return "Corvanel Logs " + utcText(now, "%Y-%m-%d") + ".zip";
}

std::string SupportLogs::systemLogText(const std::vector<platform::JournalReader::Entry>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        if (!text.empty())
            text += '\n';
        text += utcText(entry.time, "%Y-%m-%dT%H:%M:%SZ") + " " + entry.identifier + " [" + entry.category + "] " +
                entry.message;
    }
    return text;
}

std::string SupportLogs::machineInfoText(const MachineFacts& facts) {
    auto known = [](const std::string& text) { return text.empty() ? std::string("?") : text; };
    std::string languages;
    for (const auto& language : facts.languages)
        languages += (languages.empty() ? "" : ", ") + language;
    std::string memory = facts.memory ? std::to_string(*facts.memory / 1073741824ull) : "?";
    return "Corvanel " + known(facts.version) + " (" + known(facts.build) + "), website\n" +
           (facts.distribution.empty() ? std::string("Linux") : facts.distribution) +
           (facts.kernel.empty() ? "" : ", Linux " + facts.kernel) + "\n" + known(facts.processor) + ", " +
           known(facts.model) + ", " + memory + " GB\n" + "Free disk: " +
           (facts.freeDisk ? fileByteCount(static_cast<std::int64_t>(*facts.freeDisk)) : "?") + "\n" +
           "Languages: " + languages + "\n";
}

SupportLogs::MachineFacts SupportLogs::currentMachine() {
    MachineFacts facts;
    const ApplicationVersion application = ApplicationVersion::current();
    facts.version = application.version;
    facts.build = application.build;
    auto distribution = osReleaseValue("/etc/os-release", "PRETTY_NAME");
    if (!distribution)
        distribution = osReleaseValue("/usr/lib/os-release", "PRETTY_NAME");
    facts.distribution = distribution.value_or("");
    utsname names{};
    if (::uname(&names) == 0)
        facts.kernel = names.release;
    facts.processor = processorName().value_or("");
    facts.model = firstLine("/sys/class/dmi/id/product_name");
    long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        facts.memory = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    struct statvfs volume{};
    if (::statvfs(AppPaths::home().c_str(), &volume) == 0)
        facts.freeDisk = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
    facts.languages = preferredLanguages([](const char* name) { return std::getenv(name); });
    return facts;
}

void SupportLogs::reveal(const std::filesystem::path& archive) { FileManagerReveal::showItems({archive}); }

} // namespace corvanel
