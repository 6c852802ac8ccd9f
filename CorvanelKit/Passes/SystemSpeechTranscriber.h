#pragma once

#include "Platform/Text/LanguageIdentifier.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// The system speech recognizer that live captions fall back on when the application's own speech model
// cannot serve them.
struct SystemSpeechTranscriber {
    // The locale of live captions, among the locales the recognizer supports ("en_US" identifiers). The
    // language asked for comes first, as the user's own preferred variant of it when one of the preferred
    // languages shares its language code, else with its likely script and region; then the preferred
    // languages in order. The first candidate whose language some supported locale shares picks, among
    // those, the one of its likely region, else the first. With no match: "en_US" when supported, else the
    // first supported locale, else "en_US".
    static std::string chooseLocale(const std::vector<std::string>& supported,
                                    const std::optional<platform::LanguageIdentifier>& requested,
                                    const std::vector<std::string>& preferredLanguages);
};

} // namespace corvanel
