/*
 * Serves parsed blocks to a view as a flat list and merges a new document into the old one row by
 * row. Each removal, insertion or change is announced as it happens, with blocks_ altered between
 * the matching begin and end calls so that views stay in step. The escaped text is worked out on
 * each request and not stored.
 */
#include "Corvanel/Settings/MarkdownBlockModel.h"

namespace corvanel {

MarkdownBlockModel::MarkdownBlockModel(QObject* parent) : QAbstractListModel(parent) {}

int MarkdownBlockModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(blocks_.size());
}

QVariant MarkdownBlockModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MarkdownBlock& block = blocks_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case BlockIdRole: return block.id;
    // Reads up to a terminating null, which a string_view doesn't promise; it holds because
    // rawValue returns string literals.
    case KindRole: return QString::fromLatin1(rawValue(block.kind).data());
    case MarkdownRole: return QString::fromStdString(block.markdown);
    case Qt::DisplayRole:
    case TextRole: return QString::fromStdString(MarkdownBlock::inlineOnly(block.markdown));
    default: return {};
    }
}

QHash<int, QByteArray> MarkdownBlockModel::roleNames() const {
    return {{BlockIdRole, "blockId"}, {KindRole, "kind"}, {MarkdownRole, "markdown"}, {TextRole, "text"}};
}

// Walks both lists by id, which must increase in each. Going from ids 0, 1, 3 to 0, 2, 3 removes
// 1, inserts 2 and compares 0 and 3 in place.
void MarkdownBlockModel::setBlocks(std::vector<MarkdownBlock> blocks) {
    std::size_t row = 0;
    std::size_t next = 0;
    while (row < blocks_.size() || next < blocks.size()) {
        const int at = static_cast<int>(row);
        if (next == blocks.size() || (row < blocks_.size() && blocks_[row].id < blocks[next].id)) {
            beginRemoveRows({}, at, at);
            blocks_.erase(blocks_.begin() + at);
            endRemoveRows();
        } else if (row == blocks_.size() || blocks[next].id < blocks_[row].id) {
            beginInsertRows({}, at, at);
            blocks_.insert(blocks_.begin() + at, std::move(blocks[next++]));
            endInsertRows();
            ++row;
        } else {
            if (!(blocks_[row] == blocks[next])) {
                blocks_[row] = std::move(blocks[next]);
                emit dataChanged(index(at), index(at));
            }
            ++row;
            ++next;
        }
    }
}

} // namespace corvanel
