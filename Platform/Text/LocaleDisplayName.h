#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanel::platform {

// The name of a locale as people read it ("en_US" is "English (United States)" in English), from ICU's
// display names. `identifier` is a POSIX ("en_US") or BCP 47 ("en-US") name; `inLocale` the locale to
// name it in, empty for the process's. None when ICU knows no name for it. Thread-safe.
std::optional<std::string> localeDisplayName(std::string_view identifier, std::string_view inLocale = {});

} // namespace corvanel::platform
