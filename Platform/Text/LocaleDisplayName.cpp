#include "Platform/Text/LocaleDisplayName.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace corvanel::platform {

std::optional<std::string> localeDisplayName(std::string_view identifier, std::string_view inLocale) {
    std::string name(identifier);
    for (char& c : name)
        if (c == '-')
            c = '_';
    const icu::Locale locale = icu::Locale::createCanonical(name.c_str());
    if (locale.isBogus() || std::string_view(locale.getLanguage()).empty())
        return std::nullopt;
    const icu::Locale display =
        inLocale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(std::string(inLocale).c_str());
    icu::UnicodeString text;
    locale.getDisplayName(display, text);
    std::string result;
    text.toUTF8String(result);
    // ICU answers the codes themselves for a language it has no name for.
    if (result.empty() || result == locale.getName() || result == locale.getLanguage())
        return std::nullopt;
    return result;
}

} // namespace corvanel::platform
