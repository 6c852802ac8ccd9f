#include "Corvanel/CommandLine/ParsedArguments.h"

#include "CorvanelCore/Foundation/NumberText.h"
#include "Platform/Text/LocalCalendar.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <limits>

namespace corvanel {

namespace {

std::string lowercased(std::string_view text) { return platform::UnicodeText::lowercased(text); }

const std::string* lastValue(const std::map<std::string, std::vector<std::string>>& options, std::string_view name) {
    auto found = options.find(std::string(name));
    if (found == options.end() || found->second.empty()) return nullptr;
    return &found->second.back();
}

} // namespace

bool isValueOption(std::string_view word) {
    return std::find(valueOptions.begin(), valueOptions.end(), word) != valueOptions.end();
}

bool isFlagOption(std::string_view word) {
    return std::find(flagOptions.begin(), flagOptions.end(), word) != flagOptions.end();
}

std::optional<std::int64_t> readInteger(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    // Accumulate downwards so that the most negative value fits.
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

ParsedArguments parseArguments(const std::vector<std::string>& words) {
    ParsedArguments result;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            result.positionals.insert(result.positionals.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                      words.end());
            return result;
        }
        bool dashed = !word.empty() && word.front() == '-';
        if (!result.command && !dashed) {
            result.command = lowercased(word);
            continue;
        }
        if (word.starts_with("--")) {
            auto equals = word.find('=');
            if (equals != std::string::npos && isValueOption(std::string_view(word).substr(0, equals))) {
                result.options[word.substr(0, equals)].push_back(word.substr(equals + 1));
                continue;
            }
        }
        if (isValueOption(word)) {
            if (i + 1 == words.size()) throw UsageError(word + " needs a value.");
            result.options[word].push_back(words[++i]);
            continue;
        }
        if (isFlagOption(word)) {
            result.flags.insert(word);
            continue;
        }
        if (dashed && word.size() > 1 && !readFloatingPoint(word)) throw UsageError("There's no option " + word + ".");
        result.positionals.push_back(word);
    }
    return result;
}

std::optional<Date> parseSince(const ParsedArguments& arguments, Date now, const platform::LocalCalendar& calendar) {
    const std::string* given = lastValue(arguments.options, "--since");
    if (!given) return std::nullopt;
    std::string value = lowercased(*given);
    if (auto day = calendar.startOfDay(value)) return Date::fromTimeIntervalSince1970(*day);

    const UsageError failure("--since takes 24h, 7d, 2w, 3m, 1y, or a date such as 2026-10-01.");
    if (value.empty()) throw failure;
    using Unit = platform::LocalCalendar::Unit;
    std::optional<Unit> unit;
    switch (value.back()) {
    case 'h': unit = Unit::hour; break;
    case 'd': unit = Unit::day; break;
    case 'w': unit = Unit::weekOfYear; break;
    case 'm': unit = Unit::month; break;
    case 'y': unit = Unit::year; break;
    default: throw failure;
    }
    auto count = readInteger(std::string_view(value).substr(0, value.size() - 1));
    if (!count || *count < 0) throw failure;
    auto start = calendar.adding(*unit, -*count, now.timeIntervalSince1970());
    if (!start) throw failure;
    return Date::fromTimeIntervalSince1970(*start);
}

std::int64_t parseLimit(const std::map<std::string, std::vector<std::string>>& options) {
    const std::string* given = lastValue(options, "--limit");
    if (!given) return 20;
    auto limit = readInteger(*given);
    if (!limit || *limit <= 0) throw UsageError("--limit takes a number above 0.");
    return *limit;
}

std::optional<double> parseTime(std::string_view optionName,
                                const std::map<std::string, std::vector<std::string>>& options) {
    const std::string* given = lastValue(options, optionName);
    if (!given) return std::nullopt;
    const UsageError failure(std::string(optionName) + " takes a time such as 12:30, 1:02:03, or 754.");
    std::vector<std::string_view> pieces;
    std::string_view rest = *given;
    for (;;) {
        auto colon = rest.find(':');
        pieces.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (pieces.size() > 3) throw failure;
    double seconds = 0;
    for (std::string_view piece : pieces) {
        auto number = readFloatingPoint(piece);
        if (!number || !(*number >= 0)) throw failure;
        seconds = seconds * 60 + *number;
    }
    return seconds;
}

} // namespace corvanel
