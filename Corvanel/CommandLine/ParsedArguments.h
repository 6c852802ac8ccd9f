#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Error.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

namespace platform {
class LocalCalendar;
}

// Every wrong use of the command line; the dispatcher prints the message with a hint and exits 64.
class UsageError : public Error {
public:
    explicit UsageError(std::string message) : Error(std::move(message)) {}
};

// The command line's words split into the command, the positional words, the values of each value option
// (in the order given) and the flags.
struct ParsedArguments {
    std::optional<std::string> command; // lower case
    std::vector<std::string> positionals;
    std::map<std::string, std::vector<std::string>> options;
    std::set<std::string> flags;

    bool has(std::string_view flag) const { return flags.contains(std::string(flag)); }
    bool operator==(const ParsedArguments&) const = default;
};

inline constexpr std::array<std::string_view, 6> valueOptions{"--person", "--app", "--since", "--limit", "--from", "--to"};
inline constexpr std::array<std::string_view, 5> flagOptions{"--json", "--room", "--help", "-h", "--version"};

bool isValueOption(std::string_view word);
bool isFlagOption(std::string_view word);

// Reads the words after the program name; throws UsageError.
ParsedArguments parseArguments(const std::vector<std::string>& words);

// The start of the `--since` window: a yyyy-MM-dd day's local midnight, or a count of hours, days, weeks,
// months or years before `now` in `calendar`; none without `--since`. Throws UsageError.
std::optional<Date> parseSince(const ParsedArguments& arguments, Date now, const platform::LocalCalendar& calendar);
// `--limit`: 20 unless given; throws UsageError for anything but a whole number above 0.
std::int64_t parseLimit(const std::map<std::string, std::vector<std::string>>& options);
// `--from` or `--to` as seconds: "754", "12:30" or "1:02:03"; none when not given. Throws UsageError.
std::optional<double> parseTime(std::string_view optionName,
                                const std::map<std::string, std::vector<std::string>>& options);

// An optional sign and decimal digits, in 64-bit range.
std::optional<std::int64_t> readInteger(std::string_view text);

} // namespace corvanel
