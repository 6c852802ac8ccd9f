#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/Task.h"
#include "CorvanelCore/Model/NameSuggestion.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>
#endif

namespace corvanel {

class SessionController;

// The Speakers pane's list of remembered people: the user's own voice first, then everyone else by name
// in the order a file manager lists names (letter case ignored, runs of digits by value), people of equal
// names in their order in voices.json.
//
// The rows show only what voices.json holds: the list is read (off the main thread) when the pane comes
// on screen and again after each change of the controller's remembered-voices revision, which the
// controller bumps after every forget and rename, whether it worked or not. The actions go through the
// controller in its own task group, so a change started here completes even when the pane closes. Only
// the newest read is applied, and a new list reaches the rows one row at a time (removals, insertions,
// moves, changed rows), so a row keeps its place and its popover across a reload that keeps its person.
//
// Main thread.
class RememberedPeopleModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // At least one person has a voice sample: there is something for "Forget All…" to forget.
    Q_PROPERTY(bool anyHasSamples READ anyHasSamples NOTIFY anyHasSamplesChanged)

public:
    enum Role {
        voiceIDRole = Qt::UserRole + 1,
        // As stored.
        nameRole,
        // As the row shows it: "You" or "Ada (You)" for the user's own voice, else as stored.
        shownNameRole,
        isYouRole,
        // What the rename form starts with: the user's chosen name (empty when none), else the name.
        renameTextRole,
        meetingCountRole,
        // The display name of the meeting application that named the person; empty when none did or
        // its kind is unknown.
        namedByRole,
        hasSamplesRole,
    };
    Q_ENUM(Role)

    // Background thread; never throws (an unreadable voices file reads as no one).
    using Read = std::function<std::vector<RememberedVoice>()>;
    // Background thread: the names the rename form offers for a person; never throws.
    using Suggest = std::function<std::vector<NameSuggestion>(const RememberedVoice&)>;

    // Reads and suggests through the controller's store unless given.
    explicit RememberedPeopleModel(SessionController& session, Read read = nullptr, Suggest suggest = nullptr,
                                   QObject* parent = nullptr);
    ~RememberedPeopleModel() override;

    // The order of the rows: the user's own voice first, the others by `name` in the numeric order of
    // the process's locale; a stable sort.
    static std::vector<RememberedVoice> sorted(std::vector<RememberedVoice> voices);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(voices_.size()); }
    bool anyHasSamples() const;
    const std::vector<RememberedVoice>& voices() const noexcept { return voices_; }
    // A read has not answered yet.
    bool isReading() const { return !threads_.idle() || reading_; }

    // The pane came on screen: reads the list, and again on each revision until `disappear`.
    Q_INVOKABLE void appear();
    // The pane went away: answers still on their way are dropped.
    Q_INVOKABLE void disappear();
    // Reads the list again now.
    Q_INVOKABLE void reload();

    // Empties the samples of the person with that id (for the user's own voice also its aliases).
    Q_INVOKABLE void forget(const QString& voiceID);
    // Empties the samples of everyone.
    Q_INVOKABLE void forgetAll();
    // Renames the person with that id as the rename form gave the name: the user's own voice takes it
    // as the name the user goes by; anyone else is renamed across the library.
    Q_INVOKABLE void rename(const QString& voiceID, const QString& name);
    // Reads the names to offer for that person and answers with `suggestionsLoaded` ([{name, kind}],
    // best first); the user's own voice is offered none.
    Q_INVOKABLE void loadSuggestions(const QString& voiceID);

signals:
    void countChanged();
    void anyHasSamplesChanged();
    void suggestionsLoaded(const QString& voiceID, const QVariantList& suggestions);

private:
    std::optional<RememberedVoice> voice(const QString& voiceID) const;
    Task<void> read(std::uint64_t generation);
    Task<void> suggest(RememberedVoice voice);
    // Brings the rows to `voices`, row by row.
    void apply(std::vector<RememberedVoice> voices);

    SessionController& session_;
    Read read_;
    Suggest suggest_;
    std::vector<RememberedVoice> voices_;
    bool shown_ = false;
    bool reading_ = false;
    // The newest load; an answer of any other is stale.
    std::uint64_t generation_ = 0;
    // The people whose suggestions are being read; declared before the threads, so it outlives them.
    std::list<RememberedVoice> asked_;
    // Declared before the tasks: a read's frame goes first, then its thread is joined.
    BackgroundThreads threads_;
    TaskGroup tasks_;
};

} // namespace corvanel
