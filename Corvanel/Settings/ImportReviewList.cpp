#include "Corvanel/Settings/ImportReviewList.h"

namespace corvanel {

ImportReviewList::ImportReviewList(QObject* parent) : QAbstractListModel(parent) {}

int ImportReviewList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ImportReviewList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case FolderNameRole: return row.folderName;
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    case DetailRole: return row.detail;
    default: return {};
    }
}

QHash<int, QByteArray> ImportReviewList::roleNames() const {
    return {{FolderNameRole, "folderName"}, {TitleRole, "title"}, {DetailRole, "detail"}};
}

void ImportReviewList::setRows(std::vector<Row> rows) {
    if (rows == rows_)
        return;
    if (!rows_.empty()) {
        beginRemoveRows({}, 0, static_cast<int>(rows_.size()) - 1);
        rows_.clear();
        endRemoveRows();
    }
    if (!rows.empty()) {
        beginInsertRows({}, 0, static_cast<int>(rows.size()) - 1);
        rows_ = std::move(rows);
        endInsertRows();
    }
}

} // namespace corvanel
