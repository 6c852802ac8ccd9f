#pragma once

#include "CorvanelCore/Search/SearchQuery.h"

#include <QColor>
#include <QString>

#include <string_view>

namespace corvanel {

// A line or title of a search result as Qt's StyledText, with the query's matches drawn bold in `color` and
// everything else plain, so it takes the style of the text that shows it. The text itself is escaped: a title
// such as "<img src=x>" shows as typed and loads nothing.
QString highlightedSnippet(std::string_view text, const QColor& color, const SearchQuery& query);

} // namespace corvanel
