#pragma once

#include <string_view>

namespace corvanel::platform {

// Case in a locale's own rules, backed by ICU: Turkish and Azerbaijani fold the dotted and dotless i apart,
// every other locale folds as Unicode's default. Diacritics and character width still count, and texts
// are compared in their composed form, so "é" typed either way is the same letter. Thread-safe.
class LocaleCase {
public:
    // Whether `part` occurs in `text` when case is ignored; an empty part occurs in every text.
    // `localeID` is an ICU or POSIX locale name; empty means the process's locale.
    static bool contains(std::string_view text, std::string_view part, std::string_view localeID = {});
};

} // namespace corvanel::platform
