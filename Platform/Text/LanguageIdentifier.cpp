#include "Platform/Text/LanguageIdentifier.h"

#include <algorithm>
#include <unicode/locid.h>

namespace corvanel::platform {

std::optional<LanguageIdentifier> LanguageIdentifier::parse(std::string_view identifier) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!identifier.empty() && isSpace(identifier.front()))
        identifier.remove_prefix(1);
    while (!identifier.empty() && isSpace(identifier.back()))
        identifier.remove_suffix(1);
    // POSIX locale names carry an encoding and a modifier that say nothing about the language.
    identifier = identifier.substr(0, identifier.find_first_of(".@"));
    if (identifier.empty())
        return std::nullopt;
    std::string tag(identifier);
    std::replace(tag.begin(), tag.end(), '_', '-');

    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || locale.isBogus())
        return std::nullopt;
    return LanguageIdentifier{locale.getLanguage(), locale.getScript(), locale.getCountry()};
}

std::string LanguageIdentifier::likelyScript() const {
    if (!script.empty() || language.empty())
        return script;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(language.c_str(), region.empty() ? nullptr : region.c_str());
    locale.addLikelySubtags(status);
    if (U_FAILURE(status) || locale.isBogus())
        return {};
    return locale.getScript();
}

} // namespace corvanel::platform
