// The command line over a library: the input is its words, one a line (at most eight). Every run ends with
// one of the command line's statuses, never an exception, and what it prints with --json is JSON that a
// strict reader takes.

#include "Corvanel/CommandLine/CommandDispatcher.h"
#include "Platform/Text/LocalCalendar.h"
#include "fuzz/FuzzLibrary.h"

#include <nlohmann/json.hpp>

using namespace corvanel;

namespace {

struct CapturedOutput final : CommandOutput {
    std::string out, err;
    void write(std::string_view text) override { out += text; }
    void writeError(std::string_view message) override { err += std::string(message) + "\n"; }
};

void writeSeeds(const std::filesystem::path& folder) {
    const char* commands[] = {"list", "list\n--app\nSlack", "list\n--person\nmira", "list\n--since\n2026-10-01",
                              "list\n--limit\n2", "search\nbudget", "search\n\"book the venue\"", "search\n--room",
                              "search\n--person\nyou", "search\n预算", "show\n1a2b",
                              "show\ncorvanel://meeting/1A2B3C4D-0000-4000-8000-00000000000A?t=200",
                              "show\n1A2B3C4D\n--from\n3:00\n--to\n4:10", "show\n5D3B", "people", "help", "version",
                              "search\nbudget\n--json", "list\n--json", "people\n--json", "show\n1a2b\n--json"};
    std::size_t index = 0;
    for (const char* words : commands)
        fuzz::writeSeed(folder, "words-" + std::to_string(index++), std::string_view(words));
}

} // namespace

CORVANEL_FUZZ_SEEDS(writeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words;
    std::string_view rest = fuzz::text(data, size);
    while (!rest.empty() && words.size() < 8) {
        const std::size_t end = rest.find('\n');
        words.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // "skill" writes files of the user's agents; it is not a reader of the library.
    if (!words.empty() && words[0] == "skill")
        return 0;
    static const platform::LocalCalendar calendar{"Asia/Kolkata"};
    CapturedOutput output;
    CommandEnvironment environment{fuzz::fuzzLibraryFolder(), output, calendar};
    environment.now = [] { return Date{820000000}; };
    const int status = runCommand(words, environment);
    fuzz::require(status == ExitStatus::success || status == ExitStatus::usage || status == ExitStatus::noInput ||
                      status == ExitStatus::unavailable || status == ExitStatus::noPermission ||
                      status == ExitStatus::failure,
                  "a status that is none of the command line's");
    auto given = [&](const char* word) { return std::find(words.begin(), words.end(), word) != words.end(); };
    // Help is text whatever else is asked, as is the version.
    const bool help = words.empty() || words[0] == "help" || words[0] == "version" || given("-h") || given("--help");
    if (given("--json") && status == ExitStatus::success && !output.out.empty() && !help) {
        try {
            (void)nlohmann::json::parse(output.out);
        } catch (const nlohmann::json::exception&) {
            fuzz::require(false, "--json printed what a strict JSON reader refuses");
        }
    }
    return 0;
}
