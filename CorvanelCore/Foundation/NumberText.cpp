/*
 * Parses a private copy of the text with strtod_l and accepts the result only when the parse
 * consumed every character.
 */
#include "CorvanelCore/Foundation/NumberText.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace corvanel {

std::optional<double> readFloatingPoint(std::string_view text) {
    if (text.empty() || text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')) return std::nullopt;
    std::string copy(text); // strtod needs the terminating NUL
    if (copy.find('\0') != std::string::npos) return std::nullopt;
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale);
    // For "12px" the parse stops at 'p', short of the end.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    // Overflow is not refused: "1e999" gives infinity.
    return value;
}

} // namespace corvanel
