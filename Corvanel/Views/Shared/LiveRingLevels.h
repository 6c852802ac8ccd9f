#pragma once

#include "Corvanel/Session/LevelHistory.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace corvanel {

// The five bar levels of the live ring from a level history: the last five moments, newest first, each
// the louder track's meter fraction (0 for a moment not heard yet). Recomputes once for the several
// changes of one reading.
class LiveRingLevels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(corvanel::LevelHistory* history READ history WRITE setHistory NOTIFY historyChanged)
    Q_PROPERTY(QList<double> levels READ levels NOTIFY levelsChanged)

public:
    static constexpr int barCount = 5;

    static std::vector<double> levels(const QList<float>& microphone, const QList<float>& system);

    explicit LiveRingLevels(QObject* parent = nullptr);

    LevelHistory* history() const { return history_; }
    void setHistory(LevelHistory* history);
    QList<double> levels() const { return levels_; }

    // Recomputes now instead of after the current event.
    Q_INVOKABLE void refresh();

signals:
    void historyChanged();
    void levelsChanged();

private:
    void scheduleRefresh();

    QPointer<LevelHistory> history_;
    bool refreshScheduled_ = false;
    QList<double> levels_ = QList<double>(barCount, 0.0);
};

} // namespace corvanel
