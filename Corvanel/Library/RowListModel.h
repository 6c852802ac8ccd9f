#pragma once

#include <QAbstractListModel>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvanel {

// A list model over a vector of rows, each with a `key` that tells one row from another. New rows are taken
// as the rows that changed: the ones kept at either end are changed in place and the middle is removed and
// inserted, so a view keeps its delegates (and their focus) for rows that stayed.
template <class Row> class RowListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

    const std::vector<Row>& rows() const { return rows_; }

protected:
    const Row* rowAt(const QModelIndex& index) const {
        if (!index.isValid() || index.parent().isValid() || index.row() < 0 ||
            index.row() >= static_cast<int>(rows_.size()))
            return nullptr;
        return &rows_[static_cast<std::size_t>(index.row())];
    }

    void replaceRows(std::vector<Row> next) {
        const std::size_t oldCount = rows_.size();
        std::size_t head = 0;
        while (head < oldCount && head < next.size() && rows_[head].key == next[head].key)
            ++head;
        std::size_t tail = 0;
        while (tail < oldCount - head && tail < next.size() - head &&
               rows_[oldCount - 1 - tail].key == next[next.size() - 1 - tail].key)
            ++tail;

        std::vector<int> changed;
        for (std::size_t index = 0; index < head; ++index) {
            if (!(rows_[index] == next[index]))
                changed.push_back(static_cast<int>(index));
        }
        for (std::size_t offset = 0; offset < tail; ++offset) {
            if (!(rows_[oldCount - 1 - offset] == next[next.size() - 1 - offset]))
                changed.push_back(static_cast<int>(next.size() - 1 - offset));
        }

        if (oldCount - head - tail > 0) {
            beginRemoveRows({}, static_cast<int>(head), static_cast<int>(oldCount - tail - 1));
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(head),
                        rows_.begin() + static_cast<std::ptrdiff_t>(oldCount - tail));
            endRemoveRows();
        }
        if (next.size() - head - tail > 0) {
            beginInsertRows({}, static_cast<int>(head), static_cast<int>(next.size() - tail - 1));
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(head),
                         next.begin() + static_cast<std::ptrdiff_t>(head),
                         next.end() - static_cast<std::ptrdiff_t>(tail));
            endInsertRows();
        }
        for (int row : changed) {
            rows_[static_cast<std::size_t>(row)] = std::move(next[static_cast<std::size_t>(row)]);
            emit dataChanged(index(row), index(row));
        }
    }

private:
    std::vector<Row> rows_;
};

} // namespace corvanel
