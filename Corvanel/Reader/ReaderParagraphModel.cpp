/*
 * Serves the paragraphs of a shared presentation as list rows and lays the changing marks over
 * them. The playing line, the find and the selected match are kept as ids and turned into rows
 * when asked, while rename actions are kept by row number. A setter collects the rows that lose or
 * gain a mark, stores the new state and then has `changed` tell the views about those rows and
 * roles. data() reads through the same per-row getters that C++ callers use, so both see the same
 * marks.
 */
#include "Corvanel/Reader/ReaderParagraphModel.h"

#include "Corvanel/Reader/ParagraphRename.h"
#include "CorvanelCore/Model/TranscriptDocument.h"

namespace corvanel {

ReaderParagraphModel::ReaderParagraphModel(QObject* parent) : QAbstractListModel(parent) {}

// The swap has to sit between begin and end so that views drop their old indexes. Rename actions
// go because their row numbers would now point at other paragraphs; they are absent until
// setRenameActions is called again. The marks kept by id stay and are looked up in the new
// presentation.
void ReaderParagraphModel::setPresentation(std::shared_ptr<const TranscriptPresentation> presentation) {
    beginResetModel();
    presentation_ = std::move(presentation);
    renames_.clear();
    endResetModel();
}

// Several lines can lead to the same row. No presentation, no line, or a line for which the
// presentation has no paragraph all give none.
std::optional<int> ReaderParagraphModel::rowHolding(const std::optional<UUID>& line) const {
    if (!presentation_ || !line)
        return std::nullopt;
    const std::optional<std::size_t> index = presentation_->paragraphIndex(*line);
    return index ? std::optional<int>(static_cast<int>(*index)) : std::nullopt;
}

// Sends one signal per row rather than a span from first to last, so rows in between are not
// redrawn. Callers store their new state first, because a view may read the data back during the
// signal.
void ReaderParagraphModel::changed(std::set<int> rows, const QList<int>& roles) {
    for (int row : rows)
        if (row >= 0 && row < rowCount())
            emit dataChanged(index(row), index(row), roles);
}

void ReaderParagraphModel::setCurrentUtteranceID(const std::optional<UUID>& id) {
    if (id == current_)
        return;
    std::set<int> rows;
    // The old row has to be found before current_ is overwritten. When both lines lie in one
    // paragraph the set holds that row once, and it is still told, since the id it shows has
    // changed.
    if (std::optional<int> before = rowHolding(current_))
        rows.insert(*before);
    current_ = id;
    if (std::optional<int> after = rowHolding(current_))
        rows.insert(*after);
    changed(rows, {currentUtteranceIDRole});
}

void ReaderParagraphModel::setFind(const std::optional<SearchQuery>& query, const std::set<UUID>& paragraphIDs,
                                   const std::optional<UUID>& selectedMatchID) {
    std::set<int> queried;
    if (query != query_ || paragraphIDs != queryParagraphs_) {
        // A new query marks the rows that match it now and unmarks those that matched before.
        auto rowsOf = [this](const std::set<UUID>& ids) {
            // Ids carry no row number, so the paragraphs are walked in order; an id that is not in
            // this presentation adds no row.
            std::set<int> rows;
            if (presentation_)
                for (std::size_t row = 0; row < presentation_->paragraphs.size(); ++row)
                    if (ids.count(presentation_->paragraphs[row].id))
                        rows.insert(static_cast<int>(row));
            return rows;
        };
        // Old and new rows are joined: with matches in rows 1 and 4 before and 4 and 7 now, rows
        // 1, 4 and 7 are told. Row 4 keeps hasQuery true, but the query behind searchQuery(4) may
        // be another one.
        queried = rowsOf(queryParagraphs_);
        std::set<int> after = rowsOf(paragraphIDs);
        queried.insert(after.begin(), after.end());
        query_ = query;
        queryParagraphs_ = paragraphIDs;
    }
    std::set<int> selected;
    if (selectedMatchID != selectedMatch_) {
        if (std::optional<int> before = rowHolding(selectedMatch_))
            selected.insert(*before);
        selectedMatch_ = selectedMatchID;
        if (std::optional<int> after = rowHolding(selectedMatch_))
            selected.insert(*after);
    }
    // Both signals wait until query and selected match are stored, so a view that reacts to the
    // first does not read a new query beside an old match.
    changed(queried, {hasQueryRole});
    changed(selected, {selectedMatchIDRole});
}

void ReaderParagraphModel::setRenameActions(std::vector<std::optional<RenameAction>> actions) {
    // Without a presentation rowCount() is 0 and the actions given are dropped. Otherwise a short
    // list is filled up with empty entries and a long one is cut.
    actions.resize(static_cast<std::size_t>(rowCount()));
    // After a reset this list is empty; growing it to the same size lets the loop compare row by
    // row, with new entries counting as "no actions".
    renames_.resize(actions.size());
    std::set<int> rows;
    for (std::size_t row = 0; row < actions.size(); ++row) {
        if (actions[row] != renames_[row])
            rows.insert(static_cast<int>(row));
        // The new closures are kept even where the bundle compares equal: they act on today's handlers.
        renames_[row] = std::move(actions[row]);
    }
    changed(rows, {hasRenameRole, renameRole});
}

// The pointer leads into renames_, so it must not be kept past the next setRenameActions or
// setPresentation.
const RenameAction* ReaderParagraphModel::renameAction(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= renames_.size() || !renames_[static_cast<std::size_t>(row)])
        return nullptr;
    return &*renames_[static_cast<std::size_t>(row)];
}

// Matching rows share a pointer to the one stored query, which the next setFind may replace.
const SearchQuery* ReaderParagraphModel::searchQuery(int row) const {
    if (!presentation_ || !query_ || row < 0 || row >= rowCount())
        return nullptr;
    return queryParagraphs_.count(presentation_->paragraphs[static_cast<std::size_t>(row)].id) ? &*query_ : nullptr;
}

std::optional<UUID> ReaderParagraphModel::currentUtteranceID(int row) const {
    // An empty result of rowHolding never equals a row number, so without a playing line each row
    // gets none.
    return rowHolding(current_) == row ? current_ : std::nullopt;
}

std::optional<UUID> ReaderParagraphModel::selectedMatchID(int row) const {
    return rowHolding(selectedMatch_) == row ? selectedMatch_ : std::nullopt;
}

int ReaderParagraphModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    if (parent.isValid() || !presentation_)
        return 0;
    return static_cast<int>(presentation_->paragraphs.size());
}

QVariant ReaderParagraphModel::data(const QModelIndex& index, int role) const {
    // Also guards the dereference below: without a presentation there are no rows, so no index
    // passes this check.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const TranscriptPresentation::Paragraph& paragraph = presentation_->paragraphs[static_cast<std::size_t>(row)];
    auto idText = [](const std::optional<UUID>& id) {
        return id ? QString::fromStdString(id->uuidString()) : QString();
    };
    switch (role) {
    case paragraphIDRole:
        return QString::fromStdString(paragraph.id.uuidString());
    case paragraphIndexRole:
        return row;
    case nameRole:
        return QString::fromStdString(paragraph.name);
    case speakerKeyRole:
        return QString::fromStdString(paragraph.speakerKey);
    case colorIndexRole:
        return paragraph.colorIndex ? QVariant(static_cast<qlonglong>(*paragraph.colorIndex)) : QVariant();
    case startRole:
        return paragraph.start();
    case textRole:
        return QString::fromStdString(paragraph.text());
    case isBriefRole:
        return paragraph.isBrief;
    case continuesSpeakerRole:
        return paragraph.continuesSpeaker;
    case isUnattributedRole:
        return paragraph.isUnattributed;
    case pauseBeforeRole:
        return paragraph.pauseBefore ? QVariant(paragraph.pauseBefore->duration) : QVariant();
    case currentUtteranceIDRole:
        return idText(currentUtteranceID(row));
    case hasQueryRole:
        return searchQuery(row) != nullptr;
    case selectedMatchIDRole:
        return idText(selectedMatchID(row));
    case timeTextRole:
        return QString::fromStdString(TranscriptDocument::timestamp(paragraph.start()));
    case firstLineIDRole:
        return paragraph.segments.empty() ? QString() : QString::fromStdString(paragraph.segments.front().id.uuidString());
    case hasRenameRole:
        return renameAction(row) != nullptr;
    case renameRole: {
        const RenameAction* action = renameAction(row);
        // A row without actions still yields a default ParagraphRename, so the role's type stays
        // the same; hasRename tells the two apart.
        return QVariant::fromValue(action ? ParagraphRename(*action) : ParagraphRename());
    }
    default:
        return {};
    }
}

// QML delegates reach a role by these names. A new role needs an entry here as well as in the enum
// and in data().
QHash<int, QByteArray> ReaderParagraphModel::roleNames() const {
    return {{paragraphIDRole, "paragraphID"},
            {paragraphIndexRole, "paragraphIndex"},
            {nameRole, "name"},
            {speakerKeyRole, "speakerKey"},
            {colorIndexRole, "colorIndex"},
            {startRole, "start"},
            {textRole, "text"},
            {isBriefRole, "isBrief"},
            {continuesSpeakerRole, "continuesSpeaker"},
            {isUnattributedRole, "isUnattributed"},
            {pauseBeforeRole, "pauseBefore"},
            {currentUtteranceIDRole, "currentUtteranceID"},
            {hasQueryRole, "hasQuery"},
            {selectedMatchIDRole, "selectedMatchID"},
            {timeTextRole, "timeText"},
            {firstLineIDRole, "firstLineID"},
            {hasRenameRole, "hasRename"},
            {renameRole, "rename"}};
}

} // namespace corvanel
