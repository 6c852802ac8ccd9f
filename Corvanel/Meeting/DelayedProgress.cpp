#include "Corvanel/Meeting/DelayedProgress.h"

#include "Corvanel/Session/QtMainQueue.h"

namespace corvanel {

DelayedProgress::DelayedProgress(QObject* parent) : QObject(parent) {}

DelayedProgress::~DelayedProgress() = default;

void DelayedProgress::start() {
    if (started_)
        return;
    started_ = true;
    if (!queue_) {
        ownQueue_ = std::make_unique<QtMainQueue>();
        queue_ = ownQueue_.get();
    }
    queue_->post(
        [alive = std::weak_ptr<DelayedProgress*>(alive_)] {
            if (auto held = alive.lock()) {
                (*held)->isShown_ = true;
                emit(*held)->isShownChanged();
            }
        },
        delay);
}

} // namespace corvanel
