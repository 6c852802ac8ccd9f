#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "Corvanel/Sidebar/SidebarModel.h"

#ifndef Q_MOC_RUN
#include "Corvanel/Sidebar/DayScroller.h"
#include <memory>
#endif

class QVariantAnimation;

namespace corvanel {

class TaskGroup;

// The day jumps of one sidebar list: it watches the list's jump request in the sidebar model (a change,
// never the value it finds at first) and runs `ListDays::jump` with the list's days, scrolling the list
// view as the scroll proxy. The jumps' task belongs to it, and so to its list: a list that goes away
// ends its jumps.
//
// The animated scroll follows a critically damped spring of 0.5 s response; with reduced motion the list
// moves at once.
//
// Main thread.
class ListScroller : public QObject, public DayScroller {
    Q_OBJECT
    QML_ELEMENT
    // The ListView of the list.
    Q_PROPERTY(QQuickItem* list READ list WRITE setList NOTIFY listChanged)
    Q_PROPERTY(corvanel::SidebarModel* sidebar READ sidebar WRITE setSidebar NOTIFY sidebarChanged)
    // Whether this is the result list (else the day list).
    Q_PROPERTY(bool results READ results WRITE setResults NOTIFY resultsChanged)
    Q_PROPERTY(bool reduceMotion MEMBER reduceMotion_ NOTIFY reduceMotionChanged)
    // Whether the animated scroll is under way.
    Q_PROPERTY(bool isScrolling READ isScrolling NOTIFY isScrollingChanged)

public:
    // How long the spring runs before the list is set exactly where it goes.
    static constexpr int springMilliseconds = 700;

    explicit ListScroller(QObject* parent = nullptr);
    ~ListScroller() override;

    QQuickItem* list() const { return list_; }
    void setList(QQuickItem* list);
    SidebarModel* sidebar() const { return sidebar_; }
    void setSidebar(SidebarModel* sidebar);
    bool results() const { return results_; }
    void setResults(bool results);
    bool isScrolling() const;

    void scrollTo(Date day, bool animated) override;

signals:
    void listChanged();
    void sidebarChanged();
    void resultsChanged();
    void reduceMotionChanged();
    void isScrollingChanged();

private:
    void requested(bool results);
    SidebarListModel* model() const;
    void position(int row);

    QPointer<QQuickItem> list_;
    QPointer<SidebarModel> sidebar_;
    bool results_ = false;
    bool reduceMotion_ = false;
    QVariantAnimation* animation_ = nullptr;
    MainQueue* tasksQueue_ = nullptr;
    std::unique_ptr<TaskGroup> tasks_;
};

} // namespace corvanel
