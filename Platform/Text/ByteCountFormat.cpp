#include "Platform/Text/ByteCountFormat.h"

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace corvanel::platform {

namespace {

struct Scale {
    double divisor;
    icu::MeasureUnit (*unit)();
    int fractionDigits;
};

// Largest first: the first whose divisor the count reaches is the unit.
const std::array<Scale, 6> scales{{
    {1e15, &icu::MeasureUnit::getPetabyte, 2},
    {1e12, &icu::MeasureUnit::getTerabyte, 2},
    {1e9, &icu::MeasureUnit::getGigabyte, 2},
    {1e6, &icu::MeasureUnit::getMegabyte, 1},
    {1e3, &icu::MeasureUnit::getKilobyte, 0},
    {1, &icu::MeasureUnit::getByte, 0},
}};

const char* suffix(icu::MeasureUnit (*unit)()) {
    if (unit == &icu::MeasureUnit::getPetabyte) return " PB";
    if (unit == &icu::MeasureUnit::getTerabyte) return " TB";
    if (unit == &icu::MeasureUnit::getGigabyte) return " GB";
    if (unit == &icu::MeasureUnit::getMegabyte) return " MB";
    if (unit == &icu::MeasureUnit::getKilobyte) return " kB";
    return " bytes";
}

} // namespace

std::string ByteCountFormat::file(std::int64_t bytes, std::string_view localeID) {
    const double magnitude = static_cast<double>(std::llabs(bytes));
    const Scale* scale = &scales.back();
    for (const Scale& candidate : scales) {
        if (magnitude >= candidate.divisor) {
            scale = &candidate;
            break;
        }
    }
    const double value = static_cast<double>(bytes) / scale->divisor;
    icu::Locale locale = localeID.empty() ? icu::Locale::getDefault()
                                          : icu::Locale::createCanonical(std::string(localeID).c_str());
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = icu::number::NumberFormatter::with()
                                  .unit(scale->unit())
                                  .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                                  .precision(icu::number::Precision::maxFraction(scale->fractionDigits))
                                  .locale(locale)
                                  .formatDouble(value, status)
                                  .toString(status);
    if (U_FAILURE(status)) {
        // ICU without its unit data: plain digits and the English unit.
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.*f", scale->fractionDigits, value);
        return digits + std::string(suffix(scale->unit));
    }
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

} // namespace corvanel::platform
