#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanel::platform {

// The name of a locale as people read it ("en_US" is "English (United States)" in English), from ICU's
// display names. `identifier` is a POSIX ("en_US") or BCP 47 ("en-US") name; `inLocale` the locale to
// name it in, empty for the process's. None when ICU knows no name for it. Thread-safe.
std::optional<std::string> localeDisplayName(std::string_view identifier, std::string_view inLocale = {});

// The name a language gives itself, as a menu of languages shows it: its display name in its own locale,
// the first character upper-cased by that locale's rules and the rest as it is ("de" is "Deutsch", "fr"
// "Français", "ja" "日本語"). None when ICU knows no name for it. Thread-safe.
std::optional<std::string> ownLanguageName(std::string_view identifier);

} // namespace corvanel::platform
