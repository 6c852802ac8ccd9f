/*
 * Keeps the ring's bar levels in step with a level history. Either track's change signal queues
 * one refresh, which recomputes all bars and emits levelsChanged only if a value differs.
 */
#include "Corvanel/Views/Shared/LiveRingLevels.h"

#include <algorithm>

namespace corvanel {

std::vector<double> LiveRingLevels::levels(const QList<float>& microphone, const QList<float>& system) {
    auto fraction = [](const QList<float>& list, qsizetype k) {
        // k counts back from the newest reading. With three readings, k = 0 reads index 2, while k
        // = 3 and 4 give 0; each track is checked by itself, so they may differ in length.
        return list.size() > k ? LevelHistory::meterFraction(list[list.size() - 1 - k]) : 0.0;
    };
    std::vector<double> values(barCount);
    for (int k = 0; k < barCount; ++k) values[k] = std::max(fraction(microphone, k), fraction(system, k));
    return values;
}

LiveRingLevels::LiveRingLevels(QObject* parent) : QObject(parent) {}

void LiveRingLevels::setHistory(LevelHistory* history) {
    if (history == history_) return;
    if (history_) disconnect(history_, nullptr, this, nullptr);
    history_ = history;
    if (history_) {
        connect(history_, &LevelHistory::microphoneChanged, this, &LiveRingLevels::scheduleRefresh);
        connect(history_, &LevelHistory::systemChanged, this, &LiveRingLevels::scheduleRefresh);
    }
    emit historyChanged();
    scheduleRefresh();
}

void LiveRingLevels::scheduleRefresh() {
    if (refreshScheduled_) return;
    refreshScheduled_ = true;
    QMetaObject::invokeMethod(this, &LiveRingLevels::refresh, Qt::QueuedConnection);
}

void LiveRingLevels::refresh() {
    refreshScheduled_ = false;
    // Without a history, or once it has been destroyed and the QPointer is null, all bars are 0.
    std::vector<double> values = history_ ? levels(history_->microphone(), history_->system())
                                          : std::vector<double>(barCount, 0.0);
    QList<double> list(values.begin(), values.end());
    if (list == levels_) return;
    levels_ = std::move(list);
    emit levelsChanged();
}

} // namespace corvanel
