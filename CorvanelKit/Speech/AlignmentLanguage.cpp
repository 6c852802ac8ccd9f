#include "CorvanelKit/Speech/AlignmentLanguage.h"

#include "Platform/Text/UnicodeText.h"

#include <array>

namespace corvanel {

namespace {

struct Range {
    char32_t first, last;
    const char* name;
};

constexpr std::array<Range, 11> ranges{{
    {0x3040, 0x30FF, "Japanese"},
    {0x31F0, 0x31FF, "Japanese"},
    {0xFF66, 0xFF9F, "Japanese"},
    {0xAC00, 0xD7AF, "Korean"},
    {0x1100, 0x11FF, "Korean"},
    {0x3130, 0x318F, "Korean"},
    {0x0E00, 0x0E7F, "Thai"},
    {0x0E80, 0x0EFF, "Lao"},
    {0x1780, 0x17FF, "Khmer"},
    {0x1000, 0x109F, "Burmese"},
    {0x0F00, 0x0FFF, "Tibetan"},
}};

} // namespace

std::string alignmentLanguage(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const char32_t c = platform::UnicodeText::nextCodePoint(text, offset);
        for (const Range& range : ranges)
            if (c >= range.first && c <= range.last)
                return range.name;
    }
    return "English";
}

} // namespace corvanel
