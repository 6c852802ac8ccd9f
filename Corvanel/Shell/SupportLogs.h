#pragma once

#include "CorvanelCore/Foundation/Error.h"
#include "Platform/System/JournalReader.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// A failure of the support log collection, shown as "Couldn’t collect the logs" with this sentence.
class LogCollectionError : public Error {
public:
    enum class Code { workingFolder, systemLog, machineInfo, archive, move };

    LogCollectionError(Code code, std::string message) : Error(std::move(message)), code_(code) {}
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

// One zip archive for support with what the application did during the last week and how it ended: its
// file logs, its lines of the system log, the crash reports of its executable as text, and a short
// description of the computer. Never a recording, a transcript or a core dump: a dump holds whatever the
// process had in memory, transcript text included.
class SupportLogs {
public:
    static constexpr std::chrono::seconds lookBack{604800};

    // The facts of the computer that "machine-info.txt" describes.
    struct MachineFacts {
        std::string version;                   // "?" when unknown
        std::string build;                     // "?" when unknown
        std::string distribution;              // PRETTY_NAME of os-release, "Linux" when missing
        std::string kernel;                    // uname release
        std::string processor;                 // "?" when unknown
        std::string model;                     // DMI product name, "?" when unknown
        std::optional<std::uint64_t> memory;   // bytes
        std::optional<std::uint64_t> freeDisk; // bytes available to the user on the home folder's volume
        std::vector<std::string> languages;
    };

    // Where a collection reads from; `standard()` gives the running application's.
    struct Sources {
        std::filesystem::path temporaryDirectory;
        std::vector<std::filesystem::path> fileLogs; // the older generation first
        std::function<std::vector<platform::JournalReader::Entry>(std::chrono::system_clock::time_point since)> journal;
        // The crash reports of the executable since then, as text; none when there are none or no tool.
        std::function<std::optional<std::string>(std::chrono::system_clock::time_point since)> crashReports;
        std::function<MachineFacts()> machine;
        std::function<std::chrono::system_clock::time_point()> now;
    };
    static Sources standard();

    // Builds the archive and puts it at `destination`, replacing what is there; the destination only
    // ever holds a complete archive. Runs off the main thread. Throws LogCollectionError.
    static void collect(const std::filesystem::path& destination, const Sources& sources = standard());

    // "Corvanel Logs 2026-12-14.zip", the date in UTC.
    static std::string suggestedArchiveName(std::chrono::system_clock::time_point now);
    // One line per entry: "2026-12-14T09:30:05Z app.corvanel.Corvanel [capture] message", joined by line feeds.
    static std::string systemLogText(const std::vector<platform::JournalReader::Entry>& entries);
    // Five lines, each ending in a line feed.
    static std::string machineInfoText(const MachineFacts& facts);
    static MachineFacts currentMachine();

    // Shows the archive selected in the file manager (org.freedesktop.FileManager1), else opens its folder.
    // Main thread.
    static void reveal(const std::filesystem::path& archive);

    // The texts of the command's dialogs.
    static constexpr const char* title = "Collect Logs";
    static constexpr const char* message =
        "Corvanel’s logs from the last week, for whoever helps you: what it did and how it ended — no recordings or transcripts.";
    static constexpr const char* collecting = "Collecting logs…";
    static constexpr const char* failureTitle = "Couldn’t collect the logs";
};

} // namespace corvanel
