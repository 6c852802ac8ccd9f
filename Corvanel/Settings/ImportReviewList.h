#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include <vector>
#endif

namespace corvanel {

// One list of the library import's review: the meetings it would copy, those this library holds already,
// or the folders it would skip because they can't be imported safely. Each row is one meeting folder, named by its folder name.
//
// Main thread.
class ImportReviewList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the Storage pane's object")

public:
    struct Row {
        QString folderName; // "<UUID>.meeting"
        QString title;      // the meeting's title, or the folder's name where none can be read
        QString detail;     // when it was recorded, or why it is skipped
        bool operator==(const Row&) const = default;
    };
    enum Role {
        FolderNameRole = Qt::UserRole + 1,
        TitleRole,
        DetailRole,
    };
    Q_ENUM(Role)

    explicit ImportReviewList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Row>& rows() const noexcept { return rows_; }
    // The rows of a new review replace the old ones: the old rows are removed and the new ones inserted,
    // nothing when they are the same.
    void setRows(std::vector<Row> rows);

private:
    std::vector<Row> rows_;
};

} // namespace corvanel
