#pragma once

#include <QColor>

namespace corvanel {

// The colours of one stretch of a paragraph's text, in UTF-16 code units of the text as its view shows it.
// An invalid `mark` is no mark: nothing is drawn behind the stretch.
struct ParagraphFormat {
    int start = 0;
    int length = 0;
    QColor foreground;
    QColor mark;

    bool operator==(const ParagraphFormat&) const = default;
};

} // namespace corvanel
