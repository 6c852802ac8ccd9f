#pragma once

#include <string_view>

namespace corvanel {

class UTF8 {
public:
    // Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool isValid(std::string_view bytes);
};

} // namespace corvanel
