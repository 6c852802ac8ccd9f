#pragma once

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include "Corvanel/Shell/SupportLogs.h"
#include <memory>
#include <thread>
#endif

namespace corvanel {

// The "Collect Logs…" command behind its dialogs: the suggested name, and a collection into the file the
// user chose, built on a thread of its own; on success the archive is shown in the file manager, on
// failure `failed` carries the sentence for the alert "Couldn’t collect the logs".
//
// Main thread; `finished` and `failed` arrive there.
class LogCollector final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCollecting READ isCollecting NOTIFY isCollectingChanged)

public:
    explicit LogCollector(QObject* parent = nullptr);
    LogCollector(SupportLogs::Sources sources, bool revealsArchive, QObject* parent = nullptr);
    ~LogCollector() override;

    bool isCollecting() const { return worker_ != nullptr; }
    // "Corvanel Logs <today in UTC>.zip".
    Q_INVOKABLE QString suggestedArchiveName() const;
    // Nothing when a collection already runs.
    Q_INVOKABLE void collect(const QString& destination);

signals:
    void isCollectingChanged();
    void finished(const QString& archive);
    void failed(const QString& reason);

private:
    SupportLogs::Sources sources_;
    bool revealsArchive_ = true;
    std::unique_ptr<std::jthread> worker_;
};

} // namespace corvanel
