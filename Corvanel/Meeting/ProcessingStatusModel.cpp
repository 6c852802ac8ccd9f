/*
 * Holds an optional processing status and derives from it the values QML binds to. `setStatus` is
 * the one way in: it stores the status, rebuilds the step rows and then announces the change,
 * while the getters compute their text on each read and return empty or undefined values without a
 * status.
 */
#include "Corvanel/Meeting/ProcessingStatusModel.h"

#include "Corvanel/Meeting/ProcessingStageNote.h"
#include "Corvanel/Views/Shared/Texts.h"

#include <QLocale>

namespace corvanel {

using StageKind = SessionState::ProcessingStatus::Stage::Kind;

ProcessingStatusModel::ProcessingStatusModel(QObject* parent) : QObject(parent) {}

void ProcessingStatusModel::setStatus(std::optional<Status> status) {
    if (status == status_)
        return;
    status_ = std::move(status);
    // The steps are updated before `changed` is emitted, so a handler that reads them finds rows
    // of the new status. Without a status they are built from a default-constructed one.
    steps_.setStatus(status_.value_or(Status{}));
    emit changed();
}

std::string ProcessingStatusModel::stageName(StageKind kind) {
    switch (kind) {
    case StageKind::preparingModel: return "preparingModel";
    case StageKind::identifyingSpeakers: return "identifyingSpeakers";
    case StageKind::queued: return "queued";
    case StageKind::finishingCaptions: return "finishingCaptions";
    case StageKind::readingAudio: return "readingAudio";
    case StageKind::transcribingMicrophone: return "transcribingMicrophone";
    case StageKind::transcribingSystem: return "transcribingSystem";
    case StageKind::preparingPlayback: return "preparingPlayback";
    case StageKind::stopping: return "stopping";
    }
    return {};
}

QString ProcessingStatusModel::stage() const {
    return status_ ? QString::fromStdString(stageName(status_->stage.kind)) : QString();
}

QString ProcessingStatusModel::stageTitle() const {
    return status_ ? QString::fromStdString(status_->stage.title()) : QString();
}

QString ProcessingStatusModel::note() const {
    if (!status_)
        return {};
    // `QLocale().name()` gives a name such as "de_DE", the POSIX form the note accepts. A stage
    // without a note becomes an empty string.
    return QString::fromStdString(processingStageNote(status_->stage, QLocale().name().toStdString()).value_or(""));
}

QVariant ProcessingStatusModel::fraction() const {
    // The test is for presence, not value: a fraction of 0 is returned as 0, and only a missing
    // one is undefined.
    return status_ && status_->fraction ? QVariant(*status_->fraction) : QVariant();
}

QString ProcessingStatusModel::percentText() const {
    return status_ && status_->fraction ? Texts::percent(*status_->fraction) : QString();
}

QString ProcessingStatusModel::preview() const {
    return status_ && status_->preview ? QString::fromStdString(*status_->preview) : QString();
}

} // namespace corvanel
