#include "Platform/Text/NumericCollator.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <stdexcept>

namespace corvanel::platform {

struct NumericCollator::Collator {
    UCollator* handle = nullptr;
    ~Collator() {
        if (handle)
            ucol_close(handle);
    }
};

NumericCollator::NumericCollator(std::string_view locale) : collator_(std::make_unique<Collator>()) {
    std::string name(locale);
    std::replace(name.begin(), name.end(), '-', '_');
    UErrorCode status = U_ZERO_ERROR;
    collator_->handle = ucol_open(name.c_str(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        collator_->handle = ucol_open("", &status);
    }
    if (U_FAILURE(status) || !collator_->handle)
        throw std::runtime_error("no collator for the root locale");
    // Secondary strength tells accents apart and not case.
    ucol_setStrength(collator_->handle, UCOL_SECONDARY);
    ucol_setAttribute(collator_->handle, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(collator_->handle, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
}

NumericCollator::~NumericCollator() = default;
NumericCollator::NumericCollator(NumericCollator&&) noexcept = default;
NumericCollator& NumericCollator::operator=(NumericCollator&&) noexcept = default;

int NumericCollator::compare(std::string_view a, std::string_view b) const {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        ucol_strcollUTF8(collator_->handle, a.data(), static_cast<int32_t>(a.size()), b.data(),
                         static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status))
        return a.compare(b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

void NumericCollator::sort(std::vector<std::string>& texts) const {
    std::stable_sort(texts.begin(), texts.end(), [this](const std::string& a, const std::string& b) { return less(a, b); });
}

} // namespace corvanel::platform
