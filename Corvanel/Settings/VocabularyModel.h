#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/Task.h"
#include "CorvanelCore/Transcript/Vocabulary.h"
#include <cstdint>
#include <functional>
#include <vector>
#endif

namespace corvanel {

class SessionController;

// The Transcripts pane's list of the user's words: newest first, one row per word however it is spelt.
//
// The list shows only what vocabulary.json holds: it is read (off the main thread) when the pane comes
// on screen and again after each change of the controller's vocabulary revision, which the controller
// bumps after every add and remove, saved or not. Adding and removing go through the controller and never
// touch the rows themselves. Reads may overlap; only the answer of the newest one is applied, so an older
// read that answers late cannot bring back a list that is no longer stored.
//
// A new list reaches the rows one row at a time: a removal for each word gone, an insertion for each word
// new, a move for a word whose place changed.
//
// Main thread.
class VocabularyModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { idRole = Qt::UserRole + 1, textRole };
    Q_ENUM(Role)

    // Reads the stored words, on a background thread; never throws (an unreadable file reads as none).
    using Read = std::function<std::vector<Vocabulary::Word>()>;

    // Reads through the controller's store unless `read` is given.
    explicit VocabularyModel(SessionController& session, Read read = nullptr, QObject* parent = nullptr);
    ~VocabularyModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(words_.size()); }
    const std::vector<Vocabulary::Word>& words() const noexcept { return words_; }
    // A read has not answered yet.
    bool isReading() const { return !threads_.idle(); }

    // The pane came on screen: reads the list, and again on each revision until `disappear`.
    Q_INVOKABLE void appear();
    // The pane went away: answers still on their way are dropped.
    Q_INVOKABLE void disappear();
    // Whether the draft holds at least one word to add.
    Q_INVOKABLE static bool canAdd(const QString& draft);
    // Adds the draft's words through the controller; false, doing nothing, when it holds none (the field
    // then keeps what was typed).
    Q_INVOKABLE bool add(const QString& draft);
    Q_INVOKABLE void remove(const QString& text);

signals:
    void countChanged();

private:
    void load();
    Task<void> read(std::uint64_t generation);
    // Brings the rows to `words`, row by row.
    void apply(std::vector<Vocabulary::Word> words);

    SessionController& session_;
    Read read_;
    std::vector<Vocabulary::Word> words_;
    bool shown_ = false;
    // The newest load; an answer of any other is stale.
    std::uint64_t generation_ = 0;
    // Declared before the tasks: a read's frame goes first, then its thread is joined.
    BackgroundThreads threads_;
    TaskGroup tasks_;
};

} // namespace corvanel
