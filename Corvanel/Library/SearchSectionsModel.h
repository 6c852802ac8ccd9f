#pragma once

#include "Corvanel/Library/RowListModel.h"

#include <QColor>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Library/LibrarySearchSections.h"
#endif

namespace corvanel {

struct SearchSectionRow {
    QString key; // the meeting's identifier
    QString section; // "topHits" or "others", for the list's section headers
    QString title;     // plain
    QString titleText; // StyledText: escaped, with the matched words marked when the names matched
    QString snippet;   // StyledText of the best line; empty when the meeting was found by its names or scopes
    double momentStart = -1; // seconds; -1 without a line
    qint64 lineCount = 0;

    bool operator==(const SearchSectionRow&) const = default;
};

// The rows of a search's sections for the sidebar's list: the top hits, then the other meetings. Rows are
// told apart by meeting, so a repeated search changes only the rows whose match changed.
class SearchSectionsModel : public RowListModel<SearchSectionRow> {
    Q_OBJECT
    QML_ELEMENT
    // The colour of the marked words; the rest of a text takes the style of the view that shows it.
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor NOTIFY highlightColorChanged)

public:
    enum Role {
        meetingIDRole = Qt::UserRole + 1,
        sectionRole,
        titleRole,
        titleTextRole,
        snippetRole,
        momentStartRole,
        lineCountRole,
    };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    void setSections(const LibrarySearchSections& sections, const SearchQuery& query);

    QColor highlightColor() const { return highlightColor_; }
    void setHighlightColor(const QColor& color);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void highlightColorChanged();

private:
    void rebuild();

    LibrarySearchSections sections_;
    SearchQuery query_;
    QColor highlightColor_{Qt::black};
};

} // namespace corvanel
