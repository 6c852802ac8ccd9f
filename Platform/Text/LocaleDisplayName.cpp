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

std::optional<std::string> ownLanguageName(std::string_view identifier) {
    std::optional<std::string> name = localeDisplayName(identifier, identifier);
    if (!name)
        return std::nullopt;
    std::string localeName(identifier);
    for (char& c : localeName)
        if (c == '-')
            c = '_';
    const icu::Locale locale = icu::Locale::createCanonical(localeName.c_str());
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(*name);
    const int32_t firstEnd = text.moveIndex32(0, 1);
    icu::UnicodeString first(text, 0, firstEnd);
    first.toUpper(locale);
    icu::UnicodeString result = first + icu::UnicodeString(text, firstEnd);
    std::string utf8;
    result.toUTF8String(utf8);
    return utf8;
}

} // namespace corvanel::platform
