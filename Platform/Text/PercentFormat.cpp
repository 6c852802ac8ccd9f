#include "Platform/Text/PercentFormat.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <cmath>

namespace corvanel::platform {

std::string PercentFormat::whole(double fraction, std::string_view localeID) {
    icu::Locale locale = localeID.empty() ? icu::Locale::getDefault()
                                          : icu::Locale::createCanonical(std::string(localeID).c_str());
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = icu::number::NumberFormatter::with()
                                  .unit(icu::NoUnit::percent())
                                  .scale(icu::number::Scale::powerOfTen(2))
                                  .precision(icu::number::Precision::integer())
                                  .locale(locale)
                                  .formatDouble(fraction, status)
                                  .toString(status);
    if (U_FAILURE(status))
        return std::to_string(std::lround(fraction * 100)) + "%";
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

} // namespace corvanel::platform
