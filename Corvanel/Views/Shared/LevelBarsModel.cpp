/*
 * Turns a level history into the list of bars that QML draws. Property setters and history signals
 * go through scheduleRefresh, which queues a single refresh; that copies the tracks into an Input,
 * lets the pure function layout compute the bars, and publishes them as variant maps. barsChanged
 * is emitted only if the list differs from the last one.
 */
#include "Corvanel/Views/Shared/LevelBarsModel.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

// How far in from the oldest edge the strip reaches full opacity.
constexpr double fadeWidth = 0.22;

const char* kindName(LevelBarsModel::Kind kind) {
    switch (kind) {
    case LevelBarsModel::Kind::microphone: return "microphone";
    case LevelBarsModel::Kind::system: return "system";
    case LevelBarsModel::Kind::quiet: break;
    }
    return "quiet";
}

template <class T> std::vector<T> toVector(const QList<T>& list) { return std::vector<T>(list.begin(), list.end()); }

} // namespace

std::vector<LevelBarsModel::Bar> LevelBarsModel::layout(const Input& input) {
    const double W = input.width, H = input.height, bw = input.barWidth, sp = input.spacing;
    // Written as negated comparisons so that NaN also ends here; the second one keeps the division
    // below from a zero or negative step.
    if (!(W > 0) || !(bw + sp > 0)) return {};
    // The last bar needs no gap after it, hence W + sp. A width of 100 with bars of 3 and gaps of
    // 2.5 gives floor(102.5 / 5.5) = 18 bars; a strip narrower than one bar still gets one.
    const std::size_t n = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor((W + sp) / (bw + sp))));

    // t is the number of bars that have data: the shortest of the slots and the tracks shown. The
    // tracks are matched at their newest ends, so u and o skip older readings. With 18 slots, 30
    // levels and 28 other levels, t is 18, u is 12 and o is 10.
    std::size_t t = std::min(n, input.levels.size());
    if (input.otherLevels) t = std::min(t, input.otherLevels->size());
    const std::size_t u = input.levels.size() - t;
    const std::size_t o = input.otherLevels ? input.otherLevels->size() - t : 0;
    // Flags that do not cover all t bars are ignored altogether, since they could not be matched
    // to their readings.
    const bool usesLeftOut = input.leftOut.size() >= t;
    const std::size_t leftOutStart = usesLeftOut ? input.leftOut.size() - t : 0;

    std::vector<Bar> bars(n);
    for (std::size_t i = 0; i < n; ++i) {
        Bar& bar = bars[i];
        double a = 0;
        double ageOpacity = 0.25;
        bar.kind = Kind::microphone;
        // The first n - t slots have no reading yet and keep level 0, so they end up quiet at
        // opacity 0.25 * 0.6 = 0.15.
        if (i >= n - t) {
            std::size_t d = i - (n - t);
            a = LevelHistory::meterFraction(input.levels[u + d]);
            if (usesLeftOut && input.leftOut[leftOutStart + d]) bar.kind = Kind::quiet;
            if (input.otherLevels) {
                double b = LevelHistory::meterFraction((*input.otherLevels)[o + d]);
                // A tie stays with the microphone. A louder system track also replaces the quiet
                // kind of a left-out moment.
                if (b > a) {
                    bar.kind = Kind::system;
                    a = b;
                }
            }
            // Rises evenly to 1 at the newest bar: with t = 4 the oldest gets 0.65 / 4 + 0.35 =
            // 0.5125.
            ageOpacity = static_cast<double>(d + 1) * 0.65 / static_cast<double>(std::max<std::size_t>(t, 1)) + 0.35;
        }
        // Never shorter than it is wide, so silence shows as a round dot given the radius of half
        // the width.
        bar.height = std::max(bw, H * a);
        double x = W - static_cast<double>(n - i) * (bw + sp) + sp;
        // Taken before mirroring, so that the fade stays with the oldest bars when they move to
        // the right.
        bar.fade = std::clamp((x + bw * 0.5) / (W * fadeWidth), 0.0, 1.0);
        if (input.mirrored) x = W - x - bw;
        bar.x = x;
        bar.y = (H - bar.height) * 0.5;
        bar.width = bw;
        if (a == 0) bar.kind = Kind::quiet;
        bar.opacity = a == 0 ? ageOpacity * 0.6 : ageOpacity;
    }
    return bars;
}

LevelBarsModel::LevelBarsModel(QObject* parent) : QObject(parent) {}

void LevelBarsModel::setHistory(LevelHistory* history) {
    if (history == history_) return;
    if (history_) disconnect(history_, nullptr, this, nullptr);
    history_ = history;
    if (history_) {
        connect(history_, &LevelHistory::microphoneChanged, this, &LevelBarsModel::scheduleRefresh);
        connect(history_, &LevelHistory::systemChanged, this, &LevelBarsModel::scheduleRefresh);
        connect(history_, &LevelHistory::microphoneLeftOutChanged, this, &LevelBarsModel::scheduleRefresh);
    }
    emit historyChanged();
    scheduleRefresh();
}

// Shared by the setters: an equal value emits nothing and schedules nothing. The bars follow
// later, so a handler of the change signal still sees the old ones.
template <class T> void LevelBarsModel::assign(T& field, T value, void (LevelBarsModel::*changed)()) {
    if (value == field) return;
    field = value;
    emit(this->*changed)();
    scheduleRefresh();
}

void LevelBarsModel::setWidth(double value) { assign(width_, value, &LevelBarsModel::widthChanged); }
void LevelBarsModel::setHeight(double value) { assign(height_, value, &LevelBarsModel::heightChanged); }
void LevelBarsModel::setBarWidth(double value) { assign(barWidth_, value, &LevelBarsModel::barWidthChanged); }
void LevelBarsModel::setSpacing(double value) { assign(spacing_, value, &LevelBarsModel::spacingChanged); }
void LevelBarsModel::setMirrored(bool value) { assign(mirrored_, value, &LevelBarsModel::mirroredChanged); }

void LevelBarsModel::scheduleRefresh() {
    if (refreshScheduled_) return;
    refreshScheduled_ = true;
    QMetaObject::invokeMethod(this, &LevelBarsModel::refresh, Qt::QueuedConnection);
}

void LevelBarsModel::refresh() {
    // Cleared first, so that a change arriving from here on queues another refresh.
    refreshScheduled_ = false;
    // Filled by position, so the order must match the fields of Input.
    Input input{width_, height_, barWidth_, spacing_, mirrored_, {}, std::nullopt, {}};
    if (history_) {
        input.levels = toVector(history_->microphone());
        input.otherLevels = toVector(history_->system());
        input.leftOut = toVector(history_->microphoneLeftOut());
    }
    QVariantList bars;
    for (const Bar& bar : layout(input)) {
        bars.append(QVariantMap{{"x", bar.x},
                                {"y", bar.y},
                                {"width", bar.width},
                                {"height", bar.height},
                                {"radius", bar.width * 0.5},
                                {"kind", kindName(bar.kind)},
                                {"opacity", bar.opacity},
                                {"fade", bar.fade}});
    }
    if (bars == bars_) return;
    bars_ = std::move(bars);
    emit barsChanged();
}

} // namespace corvanel
