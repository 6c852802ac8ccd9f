#pragma once

#include <string>
#include <string_view>

namespace corvanel {

// The language named to the forced aligner for a text: the first code point in the ranges of Japanese kana,
// Korean, Thai, Lao, Khmer, Burmese or Tibetan decides; any other text (Latin, Cyrillic, and Chinese too,
// which holds Han characters only) is "English".
std::string alignmentLanguage(std::string_view text);

} // namespace corvanel
