#pragma once

#include "Corvanel/Meeting/ProcessingStepList.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "Corvanel/Session/SessionState.h"
#include <optional>
#endif

namespace corvanel {

// One meeting's processing status as the processing view and banner read it: the stage's title and
// note, the fraction and its percentage in the user's locale, the preview and the steps with their
// states. Main thread; `changed` fires only when the status changed.
class ProcessingStatusModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
    // The stage's case name ("transcribingSystem"), empty without a status.
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(QString stageTitle READ stageTitle NOTIFY changed)
    // Empty when the stage has none.
    Q_PROPERTY(QString note READ note NOTIFY changed)
    // 0 to 1, or undefined while unknown.
    Q_PROPERTY(QVariant fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    // Empty when there is none.
    Q_PROPERTY(QString preview READ preview NOTIFY changed)
    Q_PROPERTY(bool isStopping READ isStopping NOTIFY changed)
    Q_PROPERTY(corvanel::ProcessingStepList* steps READ steps CONSTANT)

public:
    using Status = SessionState::ProcessingStatus;

    explicit ProcessingStatusModel(QObject* parent = nullptr);

    const std::optional<Status>& status() const noexcept { return status_; }
    void setStatus(std::optional<Status> status);

    bool hasStatus() const noexcept { return status_.has_value(); }
    QString stage() const;
    QString stageTitle() const;
    QString note() const;
    QVariant fraction() const;
    QString percentText() const;
    QString preview() const;
    bool isStopping() const noexcept { return status_ && status_->stage.kind == Status::Stage::Kind::stopping; }
    ProcessingStepList* steps() noexcept { return &steps_; }

    static std::string stageName(Status::Stage::Kind kind);

signals:
    void changed();

private:
    std::optional<Status> status_;
    ProcessingStepList steps_;
};

} // namespace corvanel
