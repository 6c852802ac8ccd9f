// The sidebar's day list over 10,000 meetings spread over three years:
// - the model rebuilt after one change (a meeting retitled), beside std::stable_sort of the same meetings
//   by date, the least any rebuild must do;
// - p95 frame time scrolling the whole list at a steady speed, beside a bare ListView of as many plain
//   rows of the same heights, in the same process and window.
// Both views draw on the X server the run script starts, each built and driven on the GUI thread.
#include "Corvanel/Sidebar/DayListModel.h"
#include "Corvanel/Sidebar/SidebarModel.h"
#include "bench/common/GeneratedLibrary.h"
#include "bench/common/Harness.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(CorvanelPlugin)

namespace {

using namespace corvanel;
using Clock = std::chrono::steady_clock;
using bench::milliseconds;
using bench::percentile;

constexpr int meetingCount = 10'000;
constexpr double threeYears = 3 * 365 * 86'400.0;
// Points the list moves each frame: steady, whatever a frame costs.
constexpr double scrollStep = 90;

std::vector<Meeting> generated() {
    std::mt19937_64 random(7);
    std::vector<Meeting> meetings;
    const double end = static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
    for (int index = 0; index < meetingCount; ++index) {
        Meeting meeting = bench::generatedMeeting(random, index);
        meeting.createdAt = Date::fromTimeIntervalSince1970(end - std::fmod(static_cast<double>(random()), threeYears));
        meetings.push_back(std::move(meeting));
    }
    // As the session lists them: newest first.
    std::stable_sort(meetings.begin(), meetings.end(),
                     [](const Meeting& a, const Meeting& b) { return a.createdAt > b.createdAt; });
    return meetings;
}

// --- The rebuild.

double sortMilliseconds(const std::vector<Meeting>& meetings, std::mt19937_64& random) {
    std::vector<Meeting> sorted = meetings;
    std::shuffle(sorted.begin(), sorted.end(), random);
    const auto start = Clock::now();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Meeting& a, const Meeting& b) { return a.createdAt > b.createdAt; });
    return milliseconds(Clock::now() - start);
}

void report(const char* name, const char* what, const std::vector<double>& ours, const std::vector<double>& reference) {
    const double oursMedian = bench::median(ours), referenceMedian = bench::median(reference);
    std::printf("%s: ours median %.3f ms (p95 %.3f), std::stable_sort median %.3f ms over %zu runs\n", what, oursMedian,
                percentile(ours, 0.95), referenceMedian, ours.size());
    std::printf("result %s: ours %.3f ms reference %.3f ms ratio %.2f\n", name, oursMedian, referenceMedian,
                oursMedian / referenceMedian);
}

void rebuild(const std::vector<Meeting>& meetings, int runs) {
    std::mt19937_64 random(11);
    std::vector<double> ours, sidebarUpdate, reference;

    // The model alone, given the meetings as the sidebar hands them over: one shared value per meeting,
    // a new one for the meeting that changed.
    {
        DayListModel model;
        DayListModel::Inputs inputs;
        inputs.listed = SidebarModel::shared(meetings, {});
        model.setInputs(inputs);
        for (int run = 0; run < runs; ++run) {
            DayListModel::Inputs next = inputs;
            auto& changed = next.listed[random() % next.listed.size()];
            Meeting renamed = *changed;
            renamed.title += " (renamed)";
            changed = std::make_shared<const Meeting>(std::move(renamed));
            const int builds = model.builds();
            const auto start = Clock::now();
            model.setInputs(next);
            ours.push_back(milliseconds(Clock::now() - start));
            if (model.builds() != builds + 1) {
                std::fprintf(stderr, "day_list: the change was not rebuilt\n");
                std::exit(1);
            }
            inputs = std::move(next);
        }
    }

    // The whole way from the session's meetings (a copy of each, as the session hands them over) to the
    // rows: the sidebar finds the one that changed, then the model rebuilds.
    {
        SidebarModel sidebar;
        SidebarModel::Snapshot snapshot;
        snapshot.hasReadLibrary = true;
        snapshot.visible = meetings;
        sidebar.setSnapshot(snapshot);
        for (int run = 0; run < runs; ++run) {
            snapshot.visible[random() % snapshot.visible.size()].title += " (renamed)";
            SidebarModel::Snapshot next = snapshot;
            const int builds = sidebar.dayList()->builds();
            const auto start = Clock::now();
            sidebar.setSnapshot(std::move(next));
            sidebarUpdate.push_back(milliseconds(Clock::now() - start));
            if (sidebar.dayList()->builds() != builds + 1) {
                std::fprintf(stderr, "day_list: the sidebar did not rebuild the change\n");
                std::exit(1);
            }
        }
    }

    for (int run = 0; run < runs; ++run)
        reference.push_back(sortMilliseconds(meetings, random));
    report("day_list-rebuild", "model rebuilt after one change", ours, reference);
    report("day_list-sidebar-update", "sidebar updated from the session's meetings after one change", sidebarUpdate,
           reference);
}

// --- The scroll.

// The bare list's rows: only a height each.
class HeightsModel : public QAbstractListModel {
public:
    explicit HeightsModel(std::vector<double> heights) : heights_(std::move(heights)) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(heights_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::UserRole + 1 || !index.isValid())
            return {};
        return heights_[static_cast<std::size_t>(index.row())];
    }
    QHash<int, QByteArray> roleNames() const override { return {{Qt::UserRole + 1, "rowHeight"}}; }

private:
    std::vector<double> heights_;
};

// Scrolls `list` from top to bottom by `scrollStep` a frame; the intervals between the frames shown.
// `onFrame` sees the list after each step.
template <class OnFrame> std::vector<double> scroll(QQuickView& view, QQuickItem* list, OnFrame onFrame) {
    std::vector<double> frames;
    Clock::time_point last{};
    bool done = false;
    int settling = 10; // frames before the first step, for the first rows to be made and drawn
    QMetaObject::Connection connection = QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        const auto now = Clock::now();
        if (settling > 0) {
            --settling;
        } else {
            if (last != Clock::time_point{})
                frames.push_back(milliseconds(now - last));
            const double end = list->property("contentHeight").toDouble() + list->property("originY").toDouble() -
                               list->height();
            const double y = list->property("contentY").toDouble();
            if (y >= end - 0.5) {
                done = true;
                return;
            }
            list->setProperty("contentY", std::min(end, y + scrollStep));
            onFrame();
        }
        last = now;
        view.update();
    });
    view.update();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    QObject::disconnect(connection);
    return frames;
}

int scrollBoth(const std::vector<Meeting>& meetings) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    SidebarModel sidebar;
    SidebarModel::Snapshot snapshot;
    snapshot.hasReadLibrary = true;
    snapshot.visible = meetings;
    snapshot.meetings = meetings;
    sidebar.setSnapshot(snapshot);

    QQuickView real(&engine, nullptr);
    real.setResizeMode(QQuickView::SizeRootObjectToView);
    real.setInitialProperties({{QStringLiteral("sidebar"), QVariant::fromValue<QObject*>(&sidebar)},
                               {QStringLiteral("reduceMotion"), true}});
    real.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Corvanel/Views/Sidebar/MeetingSidebar.qml")));
    if (real.status() != QQuickView::Ready) {
        for (const QQmlError& error : real.errors())
            std::fprintf(stderr, "day_list: %s\n", qPrintable(error.toString()));
        return 1;
    }
    real.resize(300, 800);
    real.show();
    auto* dayList = real.rootObject()->findChild<QQuickItem*>(QStringLiteral("dayList"));
    if (!dayList) {
        std::fprintf(stderr, "day_list: the sidebar has no day list\n");
        return 1;
    }
    const int rows = sidebar.dayList()->rowCount();
    // Every row's height as the real list makes it, for the bare list to copy.
    std::vector<double> heights(static_cast<std::size_t>(rows), -1);
    auto record = [&] {
        for (QQuickItem* item : dayList->property("contentItem").value<QQuickItem*>()->childItems()) {
            const QVariant index = item->property("index");
            if (index.isValid() && index.toInt() >= 0 && index.toInt() < rows)
                heights[static_cast<std::size_t>(index.toInt())] = item->height();
        }
    };
    const auto realStart = Clock::now();
    const std::vector<double> realFrames = scroll(real, dayList, record);
    const double realSeconds = milliseconds(Clock::now() - realStart) / 1000;
    record();
    real.hide();
    const long unknown = std::count(heights.begin(), heights.end(), -1.0);
    for (double& height : heights)
        if (height < 0)
            height = 40; // not made on the way: never seen, so any height

    HeightsModel plain(heights);
    QQuickView bare(&engine, nullptr);
    bare.setResizeMode(QQuickView::SizeRootObjectToView);
    bare.setInitialProperties({{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&plain)},
                               {QStringLiteral("listHeight"), dayList->height()}});
    bare.setSource(QUrl(QStringLiteral("qrc:/bench/BareList.qml")));
    if (bare.status() != QQuickView::Ready) {
        for (const QQmlError& error : bare.errors())
            std::fprintf(stderr, "day_list: %s\n", qPrintable(error.toString()));
        return 1;
    }
    bare.resize(300, 800);
    bare.show();
    auto* bareList = bare.rootObject()->findChild<QQuickItem*>(QStringLiteral("list"));
    const auto bareStart = Clock::now();
    const std::vector<double> bareFrames = scroll(bare, bareList, [] {});
    const double bareSeconds = milliseconds(Clock::now() - bareStart) / 1000;

    const double oursP95 = percentile(realFrames, 0.95), bareP95 = percentile(bareFrames, 0.95);
    std::printf("scroll of %d rows (%ld never made): sidebar %zu frames in %.1f s, p50 %.2f ms; bare list %zu frames in "
                "%.1f s, p50 %.2f ms\n",
                rows, unknown, realFrames.size(), realSeconds, percentile(realFrames, 0.5), bareFrames.size(),
                bareSeconds, percentile(bareFrames, 0.5));
    std::printf("result day_list-scroll-p95: ours %.2f ms reference %.2f ms ratio %.2f\n", oursP95, bareP95,
                oursP95 / bareP95);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    QGuiApplication application(argc, argv);
    const std::vector<Meeting> meetings = generated();
    rebuild(meetings, runs);
    return scrollBoth(meetings);
}
