#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanel::platform {

// A language identifier taken apart: "zh-Hant-TW" is language "zh", script "Hant", region "TW".
// Accepts BCP 47 tags ("zh-Hant-TW") and the POSIX forms Linux uses for preferred languages
// ("zh_TW.UTF-8", "sr_RS@latin": the encoding and modifier are ignored).
struct LanguageIdentifier {
    std::string language; // lower-case ISO 639 code; empty when the identifier names no language
    std::string script;   // ISO 15924 code in title case ("Hant"); empty when the identifier names none
    std::string region;   // upper-case region code or UN M.49 number; empty when none

    // Nothing when the text is not a language identifier at all.
    static std::optional<LanguageIdentifier> parse(std::string_view identifier);

    // The script that the language is most likely written in when the identifier names none, by the CLDR
    // likely-subtags data: "zh" -> "Hans", "zh-TW" -> "Hant", "ja" -> "Jpan". The named script when there
    // is one; empty when even the likely script is unknown.
    std::string likelyScript() const;

    // The identifier with its likely script and region filled in from the CLDR likely-subtags data:
    // "en" -> "en-Latn-US", "zh-TW" -> "zh-Hant-TW", "pt" -> "pt-Latn-BR". Unchanged when nothing is known.
    LanguageIdentifier maximal() const;
    // "zh-Hant-TW", the parts that are set joined by "-".
    std::string tag() const;

    // The language most of the text is written in, as the language recogniser (CLD2) judges it: "en",
    // "de", "zh" (simplified Chinese) or "zh-Hant". Nothing for an empty text or when the recogniser cannot
    // tell. Ill-formed UTF-8 reads as U+FFFD. Throws std::runtime_error when the recogniser cannot be loaded
    // (LanguageRecognizer). Thread-safe.
    static std::optional<LanguageIdentifier> prevailing(std::string_view text);

    bool operator==(const LanguageIdentifier&) const = default;
};

} // namespace corvanel::platform
