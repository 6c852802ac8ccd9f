#include "Platform/Text/DurationFormat.h"

#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/unistr.h>

#include <memory>

namespace corvanel::platform {

namespace {

icu::MeasureUnit* createUnit(DurationFormat::Unit unit, UErrorCode& status) {
    switch (unit) {
    case DurationFormat::Unit::hour: return icu::MeasureUnit::createHour(status);
    case DurationFormat::Unit::minute: return icu::MeasureUnit::createMinute(status);
    case DurationFormat::Unit::second: break;
    }
    return icu::MeasureUnit::createSecond(status);
}

// The digits and unit letters of English, for the rare locale that ICU cannot format at all.
std::string fallback(const std::vector<DurationFormat::Amount>& amounts) {
    std::string text;
    for (const auto& amount : amounts) {
        if (!text.empty()) text += ' ';
        text += std::to_string(amount.value);
        text += amount.unit == DurationFormat::Unit::hour ? "h" : amount.unit == DurationFormat::Unit::minute ? "m" : "s";
    }
    return text;
}

} // namespace

std::string DurationFormat::narrow(const std::vector<Amount>& amounts, std::string_view localeID) {
    if (amounts.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = localeID.empty() ? icu::Locale::getDefault()
                                          : icu::Locale::createCanonical(std::string(localeID).c_str());
    icu::MeasureFormat format(locale, UMEASFMT_WIDTH_NARROW, status);
    if (U_FAILURE(status)) return fallback(amounts);
    // Measure takes ownership of its unit.
    std::vector<icu::Measure> measures;
    measures.reserve(amounts.size());
    for (const auto& amount : amounts) {
        icu::MeasureUnit* unit = createUnit(amount.unit, status);
        if (U_FAILURE(status)) return fallback(amounts);
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(amount.value)), unit, status);
        if (U_FAILURE(status)) return fallback(amounts);
    }
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    if (U_FAILURE(status)) return fallback(amounts);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

} // namespace corvanel::platform
