#pragma once

#include "Corvanel/Library/RowListModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "Corvanel/Session/SessionState.h"
#include <string>
#endif

namespace corvanel {

struct ProcessingStepRow {
    SessionState::ProcessingStatus::Step key = SessionState::ProcessingStatus::Step::save;
    QString title;
    QString state; // "done", "current" or "waiting"
    bool isLast = false;

    bool operator==(const ProcessingStepRow&) const = default;
};

// The steps of a meeting's pass as the processing view lists them, each with its state: those before
// the step the stage belongs to are done, that one is current, the rest wait. A stage whose step is not
// listed leaves every step waiting. Rows are told apart by their step, so a new status changes only the
// rows whose state changed.
class ProcessingStepList : public RowListModel<ProcessingStepRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using Status = SessionState::ProcessingStatus;
    enum class StepState { done, current, waiting };
    enum Role { stepRole = Qt::UserRole + 1, titleRole, stateRole, isLastRole };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    static StepState stepState(Status::Step step, const Status& status);
    static std::string title(Status::Step step);
    static std::string stepName(Status::Step step);
    static std::string stateName(StepState state);

    void setStatus(const Status& status);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace corvanel
