#pragma once

#include <QAbstractListModel>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace corvanel {

// A list model over a vector of rows, each with a `key` that tells one row from another. New rows are taken
// as the rows that changed: a row whose key stays is changed in place, so a view keeps its delegates (and
// their focus) for rows that stayed.
template <class Row> class RowListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(shownCount());
    }

    // The settled rows; not to be read from a slot of the model's own row signals.
    const std::vector<Row>& rows() const { return rows_; }

protected:
    const Row* rowAt(const QModelIndex& index) const {
        if (!index.isValid() || index.parent().isValid() || index.row() < 0 ||
            static_cast<std::size_t>(index.row()) >= shownCount())
            return nullptr;
        const std::size_t at = static_cast<std::size_t>(index.row());
        if (!replacing_)
            return &rows_[at];
        return at < front_.size() ? &front_[at] : &rows_[at - front_.size() + cursor_];
    }

    // Rows are matched by key. The rows kept are the longest run of old rows whose keys come in the same
    // order in `next`; every other old row is removed and every other new row inserted, each in runs of
    // neighbouring rows, and a kept row that differs is changed in place. A search that narrows or widens
    // then removes or inserts only the rows that went or came, wherever they are in the list, and one
    // signal covers each run of neighbouring rows.
    void replaceRows(std::vector<Row> next) {
        const std::size_t oldCount = rows_.size();
        // Where each old row's key is in `next`, or `none`. A key repeated in `next` matches its first row.
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        std::vector<std::size_t> target(oldCount, none);
        {
            // Rows that keep their keys at the start and at the end pair off in place; only the keys
            // between are hashed. A new search answer over the same list mostly keeps every key.
            std::size_t head = 0;
            while (head < oldCount && head < next.size() && rows_[head].key == next[head].key) {
                target[head] = head;
                ++head;
            }
            std::size_t oldEnd = oldCount, nextEnd = next.size();
            while (oldEnd > head && nextEnd > head && rows_[oldEnd - 1].key == next[nextEnd - 1].key)
                target[--oldEnd] = --nextEnd;
            std::unordered_map<std::decay_t<decltype(next.front().key)>, std::size_t> positions;
            positions.reserve(nextEnd - head);
            for (std::size_t at = head; at < nextEnd; ++at)
                positions.try_emplace(next[at].key, at);
            for (std::size_t at = head; at < oldEnd; ++at) {
                if (auto found = positions.find(rows_[at].key); found != positions.end())
                    target[at] = found->second;
            }
        }
        const std::vector<bool> kept = longestIncreasing(target, none);
        // Which new rows the kept ones become.
        std::vector<bool> stays(next.size(), false);
        for (std::size_t at = 0; at < oldCount; ++at) {
            if (kept[at])
                stays[target[at]] = true;
        }

        // One walk down both lists. The rows settled so far are built up in `front_`, the old rows not yet
        // reached stay in `rows_` from `cursor_` on, and the model shows the two one after the other: each
        // row is moved once, where removing and inserting in place would shift the rest of a long list
        // for every run.
        front_.clear();
        front_.reserve(next.size());
        cursor_ = 0;
        replacing_ = true;
        std::size_t taken = 0; // rows of `next` settled
        while (cursor_ < oldCount || taken < next.size()) {
            const int at = static_cast<int>(front_.size());
            if (cursor_ < oldCount && !kept[cursor_]) {
                std::size_t end = cursor_ + 1;
                while (end < oldCount && !kept[end])
                    ++end;
                beginRemoveRows({}, at, at + static_cast<int>(end - cursor_) - 1);
                cursor_ = end;
                endRemoveRows();
            } else if (taken < next.size() && !stays[taken]) {
                std::size_t end = taken + 1;
                while (end < next.size() && !stays[end])
                    ++end;
                beginInsertRows({}, at, at + static_cast<int>(end - taken) - 1);
                front_.insert(front_.end(), std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(taken)),
                              std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(end)));
                taken = end;
                endInsertRows();
            } else {
                // A kept row, at the place of the new row it becomes; its new value follows below.
                front_.push_back(std::move(rows_[cursor_++]));
                ++taken;
            }
        }
        rows_.swap(front_);
        replacing_ = false;
        front_.clear();

        for (std::size_t first = 0; first < next.size();) {
            if (!stays[first] || rows_[first] == next[first]) {
                ++first;
                continue;
            }
            std::size_t end = first;
            while (end < next.size() && stays[end] && !(rows_[end] == next[end])) {
                rows_[end] = std::move(next[end]);
                ++end;
            }
            emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(end - 1)));
            first = end;
        }
    }

    // Changes rows in place, their keys kept: `change(at, row)` may change the row at `at` and says whether
    // it did. `places` ascend; one signal covers each run of neighbouring changed rows, as after a
    // replacement.
    template <class Change> void changeRows(const std::vector<std::size_t>& places, Change&& change) {
        std::size_t first = 0, end = 0; // the run of changed rows not yet signalled
        auto signal = [&] {
            if (end > first)
                emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(end - 1)));
        };
        for (std::size_t at : places) {
            if (!change(at, rows_[at]))
                continue;
            if (at != end) {
                signal();
                first = at;
            }
            end = at + 1;
        }
        signal();
    }

private:
    // Which of `values` (`none` for missing) form a longest strictly increasing subsequence of the
    // present ones: patience sorting, O(n log n).
    static std::vector<bool> longestIncreasing(const std::vector<std::size_t>& values, std::size_t none) {
        std::vector<std::size_t> tails;       // the index in `values` ending each length's best run
        std::vector<std::size_t> before(values.size(), none); // the previous index of the run through each
        for (std::size_t at = 0; at < values.size(); ++at) {
            if (values[at] == none)
                continue;
            auto place = std::lower_bound(tails.begin(), tails.end(), values[at],
                                          [&](std::size_t tail, std::size_t value) { return values[tail] < value; });
            if (place != tails.begin())
                before[at] = *(place - 1);
            if (place == tails.end())
                tails.push_back(at);
            else
                *place = at;
        }
        std::vector<bool> chosen(values.size(), false);
        for (std::size_t at = tails.empty() ? none : tails.back(); at != none; at = before[at])
            chosen[at] = true;
        return chosen;
    }

    std::size_t shownCount() const { return replacing_ ? front_.size() + rows_.size() - cursor_ : rows_.size(); }

    std::vector<Row> rows_;
    // While rows are replaced: the rows settled, and where the old rows not yet reached start.
    std::vector<Row> front_;
    std::size_t cursor_ = 0;
    bool replacing_ = false;
};

} // namespace corvanel
