#include "Platform/Text/ListFormat.h"

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace corvanel::platform {

std::string ListFormat::andList(const std::vector<std::string>& items, std::string_view localeID) {
    icu::Locale locale = localeID.empty() ? icu::Locale::getDefault()
                                          : icu::Locale::createCanonical(std::string(localeID).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> format(
        icu::ListFormatter::createInstance(locale, ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    std::vector<icu::UnicodeString> texts;
    texts.reserve(items.size());
    for (const std::string& item : items)
        texts.push_back(icu::UnicodeString::fromUTF8(item));
    icu::UnicodeString joined;
    if (format && U_SUCCESS(status))
        format->format(texts.data(), static_cast<int32_t>(texts.size()), joined, status);
    std::string out;
    if (!format || U_FAILURE(status)) {
        for (const std::string& item : items)
            out += (out.empty() ? "" : ", ") + item;
        return out;
    }
    joined.toUTF8String(out);
    return out;
}

} // namespace corvanel::platform
