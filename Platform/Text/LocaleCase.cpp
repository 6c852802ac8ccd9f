#include "Platform/Text/LocaleCase.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstring>
#include <string>

namespace corvanel::platform {
namespace {

icu::UnicodeString folded(std::string_view text, std::uint32_t options) {
    icu::UnicodeString made = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Folding may leave a decomposed letter where the text had a composed one ("İ" folds to "i" and a dot),
    // so the composed form is taken on both sides of the fold.
    if (U_SUCCESS(status))
        made = nfc->normalize(made, status);
    made.foldCase(options);
    if (U_SUCCESS(status))
        made = nfc->normalize(made, status);
    return made;
}

} // namespace

bool LocaleCase::contains(std::string_view text, std::string_view part, std::string_view localeID) {
    if (part.empty())
        return true;
    const icu::Locale locale = localeID.empty() ? icu::Locale::getDefault()
                                                : icu::Locale::createCanonical(std::string(localeID).c_str());
    const char* language = locale.getLanguage();
    const bool turkic = std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
    const std::uint32_t options = turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
    return folded(text, options).indexOf(folded(part, options)) >= 0;
}

} // namespace corvanel::platform
