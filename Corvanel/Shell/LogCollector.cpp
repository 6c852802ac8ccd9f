#include "Corvanel/Shell/LogCollector.h"
#include "CorvanelCore/Foundation/ThreadGuard.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace corvanel {

LogCollector::LogCollector(QObject* parent) : LogCollector(SupportLogs::standard(), true, parent) {}

LogCollector::LogCollector(SupportLogs::Sources sources, bool revealsArchive, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), revealsArchive_(revealsArchive) {}

LogCollector::~LogCollector() = default;

QString LogCollector::suggestedArchiveName() const {
    return QString::fromStdString(SupportLogs::suggestedArchiveName(sources_.now()));
}

void LogCollector::collect(const QString& destination) {
    if (worker_)
        return;
    std::filesystem::path target = destination.toStdString();
    QPointer<LogCollector> self(this);
    auto report = [self, destination](std::optional<std::string> failure) {
        if (!self)
            return;
        // The thread has ended its work; joining it here takes no time.
        self->worker_.reset();
        emit self->isCollectingChanged();
        if (failure) {
            emit self->failed(QString::fromStdString(*failure));
        } else {
            if (self->revealsArchive_)
                SupportLogs::reveal(destination.toStdString());
            emit self->finished(destination);
        }
    };
    worker_ = std::make_unique<std::jthread>(ThreadGuard::guarded("logs", [this, self, target, report] {
        std::optional<std::string> failure;
        try {
            SupportLogs::collect(target, sources_);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [report, failure] { report(failure); },
                                  Qt::QueuedConnection);
    }));
    emit isCollectingChanged();
}

} // namespace corvanel
