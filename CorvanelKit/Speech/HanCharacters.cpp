/*
 * Decodes the text one code point at a time, stopping at the first match; empty text runs no step
 * and gives false.
 */
#include "CorvanelKit/Speech/HanCharacters.h"

#include "Platform/Text/UnicodeText.h"

namespace corvanel {

bool containsHanCharacters(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        const char32_t scalar = platform::UnicodeText::nextCodePoint(text, offset);
        if ((scalar >= 0x3400 && scalar <= 0x9FFF) || (scalar >= 0xF900 && scalar <= 0xFAFF))
            return true;
    }
    return false;
}

} // namespace corvanel
