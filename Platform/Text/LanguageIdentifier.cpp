#include "Platform/Text/LanguageIdentifier.h"

#include "Platform/Text/LanguageRecognizer.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <climits>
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

LanguageIdentifier LanguageIdentifier::maximal() const {
    if (language.empty())
        return *this;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag(), status);
    locale.addLikelySubtags(status);
    if (U_FAILURE(status) || locale.isBogus())
        return *this;
    return LanguageIdentifier{locale.getLanguage(), locale.getScript(), locale.getCountry()};
}

std::string LanguageIdentifier::tag() const {
    std::string text = language;
    for (const std::string* part : {&script, &region})
        if (!part->empty())
            text += (text.empty() ? "" : "-") + *part;
    return text;
}

std::optional<LanguageIdentifier> LanguageIdentifier::prevailing(std::string_view text) {
    // The recogniser trusts its input to be well-formed; a round trip through code points replaces every
    // ill-formed sequence.
    std::string checked = UnicodeText::utf8(UnicodeText::codePoints(text));
    if (checked.empty() || checked.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;

    const std::string code = LanguageRecognizer::shared().prevailing(checked);
    if (code.empty())
        return std::nullopt;
    return parse(code);
}

} // namespace corvanel::platform
