/*
 * Asks the query for byte ranges in the UTF-8 text, converts each to UTF-16 offsets, and in one
 * forward pass writes the text between them escaped and the ranges themselves escaped inside bold,
 * coloured tags.
 */
#include "Corvanel/Library/HighlightedSnippet.h"

#include <QStringView>

namespace corvanel {

namespace {

// The offset in UTF-16 units of a byte offset of UTF-8 text; none when it falls outside the text or inside a
// character.
std::optional<qsizetype> utf16Offset(std::string_view text, std::size_t byteOffset) {
    if (byteOffset > text.size())
        return std::nullopt;
    // Bytes of the form 10xxxxxx continue a character: in "é" (C3 A9) offset 1 is refused, while 0
    // and 2 give 0 and 1.
    if (byteOffset < text.size() && (static_cast<unsigned char>(text[byteOffset]) & 0xC0) == 0x80)
        return std::nullopt;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(byteOffset)).size();
}

} // namespace

QString highlightedSnippet(std::string_view text, const QColor& color, const SearchQuery& query) {
    const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    std::vector<SearchQuery::Range> ranges;
    if (std::optional<SearchQuery::Match> match = query.match(text))
        ranges = match->ranges;
    else
        ranges = query.highlightRanges(text);

    const QString open = QStringLiteral("<b><font color=\"%1\">")
                             .arg(color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb));
    QString out;
    qsizetype written = 0;
    for (const SearchQuery::Range& range : ranges) {
        std::optional<qsizetype> start = utf16Offset(text, range.start);
        std::optional<qsizetype> end = utf16Offset(text, range.end);
        // Ranges must come in ascending order: after 0–4 is written, 2–6 starts before 4 and is
        // dropped whole, so no text appears twice.
        if (!start || !end || *start < written || *end <= *start)
            continue;
        out += whole.mid(written, *start - written).toHtmlEscaped();
        out += open + whole.mid(*start, *end - *start).toHtmlEscaped() + QStringLiteral("</font></b>");
        written = *end;
    }
    // Without any usable range, `written` is still 0 and this is the whole text.
    out += whole.mid(written).toHtmlEscaped();
    return out;
}

} // namespace corvanel
