#pragma once

#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// Texts of the application that both the windows and the command line show, so they need no display.

// The short text of a duration in the units of a locale: "45s", "5m 30s", "1h 5m", "2h" in English
// (seconds only below a minute, no seconds from ten minutes on, zero units left out). An empty `localeID`
// means the process's locale.
std::string formattedDuration(double seconds, std::string_view localeID = {});
// "Paused for 5m 30s".
std::string pausedForText(const Meeting::Pause& pause, std::string_view localeID = {});
// The language this process shows its interface in: the language of the translation loaded at start-up,
// "en" until one is. Set once, before any window (and before the first use of the Chinese script).
const std::string& launchInterfaceLanguage();
void setLaunchInterfaceLanguage(std::string language);
// The script in which this user reads Chinese, from the interface's language and the user's languages
// (LANGUAGE, then LC_ALL, LC_MESSAGES and LANG); worked out once per process.
std::optional<TranscriptText::ChineseScript> preferredChineseScript();
// The user's languages as identifiers ("zh-TW", "de"), in order, from those variables.
std::vector<std::string> preferredLanguages(const std::function<const char*(const char*)>& environment);
// The words for unnamed speakers and for the user, with the user's own name when it is known.
TranscriptPresentation::DefaultNames defaultSpeakerNames(std::optional<std::string> yourName);
// Whether a typed or chosen name means the user: it folds (trimmed; case, diacritics and width ignored) like
// "You" or like the interface's own word for the user.
bool isYouName(std::string_view name);

} // namespace corvanel
