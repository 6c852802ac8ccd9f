#include "CorvanelCore/Foundation/TrimmedText.h"

#include "Platform/Text/UnicodeText.h"

namespace corvanel {

std::string trimmedText(std::string_view text) {
    using platform::UnicodeText;
    std::u32string scalars = UnicodeText::codePoints(text);
    std::size_t start = 0;
    std::size_t end = scalars.size();
    while (start < end && UnicodeText::isWhiteSpace(scalars[start]))
        ++start;
    while (end > start && UnicodeText::isWhiteSpace(scalars[end - 1]))
        --end;
    if (start == 0 && end == scalars.size())
        return std::string(text);
    return UnicodeText::utf8(std::u32string_view(scalars).substr(start, end - start));
}

std::string collapsedWhitespace(std::string_view text) {
    using platform::UnicodeText;
    std::string collapsed;
    collapsed.reserve(text.size());
    bool pendingBlank = false;
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t start = offset;
        char32_t codePoint = UnicodeText::nextCodePoint(text, offset);
        if (UnicodeText::isWhiteSpace(codePoint)) {
            pendingBlank = !collapsed.empty();
            continue;
        }
        if (pendingBlank)
            collapsed += ' ';
        pendingBlank = false;
        collapsed.append(text.substr(start, offset - start));
    }
    return collapsed;
}

} // namespace corvanel
