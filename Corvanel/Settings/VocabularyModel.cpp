#include "Corvanel/Settings/VocabularyModel.h"

#include "Corvanel/Session/SessionController.h"

#include <algorithm>

namespace corvanel {

VocabularyModel::VocabularyModel(SessionController& session, Read read, QObject* parent)
    : QAbstractListModel(parent), session_(session), read_(std::move(read)), tasks_(session.mainQueue()) {
    if (!read_)
        read_ = [&store = session.store()] { return store.vocabularyWords(); };
    connect(&session_, &SessionController::vocabularyRevisionChanged, this, [this] {
        if (shown_)
            load();
    });
}

VocabularyModel::~VocabularyModel() = default;

int VocabularyModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant VocabularyModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Vocabulary::Word& word = words_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case idRole:
        return QString::fromStdString(word.id.uuidString());
    case Qt::DisplayRole:
    case textRole:
        return QString::fromStdString(word.text);
    default:
        return {};
    }
}

QHash<int, QByteArray> VocabularyModel::roleNames() const { return {{idRole, "wordID"}, {textRole, "text"}}; }

void VocabularyModel::appear() {
    shown_ = true;
    load();
}

void VocabularyModel::disappear() {
    shown_ = false;
    ++generation_;
}

bool VocabularyModel::canAdd(const QString& draft) { return !Vocabulary::entries(draft.toStdString()).empty(); }

bool VocabularyModel::add(const QString& draft) {
    std::vector<std::string> words = Vocabulary::entries(draft.toStdString());
    if (words.empty())
        return false;
    // The controller's own group runs it, so the save and its revision outlive the pane.
    session_.tasks().start(
        [&session = session_, words = std::move(words)](std::stop_token) { return session.addVocabularyWords(words); });
    return true;
}

void VocabularyModel::remove(const QString& text) {
    session_.tasks().start([&session = session_, word = text.toStdString()](std::stop_token) {
        return session.removeVocabularyWord(word);
    });
}

void VocabularyModel::load() {
    const std::uint64_t generation = ++generation_;
    tasks_.start([this, generation](std::stop_token) { return read(generation); });
}

Task<void> VocabularyModel::read(std::uint64_t generation) {
    // The read outlives its thread (the threads are joined before it goes); only a pointer crosses, as
    // the compiler may move the work into the frame bitwise.
    std::vector<Vocabulary::Word> stored =
        co_await inBackground(session_.mainQueue(), threads_, [read = &read_] { return Vocabulary::shown((*read)()); });
    if (generation != generation_)
        co_return;
    apply(std::move(stored));
}

void VocabularyModel::apply(std::vector<Vocabulary::Word> words) {
    const int before = count();
    // Words gone, from the end so the rows above keep their places.
    for (int row = count() - 1; row >= 0; --row) {
        const UUID& id = words_[static_cast<std::size_t>(row)].id;
        if (std::none_of(words.begin(), words.end(), [&](const Vocabulary::Word& word) { return word.id == id; })) {
            beginRemoveRows({}, row, row);
            words_.erase(words_.begin() + row);
            endRemoveRows();
        }
    }
    // Every row left is in the new list: each place is then taken by the word already there, a word moved
    // up from below, or a new word.
    for (int row = 0; row < static_cast<int>(words.size()); ++row) {
        Vocabulary::Word& wanted = words[static_cast<std::size_t>(row)];
        auto found = std::find_if(words_.begin() + row, words_.end(),
                                  [&](const Vocabulary::Word& word) { return word.id == wanted.id; });
        if (found == words_.end()) {
            beginInsertRows({}, row, row);
            words_.insert(words_.begin() + row, std::move(wanted));
            endInsertRows();
            continue;
        }
        const int from = static_cast<int>(found - words_.begin());
        if (from != row) {
            beginMoveRows({}, from, from, {}, row);
            std::rotate(words_.begin() + row, found, found + 1);
            endMoveRows();
        }
        Vocabulary::Word& current = words_[static_cast<std::size_t>(row)];
        if (current != wanted) {
            current = std::move(wanted);
            emit dataChanged(index(row), index(row));
        }
    }
    if (count() != before)
        emit countChanged();
}

} // namespace corvanel
