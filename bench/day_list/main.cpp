// The sidebar's day list over 10,000 meetings spread over three years:
// - the model rebuilt after one change (a meeting retitled), beside std::stable_sort of the same meetings
//   by date, the least any rebuild must do;
// - p95 frame time scrolling the whole list at a steady speed, beside a bare ListView of as many plain
//   rows of the same heights, in the same process: the two take turns over stretches of the list, and the
//   figure is the median of the pairs' ratios.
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

// Moves `list` by `step` points a frame for `steps` frames or until its end; the intervals between the
// frames shown. `onFrame` sees the list after each step.
template <class OnFrame>
std::vector<double> scroll(QQuickView& view, QQuickItem* list, double step, int steps, OnFrame onFrame) {
    std::vector<double> frames;
    Clock::time_point last{};
    bool done = false;
    int settling = 10; // frames before the first step, for the first rows to be made and drawn
    int taken = 0;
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
            if (y >= end - 0.5 || taken == steps) {
                done = true;
                return;
            }
            list->setProperty("contentY", std::min(end, y + step));
            ++taken;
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

// Brings row `row` to the top of `list` (ListView.Beginning).
void showAtTop(QQuickItem* list, int row) {
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0));
}

QQuickItem* load(QQuickView& view, const char* source, const QVariantMap& properties, const char* listName) {
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties(properties);
    view.setSource(QUrl(QString::fromLatin1(source)));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError& error : view.errors())
            std::fprintf(stderr, "day_list: %s\n", qPrintable(error.toString()));
        return nullptr;
    }
    view.resize(300, 800);
    view.show();
    return view.rootObject()->findChild<QQuickItem*>(QString::fromLatin1(listName));
}

// Both lists scroll the whole list in `pairs` stretches of as many frames, taking turns: each stretch is
// scrolled by one list, then at once by the other, the first of the two alternating from stretch to
// stretch. The load of a shared machine swings over a run by more than the lists differ, so each pair's
// ratio is taken while the load is about the same for both, and the run's figure is their median.
int scrollBoth(const std::vector<Meeting>& meetings, int pairs) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    SidebarModel sidebar;
    SidebarModel::Snapshot snapshot;
    snapshot.hasReadLibrary = true;
    snapshot.visible = meetings;
    snapshot.meetings = meetings;
    sidebar.setSnapshot(snapshot);

    QQuickView real(&engine, nullptr);
    QQuickItem* dayList = load(real, "qrc:/qt/qml/Corvanel/Views/Sidebar/MeetingSidebar.qml",
                               {{QStringLiteral("sidebar"), QVariant::fromValue<QObject*>(&sidebar)},
                                {QStringLiteral("reduceMotion"), true}},
                               "dayList");
    if (!dayList) {
        std::fprintf(stderr, "day_list: the sidebar has no day list\n");
        return 1;
    }
    const int rows = sidebar.dayList()->rowCount();
    // Every row's height as the real list makes it, for the bare list to copy: an untimed pass over the
    // whole list by most of a screen a frame, so that every row is made on the way.
    std::vector<double> heights(static_cast<std::size_t>(rows), -1);
    auto record = [&] {
        for (QQuickItem* item : dayList->property("contentItem").value<QQuickItem*>()->childItems()) {
            const QVariant index = item->property("index");
            if (index.isValid() && index.toInt() >= 0 && index.toInt() < rows && item->isVisible())
                heights[static_cast<std::size_t>(index.toInt())] = item->height();
        }
    };
    scroll(real, dayList, dayList->height() * 0.75, -1, record);
    record();
    const long unknown = std::count(heights.begin(), heights.end(), -1.0);
    for (double& height : heights)
        if (height < 0)
            height = 40; // never made on the way: never seen, so any height

    HeightsModel plain(heights);
    QQuickView bare(&engine, nullptr);
    QQuickItem* bareList = load(bare, "qrc:/bench/BareList.qml",
                                {{QStringLiteral("rows"), QVariant::fromValue<QObject*>(&plain)},
                                 {QStringLiteral("listHeight"), dayList->height()}},
                                "list");
    if (!bareList) {
        std::fprintf(stderr, "day_list: the bare list did not load\n");
        return 1;
    }

    // Only the list whose turn it is shows: a window left shown draws now and then while it waits (the
    // scroll bar fading, a late exposure) on the processors the other one draws with.
    int realSwaps = 0, bareSwaps = 0, idleSwaps = 0;
    QObject::connect(&real, &QQuickWindow::frameSwapped, &real, [&] { ++realSwaps; });
    QObject::connect(&bare, &QQuickWindow::frameSwapped, &bare, [&] { ++bareSwaps; });

    // The stretches start at rows spread evenly, each long enough to reach the next one's start.
    double contentHeight = 0;
    for (double height : heights)
        contentHeight += height;
    const int steps = static_cast<int>(std::ceil(contentHeight / pairs / scrollStep));
    std::vector<double> realAll, bareAll, ratios;
    double realSeconds = 0, bareSeconds = 0;
    struct Pair {
        double real, bare;
    };
    std::vector<Pair> p95s;
    for (int pair = 0; pair < pairs; ++pair) {
        // The row the stretch starts at: where the stretch before would have ended in the bare list.
        const double top = contentHeight * pair / pairs;
        int row = 0;
        for (double y = 0; row < rows && y + heights[static_cast<std::size_t>(row)] <= top; ++row)
            y += heights[static_cast<std::size_t>(row)];
        std::vector<double> realFrames, bareFrames;
        auto runReal = [&] {
            bare.hide();
            real.show();
            showAtTop(dayList, row);
            const int idle = bareSwaps;
            const auto start = Clock::now();
            realFrames = scroll(real, dayList, scrollStep, steps, [] {});
            realSeconds += milliseconds(Clock::now() - start) / 1000;
            idleSwaps += bareSwaps - idle;
        };
        auto runBare = [&] {
            real.hide();
            bare.show();
            showAtTop(bareList, row);
            const int idle = realSwaps;
            const auto start = Clock::now();
            bareFrames = scroll(bare, bareList, scrollStep, steps, [] {});
            bareSeconds += milliseconds(Clock::now() - start) / 1000;
            idleSwaps += realSwaps - idle;
        };
        if (pair % 2 == 0) {
            runReal();
            runBare();
        } else {
            runBare();
            runReal();
        }
        const Pair p95{percentile(realFrames, 0.95), percentile(bareFrames, 0.95)};
        p95s.push_back(p95);
        ratios.push_back(p95.real / p95.bare);
        std::printf("pair %d (from row %d, %s first): sidebar %zu frames p50 %.2f p95 %.2f ms; bare list %zu frames p50 "
                    "%.2f p95 %.2f ms; ratio %.2f\n",
                    pair + 1, row, pair % 2 == 0 ? "sidebar" : "bare list", realFrames.size(),
                    percentile(realFrames, 0.5), p95.real, bareFrames.size(), percentile(bareFrames, 0.5), p95.bare,
                    ratios.back());
        std::fflush(stdout);
        realAll.insert(realAll.end(), realFrames.begin(), realFrames.end());
        bareAll.insert(bareAll.end(), bareFrames.begin(), bareFrames.end());
    }

    std::printf("scroll of %d rows (%ld never made) in %d pairs of %d steps: sidebar %zu frames in %.1f s, p50 %.2f p95 "
                "%.2f ms; bare list %zu frames in %.1f s, p50 %.2f p95 %.2f ms; pairs' ratios from %.2f to %.2f; the "
                "waiting window drew %d frames\n",
                rows, unknown, pairs, steps, realAll.size(), realSeconds, percentile(realAll, 0.5),
                percentile(realAll, 0.95), bareAll.size(), bareSeconds, percentile(bareAll, 0.5),
                percentile(bareAll, 0.95), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), idleSwaps);
    // The median pair's own figures, so that the line's ratio is theirs (an even count of pairs takes the
    // upper middle one).
    std::vector<std::size_t> order(ratios.size());
    for (std::size_t index = 0; index < order.size(); ++index)
        order[index] = index;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ratios[a] < ratios[b]; });
    const Pair& middle = p95s[order[order.size() / 2]];
    std::printf("result day_list-scroll-p95: ours %.2f ms reference %.2f ms ratio %.2f\n", middle.real, middle.bare,
                middle.real / middle.bare);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    QGuiApplication application(argc, argv);
    const std::vector<Meeting> meetings = generated();
    rebuild(meetings, runs);
    return scrollBoth(meetings, pairs);
}
