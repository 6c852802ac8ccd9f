/*
 * Turns a transcript paragraph into what its text view needs: where each line lies in the joined
 * text, and that text with its colours and marks cut into runs. Both functions join the segments
 * in order with nothing between them and count UTF-16 units, so a location from one is valid in
 * the text of the other. Colouring goes in layers on an array with one entry per unit, first the
 * playing line, then the find matches over it.
 */
#include "Corvanel/Reader/ParagraphWords.h"

#include <QString>

namespace corvanel {

namespace {

int utf16Length(std::string_view text) {
    return static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size());
}

// Search ranges count bytes of the line's UTF-8 text; the view counts UTF-16 units.
int utf16Offset(std::string_view text, std::size_t byte) {
    // Bytes and units differ outside ASCII: in "né!" byte 3 is unit 2, as the é takes two bytes
    // but one unit. A byte past the end gives the full length.
    return utf16Length(text.substr(0, std::min(byte, text.size())));
}

struct Look {
    QColor foreground;
    QColor mark;
    bool operator==(const Look&) const = default;
};

} // namespace

std::vector<ParagraphWords::Sentence> ParagraphWords::sentences(const TranscriptPresentation::Paragraph& paragraph) {
    std::vector<Sentence> result;
    result.reserve(paragraph.segments.size());
    int location = 0;
    for (const TranscriptPresentation::Segment& segment : paragraph.segments) {
        const int length = utf16Length(segment.text);
        result.push_back({segment.id, location, length});
        location += length;
    }
    return result;
}

AttributedParagraph ParagraphWords::attributedParagraph(const TranscriptPresentation::Paragraph& paragraph,
                                                        const std::optional<UUID>& currentUtteranceID, bool isFocusing,
                                                        const std::optional<SearchQuery>& searchQuery,
                                                        const std::optional<UUID>& selectedMatchID,
                                                        const Colors& colors) {
    AttributedParagraph result;
    // One look per code unit, gathered into runs at the end: matches may cut across the playing mark.
    std::vector<Look> looks;
    for (const TranscriptPresentation::Segment& segment : paragraph.segments) {
        const QString text = QString::fromStdString(segment.text);
        Look look{colors.textColor, {}};
        if (currentUtteranceID && *currentUtteranceID == segment.id) {
            if (isFocusing)
                look.foreground = colors.playingColor();
            else
                look.mark = colors.playingMark();
        }
        result.text += text;
        looks.insert(looks.end(), static_cast<std::size_t>(text.size()), look);
    }
    if (searchQuery) {
        int offset = 0;
        for (const TranscriptPresentation::Segment& segment : paragraph.segments) {
            // Each line is searched on its own, so no match runs across two lines, and `selected`
            // holds for every match in its line.
            if (std::optional<SearchQuery::Match> match = searchQuery->match(segment.text)) {
                const bool selected = selectedMatchID && *selectedMatchID == segment.id;
                for (const SearchQuery::Range& range : match->ranges) {
                    const int from = offset + utf16Offset(segment.text, range.start);
                    const int to = offset + utf16Offset(segment.text, range.end);
                    const QColor mark = colors.matchMark(selected);
                    for (int unit = from; unit < to; ++unit) {
                        // A match's mark replaces the playing mark on the units they share; the
                        // text colour from the first pass stays unless this is the selected line.
                        looks[static_cast<std::size_t>(unit)].mark = mark;
                        if (selected)
                            looks[static_cast<std::size_t>(unit)].foreground = colors.selectedMatchTextColor;
                    }
                }
            }
            offset += utf16Length(segment.text);
        }
    }
    // Equal neighbours become one run: looks A A B give a run at 0 of length 2 and one at 2 of
    // length 1. The runs cover the text in order without gaps; an empty text has none.
    for (std::size_t unit = 0; unit < looks.size();) {
        std::size_t end = unit + 1;
        while (end < looks.size() && looks[end] == looks[unit])
            ++end;
        result.formats.push_back({static_cast<int>(unit), static_cast<int>(end - unit), looks[unit].foreground,
                                  looks[unit].mark});
        unit = end;
    }
    return result;
}

} // namespace corvanel
