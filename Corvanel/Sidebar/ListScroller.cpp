#include "Corvanel/Sidebar/ListScroller.h"

#include "CorvanelCore/Foundation/Task.h"

#include <QEasingCurve>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace corvanel {

namespace {

// A critically damped spring of 0.5 s response, run for the animation's duration and scaled so that it
// ends exactly at the target.
double springProgress(double progress) {
    const double omega = 2 * std::numbers::pi / 0.5;
    const double length = omega * ListScroller::springMilliseconds / 1000.0;
    auto curve = [](double x) { return 1 - (1 + x) * std::exp(-x); };
    return curve(length * progress) / curve(length);
}

} // namespace

ListScroller::ListScroller(QObject* parent) : QObject(parent) {
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(springMilliseconds);
    QEasingCurve easing;
    easing.setCustomType(&springProgress);
    animation_->setEasingCurve(easing);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (list_)
            list_->setProperty("contentY", value.toDouble());
    });
    connect(animation_, &QVariantAnimation::stateChanged, this, [this] { emit isScrollingChanged(); });
}

// The jumps end before the list they scroll.
ListScroller::~ListScroller() { tasks_.reset(); }

void ListScroller::setList(QQuickItem* list) {
    if (list == list_)
        return;
    list_ = list;
    emit listChanged();
}

void ListScroller::setSidebar(SidebarModel* sidebar) {
    if (sidebar == sidebar_)
        return;
    if (sidebar_)
        disconnect(sidebar_, nullptr, this, nullptr);
    sidebar_ = sidebar;
    if (sidebar_)
        connect(sidebar_, &SidebarModel::jumpRequested, this, &ListScroller::requested);
    emit sidebarChanged();
}

void ListScroller::setResults(bool results) {
    if (results == results_)
        return;
    results_ = results;
    emit resultsChanged();
}

bool ListScroller::isScrolling() const { return animation_->state() == QAbstractAnimation::Running; }

SidebarListModel* ListScroller::model() const {
    if (!sidebar_)
        return nullptr;
    return results_ ? static_cast<SidebarListModel*>(sidebar_->resultList()) : sidebar_->dayList();
}

void ListScroller::requested(bool results) {
    if (results != results_ || !sidebar_)
        return;
    const auto& jump = results_ ? sidebar_->foundJump() : sidebar_->allJump();
    SidebarListModel* list = model();
    if (!jump || !list)
        return;
    MainQueue& queue = sidebar_->mainQueue();
    // A test may give the sidebar its own clock; the jumps run on whichever the sidebar has now.
    if (!tasks_ || tasksQueue_ != &queue) {
        tasks_ = std::make_unique<TaskGroup>(queue);
        tasksQueue_ = &queue;
    }
    ListDays* days = results_ ? sidebar_->foundDays() : sidebar_->allDays();
    days->jump(jump->day, list->days(), *this, *tasks_);
}

void ListScroller::position(int row) {
    QMetaObject::invokeMethod(list_, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0 /* Beginning */));
}

void ListScroller::scrollTo(Date day, bool animated) {
    SidebarListModel* list = model();
    if (!list_ || !list)
        return;
    const int row = list->rowOfDay(day);
    if (row < 0)
        return;
    animation_->stop();
    if (!animated || reduceMotion_) {
        position(row);
        return;
    }
    // Where the day's heading sits at the top, found by going there, then the spring from here to it.
    const double from = list_->property("contentY").toDouble();
    position(row);
    const double to = list_->property("contentY").toDouble();
    list_->setProperty("contentY", from);
    if (std::abs(to - from) < 0.5) {
        position(row);
        return;
    }
    animation_->setStartValue(from);
    animation_->setEndValue(to);
    disconnect(animation_, &QVariantAnimation::finished, this, nullptr);
    connect(animation_, &QVariantAnimation::finished, this, [this, day] {
        // Rows made on the way may have other heights than estimated: settle exactly on the heading.
        SidebarListModel* now = model();
        const int at = now ? now->rowOfDay(day) : -1;
        if (list_ && at >= 0)
            position(at);
    });
    animation_->start();
}

} // namespace corvanel
