/*
 * Splits a document into numbered blocks and, separately, rewrites a block's text so that a full
 * Markdown reader finds only inline syntax in it. Parsing cuts at blank lines, trims each chunk
 * with a small UTF-8 decoder that knows Unicode spaces and line ends, and then looks at the marker
 * in front. The escaping pass works line by line and leaves the judgement of each line's start to
 * escapedStart. The two share no state, so a parsed block keeps its own Markdown and is escaped
 * when wanted.
 */
#include "Corvanel/Settings/MarkdownBlock.h"

#include <algorithm>
#include <cstdint>

namespace corvanel {

namespace {

// Lies above the last code point, 0x10FFFF, so it can't be mistaken for a decoded character and no
// space or newline test matches it.
constexpr char32_t invalid = 0xFFFFFFFF;

struct Decoded {
    char32_t point;
    std::size_t length;
};

// The code point at `at`; a byte that starts no well-formed sequence counts as one invalid point.
Decoded decodeAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    // Continuation bytes and 0xC0 or 0xC1, which could only begin overlong forms, get length 0.
    // Bytes from 0xF5 up get 3 here and are refused by the next test.
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (lead >= 0xF5 || length == 0 || at + length > text.size())
        return {invalid, 1};
    // Keeps the payload bits of the lead byte. For E2 80 A8 that is 2, then 0x80 and 0x2028 as
    // each later byte adds six bits.
    char32_t point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {invalid, 1};
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong two-byte forms need no test, their lead bytes being refused above. Surrogates and
    // values past 0x10FFFF are not characters in UTF-8.
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    if (overlong || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return {invalid, 1};
    return {point, length};
}

// The code point that ends just before `end`.
Decoded decodeBefore(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    // Steps back over at most three continuation bytes, the most a four-byte sequence has.
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    Decoded decoded = decodeAt(text, start);
    // A sequence that stops short of `end` leaves the last byte a stray: in "a" followed by 0x80
    // the walk lands on "a", whose length 1 doesn't reach the end.
    if (start + decoded.length != end)
        return {invalid, 1};
    return decoded;
}

bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isWhiteOrNewline(char32_t c) {
    return isNewline(c) || c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Works on code points, not bytes, so the byte 0x85 or 0xA0 inside a longer character isn't taken
// for a space. An invalid byte is not white space and ends the trimming on its side.
std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        Decoded decoded = decodeAt(text, begin);
        if (!isWhiteOrNewline(decoded.point))
            break;
        begin += decoded.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        Decoded decoded = decodeBefore(text, end);
        if (!isWhiteOrNewline(decoded.point))
            break;
        end -= decoded.length;
    }
    return text.substr(begin, end - begin);
}

// Every line end is a separator of its own, so a carriage return and a line feed give two spaces.
std::string joinedLines(std::string_view text) {
    std::string joined;
    std::size_t at = 0;
    while (at < text.size()) {
        Decoded decoded = decodeAt(text, at);
        if (isNewline(decoded.point))
            joined.push_back(' ');
        else
            joined.append(text.substr(at, decoded.length));
        at += decoded.length;
    }
    return joined;
}

bool onlyOf(std::string_view line, std::string_view characters) {
    return line.find_first_not_of(characters) == std::string_view::npos;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isAutolink(std::string_view rest) {
    // "<scheme:…>", the scheme 2 to 32 characters.
    std::size_t i = 1;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (i >= rest.size() || !letter(rest[i]))
        return false;
    while (i < rest.size() && (letter(rest[i]) || isDigit(rest[i]) || rest[i] == '+' || rest[i] == '.' || rest[i] == '-'))
        ++i;
    // `i` also counts the "<", so 3 to 33 stands for a scheme of 2 to 32 characters.
    if (i < 3 || i > 33 || i >= rest.size() || rest[i] != ':')
        return false;
    std::size_t close = rest.find('>', i);
    return close != std::string_view::npos && rest.substr(1, close - 1).find_first_of(" \t<") == std::string_view::npos;
}

// The line's text after its leading blanks, escaped where a reader would start a block with it.
std::string escapedStart(std::string_view rest) {
    if (rest.empty())
        return {};
    const std::string line(rest);
    const std::string escaped = "\\" + line;
    const char first = rest.front();
    const auto followedByBlank = [&](std::size_t at) { return at >= rest.size() || rest[at] == ' ' || rest[at] == '\t'; };
    switch (first) {
    case '#': {
        std::size_t marks = rest.find_first_not_of('#');
        // Headings have at most six marks and a blank after them, so "#tag" and seven marks are
        // plain text already. The end of the line counts as a blank.
        marks = marks == std::string_view::npos ? rest.size() : marks;
        return marks <= 6 && followedByBlank(marks) ? escaped : line;
    }
    case '>':
        return escaped;
    case '-':
    case '+':
    case '*':
    case '_':
    case '=': {
        const bool listItem = first != '_' && first != '=' && followedByBlank(1);
        const std::string_view same(&rest.front(), 1);
        // "--" is escaped, since even a single dash can underline a heading; "**" is not, since a
        // rule of asterisks or underscores needs three.
        const std::string blanksAndMark = std::string(same) + " \t";
        // A rule, or the underline that would make the line above a heading.
        const bool rule = onlyOf(rest, blanksAndMark) &&
                          (first == '=' || first == '-' ||
                           std::count(rest.begin(), rest.end(), first) >= 3);
        if (listItem || rule)
            return escaped;
        // The line may still be a table's delimiter row: "-|-" leaves the switch here and is
        // caught by the test after it.
        break;
    }
    case '`':
    case '~':
        // One or two backticks open inline code and have to stay as they are; three open a code
        // block.
        if (rest.substr(0, 3) == std::string(3, first))
            return escaped;
        break;
    case '<':
        return isAutolink(rest) ? line : escaped;
    case '[': {
        std::size_t close = rest.find(']');
        // "[a]: target" defines a link and would vanish from the shown text, while "[a](target)"
        // is an ordinary inline link and passes.
        if (close != std::string_view::npos && close + 1 < rest.size() && rest[close + 1] == ':')
            return escaped;
        break;
    }
    default:
        break;
    }
    // The delimiter row of a table.
    if (onlyOf(rest, "|-: \t") && rest.find('-') != std::string_view::npos && rest.find('|') != std::string_view::npos)
        return escaped;
    if (isDigit(first)) {
        std::size_t digits = 0;
        while (digits < rest.size() && isDigit(rest[digits]))
            ++digits;
        // "12. x" becomes "12\. x": the backslash goes before the mark because it has no effect
        // before a digit. List numbers have at most nine digits, so a longer one needs no escape.
        if (digits <= 9 && digits < rest.size() && (rest[digits] == '.' || rest[digits] == ')') &&
            followedByBlank(digits + 1))
            return line.substr(0, digits) + "\\" + line.substr(digits);
    }
    return line;
}

} // namespace

std::string_view rawValue(MarkdownBlock::Kind kind) {
    switch (kind) {
    case MarkdownBlock::Kind::title: return "title";
    case MarkdownBlock::Kind::heading: return "heading";
    case MarkdownBlock::Kind::paragraph: return "paragraph";
    }
    return "paragraph";
}

std::vector<MarkdownBlock> MarkdownBlock::parse(std::string_view text) {
    std::vector<MarkdownBlock> blocks;
    int number = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t separator = text.find("\n\n", start);
        const std::string_view chunk =
            text.substr(start, separator == std::string_view::npos ? std::string_view::npos : separator - start);
        const std::string_view block = trimmed(chunk);
        if (!block.empty()) {
            // The block is trimmed by now, so a marker with nothing after it has lost its blank
            // and becomes a paragraph.
            if (block.starts_with("# "))
                blocks.push_back({number, Kind::title, std::string(block.substr(2))});
            else if (block.starts_with("## "))
                blocks.push_back({number, Kind::heading, std::string(block.substr(3))});
            else
                blocks.push_back({number, Kind::paragraph, joinedLines(block)});
        }
        if (separator == std::string_view::npos)
            break;
        start = separator + 2;
        // Counts skipped chunks too: "A", four line feeds and "B" give the ids 0 and 2.
        ++number;
    }
    return blocks;
}

std::string MarkdownBlock::inlineOnly(std::string_view markdown) {
    std::string safe;
    std::size_t at = 0;
    bool firstLine = true;
    while (true) {
        // Readers end a line at a line feed, a carriage return, or both together.
        const std::size_t end = markdown.find_first_of("\r\n", at);
        std::string_view line = markdown.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!firstLine)
            safe += "  \n"; // a hard break: the line end stays where it was
        firstLine = false;
        std::size_t blanks = 0;
        while (blanks < line.size() && (line[blanks] == ' ' || line[blanks] == '\t')) {
            // Ordinary blanks would be dropped by the reader, or four of them taken for a code
            // block. A tab also becomes one no-break space.
            safe += "\u00A0";
            ++blanks;
        }
        safe += escapedStart(line.substr(blanks));
        if (end == std::string_view::npos)
            break;
        // Steps over a carriage return and line feed as one line end; taken singly they would add
        // an empty line.
        at = end + (markdown.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return safe;
}

} // namespace corvanel
