#pragma once

#include <string_view>

namespace corvanel {

// Whether the text holds a CJK ideograph of the two blocks the live captions count one word each:
// U+3400 to U+9FFF and U+F900 to U+FAFF. (The transcript's own test also counts the supplementary planes.)
bool containsHanCharacters(std::string_view text);

} // namespace corvanel
