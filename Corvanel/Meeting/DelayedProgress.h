#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "CorvanelCore/Foundation/MainQueue.h"
#include <chrono>
#include <memory>
#endif

namespace corvanel {

class QtMainQueue;

// Whether a progress indicator that has just come on screen may be seen yet: it stays hidden for the first
// 0.3 s on the continuous clock, so a short wait shows nothing, and then shows for good. The view keeps its
// place in the layout meanwhile and only changes its opacity. Main thread.
class DelayedProgress : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isShown READ isShown NOTIFY isShownChanged)

public:
    static constexpr std::chrono::milliseconds delay{300};

    explicit DelayedProgress(QObject* parent = nullptr);
    ~DelayedProgress() override;

    bool isShown() const noexcept { return isShown_; }
    // The queue whose clock the delay counts on; without one, a queue of the object's own on the
    // continuous clock. Set before `start`.
    void setMainQueue(MainQueue* queue) { queue_ = queue; }
    // The view came on screen: the delay starts once.
    Q_INVOKABLE void start();

signals:
    void isShownChanged();

private:
    MainQueue* queue_ = nullptr;
    std::unique_ptr<QtMainQueue> ownQueue_;
    std::shared_ptr<DelayedProgress*> alive_ = std::make_shared<DelayedProgress*>(this);
    bool started_ = false;
    bool isShown_ = false;
};

} // namespace corvanel
