#include "Platform/Text/CanonicalText.h"

#include <algorithm>
#include <stdexcept>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace corvanel::platform {
namespace {

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !normalizer)
        throw std::runtime_error(std::string("text: ICU has no NFC data: ") + u_errorName(status));
    return *normalizer;
}

bool isAllASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::string CanonicalText::composed(std::string_view text) {
    if (isAllASCII(text))
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized =
        nfc().normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
                        status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("text: normalisation failed: ") + u_errorName(status));
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

bool CanonicalText::equal(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    // Texts of ASCII alone are in every normal form already, so different bytes are different texts.
    if (isAllASCII(a) && isAllASCII(b))
        return false;
    return composed(a) == composed(b);
}

} // namespace corvanel::platform
