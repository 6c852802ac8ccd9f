#include "Corvanel/Settings/CopyFeedback.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace corvanel {

CopyFeedback::CopyFeedback(MainQueue& mainQueue, std::function<void(const QString&)> pasteboard, QObject* parent)
    : QObject(parent), mainQueue_(mainQueue),
      pasteboard_(pasteboard ? std::move(pasteboard) : std::function<void(const QString&)>(putOnClipboard)) {}

void CopyFeedback::putOnClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return;
    clipboard->clear();
    clipboard->setText(text);
}

void CopyFeedback::copy(const QString& text) {
    pasteboard_(text);
    if (copied_)
        return;
    copied_ = true;
    const std::uint64_t shown = ++shown_;
    emit copiedChanged();
    // The queue may outlive the button: the delay checks that the button is still there.
    mainQueue_.post(
        [self = QPointer<CopyFeedback>(this), shown] {
            if (self.isNull() || self->shown_ != shown || !self->copied_)
                return;
            self->copied_ = false;
            emit self->copiedChanged();
        },
        shownFor);
}

} // namespace corvanel
