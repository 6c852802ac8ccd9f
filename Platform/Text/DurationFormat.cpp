#include "Platform/Text/DurationFormat.h"

#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/unistr.h>

#include <map>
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

// One formatter per locale and thread. Making one copies the locale's number and list formats, and a
// formatter is not to be used by two threads at once.
const icu::MeasureFormat* formatter(const icu::Locale& locale) {
    thread_local std::map<std::string, std::unique_ptr<icu::MeasureFormat>> formats;
    std::unique_ptr<icu::MeasureFormat>& slot = formats[locale.getName()];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::MeasureFormat>(locale, UMEASFMT_WIDTH_NARROW, status);
        if (U_FAILURE(status)) return nullptr;
        slot = std::move(made);
    }
    return slot.get();
}

} // namespace

void DurationFormat::prepare(std::string_view localeID) {
    narrow({{1, Unit::hour}, {1, Unit::minute}, {1, Unit::second}}, localeID);
}

std::string DurationFormat::narrow(const std::vector<Amount>& amounts, std::string_view localeID) {
    if (amounts.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = localeID.empty() ? icu::Locale::getDefault()
                                          : icu::Locale::createCanonical(std::string(localeID).c_str());
    const icu::MeasureFormat* format = formatter(locale);
    if (!format) return fallback(amounts);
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
    format->formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    if (U_FAILURE(status)) return fallback(amounts);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

} // namespace corvanel::platform
