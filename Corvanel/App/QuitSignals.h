#pragma once

#include <QObject>

#include <sys/types.h>

class QSocketNotifier;

namespace corvanel {

// Turns SIGTERM, SIGINT and SIGHUP into a quit request on the main thread, so that a recording under way
// is saved before the process ends. The handler only writes the signal and its sender to a pipe that the
// event loop reads; one instance per process.
class QuitSignals final : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    void received(int signalNumber, pid_t sender);

private:
    void read();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace corvanel
