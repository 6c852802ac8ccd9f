#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Settings/MarkdownBlock.h"
#include <vector>
#endif

namespace corvanel {

// The blocks of the document shown in the About pane's sheet, one row each. A new document is merged in
// by block id: rows whose block is gone are removed, new ones inserted, changed ones reported, so a view
// keeps what did not change.
//
// Main thread.
class MarkdownBlockModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the About pane's object")

public:
    enum Role {
        BlockIdRole = Qt::UserRole + 1,
        KindRole,     // "title", "heading" or "paragraph"
        MarkdownRole, // the block's own inline Markdown
        TextRole,     // the same, safe to hand to Qt's Markdown reader (only inline syntax read)
    };
    Q_ENUM(Role)

    explicit MarkdownBlockModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<MarkdownBlock>& blocks() const noexcept { return blocks_; }
    // Takes the blocks of a document, in increasing id as `MarkdownBlock::parse` gives them.
    void setBlocks(std::vector<MarkdownBlock> blocks);

private:
    std::vector<MarkdownBlock> blocks_;
};

} // namespace corvanel
