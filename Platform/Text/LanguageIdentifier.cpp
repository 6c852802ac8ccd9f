#include "Platform/Text/LanguageIdentifier.h"

#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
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

    CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::Language top3[3];
    int percent3[3];
    double scores3[3];
    int textBytes = 0;
    bool reliable = false;
    int validPrefix = 0;
    CLD2::Language language = CLD2::ExtDetectLanguageSummaryCheckUTF8(
        checked.data(), static_cast<int>(checked.size()), true, &hints, 0, top3, percent3, scores3, nullptr,
        &textBytes, &reliable, &validPrefix);
    // Text without letters (digits, punctuation) is undetermined; CLD2 would otherwise fall back on English.
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE || textBytes == 0)
        return std::nullopt;
    const char* code = CLD2::LanguageCode(language);
    if (code == nullptr || std::string_view(code) == "un")
        return std::nullopt;
    return parse(code);
}

} // namespace corvanel::platform
