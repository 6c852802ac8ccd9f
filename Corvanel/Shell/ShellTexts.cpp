#include "Corvanel/Shell/ShellTexts.h"

#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "Platform/Text/DurationFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace corvanel {

std::string formattedDuration(double seconds, std::string_view localeID) {
    using Amount = platform::DurationFormat::Amount;
    using Unit = platform::DurationFormat::Unit;
    // Outside what a 64-bit count of seconds holds there is no duration to show; a damaged file's value
    // must still give some text.
    double rounded = std::isfinite(seconds) ? std::round(std::clamp(seconds, -9.2e18, 9.2e18)) : 0;
    auto n = static_cast<std::int64_t>(rounded);
    bool negative = n < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::vector<Amount> amounts;
    auto add = [&](std::uint64_t value, Unit unit) {
        // Zero units are left out, except that a duration of nothing still reads as its smallest unit.
        if (value != 0 || amounts.empty()) amounts.push_back({static_cast<std::int64_t>(value), unit});
    };
    if (magnitude <= 59) {
        add(magnitude, Unit::second);
    } else if (magnitude < 600) {
        std::uint64_t minutes = magnitude / 60, rest = magnitude % 60;
        add(minutes, Unit::minute);
        if (rest != 0) add(rest, Unit::second);
    } else {
        // Seconds are not shown from ten minutes on: the minutes are rounded to the nearest, as a
        // duration format does when it drops the smallest unit.
        std::uint64_t totalMinutes = magnitude / 60 + (magnitude % 60 >= 30 ? 1 : 0);
        std::uint64_t hours = totalMinutes / 60, minutes = totalMinutes % 60;
        if (hours != 0) add(hours, Unit::hour);
        if (minutes != 0 || hours == 0) add(minutes, Unit::minute);
    }
    std::string text = platform::DurationFormat::narrow(amounts, localeID);
    return negative ? "-" + text : text;
}

std::string pausedForText(const Meeting::Pause& pause, std::string_view localeID) {
    return "Paused for " + formattedDuration(pause.duration, localeID);
}

std::vector<std::string> preferredLanguages(const std::function<const char*(const char*)>& environment) {
    std::vector<std::string> languages;
    auto add = [&](std::string_view name) {
        // "zh_TW.UTF-8@euro" names the language zh-TW; "C" and "POSIX" name none.
        name = name.substr(0, name.find_first_of(".@"));
        if (name.empty() || name == "C" || name == "POSIX") return;
        std::string identifier(name);
        std::replace(identifier.begin(), identifier.end(), '_', '-');
        languages.push_back(identifier);
    };
    if (const char* list = environment("LANGUAGE"); list && *list) {
        std::string_view rest = list;
        for (;;) {
            auto colon = rest.find(':');
            add(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = environment(variable); value && *value) {
            add(value);
            break; // the first one set is the locale in force
        }
    return languages;
}

namespace {
std::string& launchLanguage() {
    static std::string language = "en";
    return language;
}
} // namespace

const std::string& launchInterfaceLanguage() { return launchLanguage(); }

void setLaunchInterfaceLanguage(std::string language) { launchLanguage() = std::move(language); }

std::optional<TranscriptText::ChineseScript> preferredChineseScript() {
    static const std::optional<TranscriptText::ChineseScript> script = TranscriptText::preferredChineseScript(
        launchInterfaceLanguage(), preferredLanguages([](const char* name) { return std::getenv(name); }));
    return script;
}

TranscriptPresentation::DefaultNames defaultSpeakerNames(std::optional<std::string> yourName) {
    TranscriptPresentation::DefaultNames names = TranscriptPresentation::DefaultNames::english();
    names.yourName = std::move(yourName);
    return names;
}

bool isYouName(std::string_view name) {
    std::string key = RememberedVoice::key(name);
    return key == RememberedVoice::key(RememberedVoice::yourName) || key == RememberedVoice::key(defaultSpeakerNames(std::nullopt).you);
}

} // namespace corvanel
