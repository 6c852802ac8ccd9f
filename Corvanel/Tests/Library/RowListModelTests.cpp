#include "Corvanel/Library/RowListModel.h"
#include "Corvanel/Tests/QtTestApplication.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanel {
namespace {

struct KeyedRow {
    QString key;
    int value = 0;
    bool operator==(const KeyedRow&) const = default;
};

class KeyedRows : public RowListModel<KeyedRow> {
public:
    using RowListModel::replaceRows;
    QVariant data(const QModelIndex& index, int role) const override {
        const KeyedRow* row = rowAt(index);
        if (!row || role != Qt::DisplayRole)
            return {};
        return row->key;
    }
};

// "a b2 c": rows a, b and c, b holding 2 and the others 1.
std::vector<KeyedRow> rowsOf(const std::string& text) {
    std::vector<KeyedRow> rows;
    for (const QString& word : QString::fromStdString(text).split(u' ', Qt::SkipEmptyParts)) {
        KeyedRow row{word.left(1), 1};
        if (word.size() > 1)
            row.value = word.mid(1).toInt();
        rows.push_back(row);
    }
    return rows;
}

int rowsIn(const QSignalSpy& spy) {
    int count = 0;
    for (const QList<QVariant>& signal : spy)
        count += signal[2].toInt() - signal[1].toInt() + 1;
    return count;
}

TEST(RowListModel, ReplacesOnlyTheRowsThatWentCameOrChanged) {
    struct Case {
        const char* name;
        std::string before, after;
        int removed, removals;   // rows, and signals for them
        int inserted, insertions;
        std::vector<int> changed; // rows changed in place, after the change
        int changes;              // dataChanged signals
    } cases[] = {
        {"a narrowed search, rows gone between kept ones", "a b c d e f", "a c e", 3, 3, 0, 0, {}, 0},
        {"a widened search", "a c e", "a b c d e f", 0, 0, 3, 3, {}, 0},
        {"rows gone and come in one run", "a b c d", "a x y d", 2, 1, 2, 1, {}, 0},
        {"one kept row changed", "a b c", "a b2 c", 0, 0, 0, 0, {1}, 1},
        {"neighbouring changes in one signal", "a b c d e", "a2 b2 c2 d e3", 0, 0, 0, 0, {0, 1, 2, 4}, 2},
        {"changes beside an insertion", "a b c", "a2 x b2 c", 0, 0, 1, 1, {0, 2}, 2},
        {"the last row moved first", "a b c d", "d a b c", 1, 1, 1, 1, {}, 0},
        {"the first row moved last", "d a b c", "a b c d", 1, 1, 1, 1, {}, 0},
        {"two rows swapped among others", "a b c d e", "a d c b e", 2, 1, 2, 1, {}, 0},
        {"all replaced", "a b", "x y", 2, 1, 2, 1, {}, 0},
        {"from none", "", "a b", 0, 0, 2, 1, {}, 0},
        {"to none", "a b", "", 2, 1, 0, 0, {}, 0},
        {"the same rows", "a b c", "a b c", 0, 0, 0, 0, {}, 0},
        {"a key given twice", "a b", "a a2 b", 0, 0, 1, 1, {}, 0},
    };
    test::QtTestApplication application;
    for (const Case& c : cases) {
        KeyedRows model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.replaceRows(rowsOf(c.before));
        std::vector<QPersistentModelIndex> held;
        for (int row = 0; row < model.rowCount(); ++row)
            held.emplace_back(model.index(row));
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        model.replaceRows(rowsOf(c.after));
        EXPECT_EQ(model.rows(), rowsOf(c.after)) << c.name;
        EXPECT_EQ(rowsIn(removed), c.removed) << c.name;
        EXPECT_EQ(removed.count(), c.removals) << c.name;
        EXPECT_EQ(rowsIn(inserted), c.inserted) << c.name;
        EXPECT_EQ(inserted.count(), c.insertions) << c.name;
        EXPECT_EQ(changed.count(), c.changes) << c.name;
        std::vector<int> changedRows;
        for (const QList<QVariant>& signal : changed)
            for (int row = signal[0].toModelIndex().row(); row <= signal[1].toModelIndex().row(); ++row)
                changedRows.push_back(row);
        EXPECT_EQ(changedRows, c.changed) << c.name;
        // A kept row is the same row to a view: its index follows it, and only removed rows lose theirs.
        int stayed = 0;
        for (std::size_t at = 0; at < held.size(); ++at) {
            if (!held[at].isValid())
                continue;
            ++stayed;
            EXPECT_EQ(model.rows()[static_cast<std::size_t>(held[at].row())].key, rowsOf(c.before)[at].key) << c.name;
        }
        EXPECT_EQ(stayed, static_cast<int>(held.size()) - c.removed) << c.name;
    }
}

} // namespace
} // namespace corvanel
