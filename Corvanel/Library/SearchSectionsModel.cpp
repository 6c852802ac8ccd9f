/*
 * Flattens a search's top hits and other meetings into one list of rows for QML, with the matched
 * words already marked. The highlight colour is written into the row texts, so the sections and
 * the query are kept, and a new colour can remake the rows without another search. Both setters go
 * through rebuild(), which makes the whole list and passes it to replaceRows.
 */
#include "Corvanel/Library/SearchSectionsModel.h"

#include "Corvanel/Library/HighlightedSnippet.h"

namespace corvanel {

void SearchSectionsModel::setSections(const LibrarySearchSections& sections, const SearchQuery& query) {
    sections_ = sections;
    query_ = query;
    rebuild();
}

void SearchSectionsModel::setHighlightColor(const QColor& color) {
    if (color == highlightColor_)
        return;
    highlightColor_ = color;
    // The rows are remade before the signal, so a listener that reads them finds the new colour.
    rebuild();
    emit highlightColorChanged();
}

void SearchSectionsModel::rebuild() {
    std::vector<SearchSectionRow> rows;
    auto add = [&](const std::shared_ptr<const Meeting>& shared, const MeetingSearchMatch& match,
                   const QString& section) {
        const Meeting& meeting = *shared;
        SearchSectionRow row;
        row.key = QString::fromStdString(meeting.id.uuidString());
        row.section = section;
        row.title = QString::fromStdString(meeting.title);
        // Both forms are markup, so a title that did not match must be escaped as well: "Q&A"
        // becomes "Q&amp;A". The plain title stays in its own field.
        row.titleText = match.matchesName ? highlightedSnippet(meeting.title, highlightColor_, query_)
                                          : row.title.toHtmlEscaped();
        // Without a moment the start stays -1, which keeps it distinct from a line at 0 seconds.
        if (match.moment) {
            row.snippet = highlightedSnippet(match.moment->text, highlightColor_, query_);
            row.momentStart = match.moment->start;
        }
        row.lineCount = match.lineCount;
        rows.push_back(std::move(row));
    };
    // Meetings and matches are parallel lists: the match at an index belongs to the meeting at
    // that index, and both pointers must be set. Adding one section after the other keeps its rows
    // together under a single header.
    for (std::size_t at = 0; at < sections_.topHits.size(); ++at)
        add(sections_.topHits[at], *sections_.topHitMatches[at], QStringLiteral("topHits"));
    for (std::size_t at = 0; at < sections_.others.size(); ++at)
        add(sections_.others[at], *sections_.otherMatches[at], QStringLiteral("others"));
    replaceRows(std::move(rows));
}

QVariant SearchSectionsModel::data(const QModelIndex& index, int role) const {
    const SearchSectionRow* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case meetingIDRole:
        return row->key;
    case sectionRole:
        return row->section;
    case Qt::DisplayRole:
    case titleRole:
        return row->title;
    case titleTextRole:
        return row->titleText;
    case snippetRole:
        return row->snippet;
    case momentStartRole:
        return row->momentStart;
    case lineCountRole:
        return row->lineCount;
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchSectionsModel::roleNames() const {
    return {{meetingIDRole, "meetingID"}, {sectionRole, "section"},         {titleRole, "title"},
            {titleTextRole, "titleText"}, {snippetRole, "snippet"},         {momentStartRole, "momentStart"},
            {lineCountRole, "lineCount"}};
}

} // namespace corvanel
