#pragma once

#include <QColor>

#ifndef Q_MOC_RUN
#include "Corvanel/Reader/AttributedParagraph.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Search/SearchQuery.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include <functional>
#include <optional>
#include <vector>
#endif

namespace corvanel {

// What one paragraph's text view is made of: the text with its colours and the marks of the sentence
// being played and of find matches, and where each sentence (one per line) lies in it, so that a click can
// tell which line it hit. Offsets count UTF-16 code units of the text, as the text view does. Pure.
struct ParagraphWords {
    struct Sentence {
        UUID id; // the line's
        int location = 0;
        int length = 0;

        bool operator==(const Sentence&) const = default;
    };

    // What the caller decides about colours; the functions are called only when their colour is used.
    struct Colors {
        QColor textColor;
        std::function<QColor()> playingColor;        // the playing line's text, in focus mode
        std::function<QColor()> playingMark;         // the playing line's mark, outside focus mode
        std::function<QColor(bool selected)> matchMark;
        QColor selectedMatchTextColor;                // the text of the matches in the selected line
    };

    static std::vector<Sentence> sentences(const TranscriptPresentation::Paragraph& paragraph);
    static AttributedParagraph attributedParagraph(const TranscriptPresentation::Paragraph& paragraph,
                                                   const std::optional<UUID>& currentUtteranceID, bool isFocusing,
                                                   const std::optional<SearchQuery>& searchQuery,
                                                   const std::optional<UUID>& selectedMatchID, const Colors& colors);
};

} // namespace corvanel

Q_DECLARE_METATYPE(std::vector<corvanel::ParagraphWords::Sentence>)
