#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Reader/RenameAction.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Search/SearchQuery.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include <memory>
#include <optional>
#include <set>
#include <vector>
#endif

namespace corvanel {

// The reader's rows: one per paragraph of the presentation, with the paragraph's own fields and the three
// things that change while reading, each given only to the rows it concerns, so that a change touches as
// few rows as it can: the playing line (the row that holds it), the find's query (the rows that hold a
// match, while find is open) and the selected match (the row that holds it). Main thread.
class ReaderParagraphModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the meeting page")

public:
    enum Role {
        paragraphIDRole = Qt::UserRole + 1,
        paragraphIndexRole,
        nameRole,
        speakerKeyRole,
        colorIndexRole, // null without one
        startRole,
        textRole,
        isBriefRole,
        continuesSpeakerRole,
        isUnattributedRole,
        pauseBeforeRole, // seconds, null without a pause
        currentUtteranceIDRole, // empty unless the row holds the playing line
        hasQueryRole,           // the row holds a match while find is open
        selectedMatchIDRole,    // empty unless the row holds the selected match
        timeTextRole,           // the start as the rows write it
        firstLineIDRole,        // what the row plays from; empty without lines
        hasRenameRole,          // the row offers speaker actions
        renameRole,             // what the rename form starts from (a ParagraphRename)
    };
    Q_ENUM(Role)

    explicit ReaderParagraphModel(QObject* parent = nullptr);

    const std::shared_ptr<const TranscriptPresentation>& presentation() const noexcept { return presentation_; }
    void setPresentation(std::shared_ptr<const TranscriptPresentation> presentation);
    void setCurrentUtteranceID(const std::optional<UUID>& id);
    // The find as the rows see it: absent while find is closed or without terms.
    void setFind(const std::optional<SearchQuery>& query, const std::set<UUID>& paragraphIDs,
                 const std::optional<UUID>& selectedMatchID);

    // The speaker actions of each row, in row order (missing rows get none). Only the rows whose actions
    // differ by their equality are told, so a rebuilt bundle with new closures changes no row.
    void setRenameActions(std::vector<std::optional<RenameAction>> actions);
    const RenameAction* renameAction(int row) const;

    // The query a row is given, or none.
    const SearchQuery* searchQuery(int row) const;
    std::optional<UUID> currentUtteranceID(int row) const;
    std::optional<UUID> selectedMatchID(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::optional<int> rowHolding(const std::optional<UUID>& line) const;
    void changed(std::set<int> rows, const QList<int>& roles);

    std::shared_ptr<const TranscriptPresentation> presentation_;
    std::optional<UUID> current_;
    std::optional<SearchQuery> query_;
    std::set<UUID> queryParagraphs_;
    std::optional<UUID> selectedMatch_;
    std::vector<std::optional<RenameAction>> renames_;
};

} // namespace corvanel
