#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "CorvanelCore/Transcript/TranscriptFindState.h"
#endif

namespace corvanel {

// The find within a transcript that the find bar edits, owned by the meeting page's reader. The bar only
// calls the operations of the find state; the reader finds the matches (through `setPresentation`, or
// `apply` of a result found elsewhere) and scrolls to the selected one. Main thread.
class TranscriptFindModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QString foundQuery READ foundQuery NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int selected READ selected NOTIFY changed)
    Q_PROPERTY(qint64 focusRequest READ focusRequest NOTIFY changed)
    // "2 of 3", or "No matches"; its accessible form "Match 2 of 3".
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QString countAccessibleText READ countAccessibleText NOTIFY changed)

public:
    explicit TranscriptFindModel(QObject* parent = nullptr);

    const TranscriptFindState& state() const { return state_; }
    // Takes a whole state; notifies only when it differs.
    void setState(const TranscriptFindState& state);
    // The transcript that typing finds in at once; none while it is not loaded, or when the reader finds
    // elsewhere (it then follows `changed` and applies its result). Not owned.
    void setPresentation(const TranscriptPresentation* presentation);
    void apply(const TranscriptPresentation::FindResult& result);

    bool isPresented() const { return state_.isPresented; }
    QString query() const { return QString::fromStdString(state_.query); }
    void setQuery(const QString& query);
    QString foundQuery() const { return QString::fromStdString(state_.foundQuery); }
    int count() const { return static_cast<int>(state_.matches.size()); }
    int selected() const { return static_cast<int>(state_.selected); }
    qint64 focusRequest() const { return state_.focusRequest; }
    QString countText() const;
    QString countAccessibleText() const;

    // Moves the selection, wrapping at either end; nothing without matches.
    Q_INVOKABLE void step(int count);
    // Clears the find and hides the bar.
    Q_INVOKABLE void reset();

signals:
    void changed();

private:
    template <class Change> void change(Change&& edit);

    TranscriptFindState state_;
    const TranscriptPresentation* presentation_ = nullptr;
};

} // namespace corvanel
