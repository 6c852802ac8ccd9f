/*
 * Reads path data into a QPainterPath and fills it, scaled to the item. PathData is a cursor that
 * hands out commands, numbers and flags; parse() drives it and turns them into moves, lines and
 * closings, with addArc() converting arcs to cubic curves. Any unreadable piece makes parse() give
 * up the whole outline and return nullopt, while empty data gives an empty path. The item parses
 * once per new outline and keeps the result for later paints.
 */
#include "Corvanel/Views/Shared/FilledOutline.h"

#include "Corvanel/Views/Shared/PaintedProperty.h"

#include <QPainter>
#include <QtDebug>

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace corvanel {

namespace {

// Holds a view and not a copy, so the text must outlive the reader.
class PathData {
public:
    explicit PathData(QStringView data) : data_(data) {}

    void skipSeparators() {
        while (pos_ < data_.size() && (data_[pos_].isSpace() || data_[pos_] == u',')) ++pos_;
    }
    bool atEnd() {
        skipSeparators();
        return pos_ >= data_.size();
    }
    bool atCommand() {
        skipSeparators();
        return pos_ < data_.size() && data_[pos_].isLetter();
    }
    // Does not check the range: call it only right after atCommand() has returned true.
    QChar takeCommand() { return data_[pos_++]; }

    // Stops at the first character that cannot continue the number, so separators are optional:
    // "1.5-2" reads as 1.5 and -2, and ".5.5" as .5 and .5. On failure the position is not
    // restored, which is fine as parse() then stops.
    std::optional<double> number() {
        skipSeparators();
        std::string text;
        auto take = [&](auto accepts) {
            bool any = false;
            while (pos_ < data_.size() && accepts(data_[pos_].unicode())) {
                text += static_cast<char>(data_[pos_++].unicode());
                any = true;
            }
            return any;
        };
        auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
        // A sign counts only while nothing has been taken, so a later one starts the next number.
        auto isSign = [&](char16_t c) { return (c == u'-' || c == u'+') && text.empty(); };
        take(isSign);
        bool digits = take(isDigit);
        if (pos_ < data_.size() && data_[pos_] == u'.') {
            text += '.';
            ++pos_;
            // Digits are required on one side of the point at least: "5." and ".5" pass, "." does
            // not. The call to take() comes first so that it always runs.
            digits = take(isDigit) || digits;
        }
        if (!digits) return std::nullopt;
        if (pos_ < data_.size() && (data_[pos_] == u'e' || data_[pos_] == u'E')) {
            text += 'e';
            ++pos_;
            if (pos_ < data_.size() && (data_[pos_] == u'-' || data_[pos_] == u'+'))
                text += static_cast<char>(data_[pos_++].unicode());
            if (!take(isDigit)) return std::nullopt;
        }
        // from_chars reads no leading plus; it is also free of the process's locale, which the
        // application sets from the environment.
        const char* first = text.data() + (text[0] == '+' ? 1 : 0);
        double value = 0;
        auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
        // Numbers out of range, such as 1e999, are refused like malformed ones.
        if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
        return value;
    }

    // Takes exactly one character, since flags may be written without separators: in "0110 20" the
    // flags are 0 and 1, and the numbers 10 and 20.
    std::optional<bool> flag() {
        skipSeparators();
        if (pos_ >= data_.size() || (data_[pos_] != u'0' && data_[pos_] != u'1')) return std::nullopt;
        return data_[pos_++] == u'1';
    }

private:
    QStringView data_;
    qsizetype pos_ = 0;
};

// The endpoint form of an elliptical arc, turned into its centre form and drawn as cubic curves of at
// most a quarter turn each.
void addArc(QPainterPath& path, QPointF from, double rx, double ry, double rotation, bool largeArc, bool sweep,
            QPointF to) {
    // Beyond drawing nothing for an arc of no length, this keeps the points distinct, which the
    // division for the centre relies on.
    if (from == to) return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    const double phi = rotation * std::numbers::pi / 180, cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    // Half the chord, turned into the ellipse's own axes.
    const double x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
    // Radii too small to join the points grow until they just do.
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // From (0, 0) to (10, 0) with radii 2, lambda is 25 / 4 = 6.25, so both radii grow by 2.5 to
    // 5, half the distance.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // For radii that were just grown the numerator is zero in theory and may round below it; the
    // max keeps the root real.
    double coefficient = std::sqrt(std::max(0.0, numerator / denominator));
    // Two ellipses of these radii pass through both points, and the sign picks the centre. From
    // (0, 0) to (10, 10) with radii 10 and sweep set, the small arc has its centre at (0, 10) and
    // the large one at (10, 0).
    if (largeArc == sweep) coefficient = -coefficient;
    const double cx1 = coefficient * rx * y1 / ry, cy1 = -coefficient * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;

    const double ux = (x1 - cx1) / rx, uy = (y1 - cy1) / ry, vx = (-x1 - cx1) / rx, vy = (-y1 - cy1) / ry;
    const double start = std::atan2(uy, ux);
    double extent = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    // atan2 gives the shorter way round, between minus and plus half a turn. When that runs
    // against the sweep flag, a full turn is added or taken off: -90° with sweep becomes 270°.
    if (!sweep && extent > 0) extent -= 2 * std::numbers::pi;
    if (sweep && extent < 0) extent += 2 * std::numbers::pi;

    // Maps a point of the unit circle to the scaled, turned and moved ellipse.
    auto onEllipse = [&](double x, double y) {
        return QPointF(cx + cosPhi * rx * x - sinPhi * ry * y, cy + sinPhi * rx * x + cosPhi * ry * y);
    };
    // The small subtraction keeps a quarter turn that rounds slightly high from becoming two
    // pieces; 270° gives three.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(extent) / (std::numbers::pi / 2) - 1e-9)));
    // k is the length of the control handles on the unit circle, about 0.552 for a quarter turn.
    // It takes the sign of the step, so the same formula serves both directions.
    const double step = extent / segments, k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < segments; ++i) {
        const double a = start + step * i, b = a + step;
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        // The last piece ends exactly on the given point, so rounding leaves no gap before the
        // next command.
        QPointF end = i + 1 == segments ? to : onEllipse(cb, sb);
        path.cubicTo(onEllipse(ca - k * sa, sa + k * ca), onEllipse(cb + k * sb, sb - k * cb), end);
    }
}

} // namespace

// Accepts the absolute commands M, L, A and Z; other letters, lower case included, are refused.
// Numbers without a letter repeat the command before them.
std::optional<QPainterPath> FilledOutline::parse(QStringView data) {
    PathData input(data);
    QPainterPath path;
    QChar command;
    bool started = false, closed = false;
    QPointF current, subpathStart;
    // After Z the next drawing command starts from the closed subpath's first point.
    auto reopen = [&] {
        if (closed) path.moveTo(subpathStart);
        closed = false;
    };
    while (!input.atEnd()) {
        if (input.atCommand()) {
            command = input.takeCommand();
            if (command == u'Z') {
                if (!started) return std::nullopt;
                path.closeSubpath();
                current = subpathStart;
                closed = true;
                continue;
            }
        } else if (command.isNull() || command == u'Z') {
            // Numbers need a command to belong to: none has come yet, or the last was Z, which
            // takes none.
            return std::nullopt;
        }
        if (command == u'M') {
            // The declarators are evaluated from left to right, so x is read before y; the arc's
            // values below depend on the same order.
            auto x = input.number(), y = input.number();
            if (!x || !y) return std::nullopt;
            current = subpathStart = QPointF(*x, *y);
            path.moveTo(current);
            started = true;
            closed = false;
            // Further pairs after a move are lines: "M 0 0 10 0" moves to (0, 0) and draws to (10,
            // 0).
            command = u'L';
        } else if (command == u'L') {
            auto x = input.number(), y = input.number();
            if (!x || !y || !started) return std::nullopt;
            reopen();
            current = QPointF(*x, *y);
            path.lineTo(current);
        } else if (command == u'A') {
            auto rx = input.number(), ry = input.number(), rotation = input.number();
            auto largeArc = input.flag(), sweep = input.flag();
            auto x = input.number(), y = input.number();
            if (!rx || !ry || !rotation || !largeArc || !sweep || !x || !y || !started) return std::nullopt;
            reopen();
            QPointF to(*x, *y);
            addArc(path, current, *rx, *ry, *rotation, *largeArc, *sweep, to);
            current = to;
        } else {
            return std::nullopt;
        }
    }
    return path;
}

// Starts with an empty path and not nullopt, which stands for an outline that could not be read.
FilledOutline::FilledOutline(QQuickItem* parent) : QQuickPaintedItem(parent), path_(QPainterPath()) {
    setAntialiasing(true);
}

void FilledOutline::setOutline(const QString& outline) {
    if (outline == outline_) return;
    outline_ = outline;
    // An unreadable outline is still stored, so setting it again does not repeat the warning, and
    // paint() draws nothing for it.
    path_ = parse(outline_);
    if (!path_) qWarning().noquote() << "FilledOutline: cannot read the outline" << outline_;
    update();
    emit outlineChanged();
}

void FilledOutline::setColor(const QColor& color) { setPainted(*this, color_, color, &FilledOutline::colorChanged); }

void FilledOutline::setEvenOdd(bool evenOdd) { setPainted(*this, evenOdd_, evenOdd, &FilledOutline::evenOddChanged); }

void FilledOutline::setViewSize(double viewSize) { setPainted(*this, viewSize_, viewSize, &FilledOutline::viewSizeChanged); }

void FilledOutline::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Moving the item leaves its picture as it was; only a new size changes the scale used in
    // paint().
    if (newGeometry.size() != oldGeometry.size()) update();
}

void FilledOutline::paint(QPainter* painter) {
    // Written as a negated comparison so that NaN is turned away too, along with zero, which would
    // divide the scale.
    if (!path_ || path_->isEmpty() || !(viewSize_ > 0)) return;
    // The fill rule is set on a copy, so path_ stays as parsed.
    QPainterPath shape = *path_;
    shape.setFillRule(evenOdd_ ? Qt::OddEvenFill : Qt::WindingFill);
    painter->setRenderHint(QPainter::Antialiasing, antialiasing());
    // Each axis has its own scale: a view size of 100 in an item of 200 × 50 doubles the widths
    // and halves the heights.
    painter->scale(width() / viewSize_, height() / viewSize_);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color_);
    painter->drawPath(shape);
}

} // namespace corvanel
