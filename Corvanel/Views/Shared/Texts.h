#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvanel {

// The shared texts of the views, for QML: durations in the user's locale and the pause sentences.
class Texts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Texts(QObject* parent = nullptr);

    Q_INVOKABLE static QString formattedDuration(double seconds);
    // "Paused for 5m 30s".
    Q_INVOKABLE static QString pausedFor(double seconds);
    // What a screen reader says for a pause mark: "Recording paused for 5m 30s".
    Q_INVOKABLE static QString recordingPausedFor(double seconds);
    // A fraction as a whole percentage in the user's locale ("25%").
    Q_INVOKABLE static QString percent(double fraction);
    // The time shown before a line of a transcript: "mm:ss" under an hour, "h:mm:ss" from an hour on.
    Q_INVOKABLE static QString timestamp(double seconds);
};

} // namespace corvanel
