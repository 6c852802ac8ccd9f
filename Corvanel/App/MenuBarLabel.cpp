#include "Corvanel/App/MenuBarLabel.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace corvanel {

namespace {

// The recording red of the theme's light appearance; the tray has no appearance of its own to follow.
const QColor recordingRed(0xE5, 0x48, 0x4D);

void drawWaveform(QPainter& painter, QRectF area, const QColor& colour) {
    static constexpr std::array<double, 5> heights{0.35, 0.75, 1.0, 0.6, 0.3};
    const double step = area.width() / heights.size();
    const double bar = step * 0.55;
    QPen pen(colour, bar, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const double x = area.left() + step * (i + 0.5);
        const double half = (area.height() - bar) * heights[i] / 2;
        painter.drawLine(QPointF(x, area.center().y() - half), QPointF(x, area.center().y() + half));
    }
}

QPixmap draw(const MenuBarLabel::Status& status, const QColor& foreground, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const QRectF whole(0, 0, s, s);
    const double line = s / 11;
    const QRectF ring = whole.adjusted(line, line, -line, -line);
    const QRectF inner = whole.adjusted(s * 0.3, s * 0.3, -s * 0.3, -s * 0.3);

    if (status.symbol == "waveform") {
        drawWaveform(painter, whole.adjusted(s * 0.05, s * 0.1, -s * 0.05, -s * 0.1), foreground);
        return pixmap;
    }
    painter.setPen(QPen(foreground, line));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    if (status.symbol == "waveform.circle") {
        drawWaveform(painter, whole.adjusted(s * 0.27, s * 0.3, -s * 0.27, -s * 0.3), foreground);
    } else if (status.symbol == "record.circle" || status.symbol == "record.circle.fill") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(status.rendering == MenuBarLabel::Rendering::palette ? recordingRed : foreground);
        painter.drawEllipse(inner);
    } else if (status.symbol == "pause.circle") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(foreground);
        const double bar = inner.width() * 0.32;
        painter.drawRect(QRectF(inner.left(), inner.top(), bar, inner.height()));
        painter.drawRect(QRectF(inner.right() - bar, inner.top(), bar, inner.height()));
    }
    return pixmap;
}

} // namespace

MenuBarLabel::Status MenuBarLabel::statusLabel(const SessionState::Phase& phase, bool isPaused, bool isProcessing) {
    using Kind = SessionState::Phase::Kind;
    switch (phase.kind) {
    case Kind::recording:
        if (isPaused)
            return {"pause.circle", Rendering::plain, "Corvanel, recording paused"};
        return {"record.circle.fill", Rendering::palette, "Corvanel, recording"};
    case Kind::starting:
        return {"record.circle", Rendering::plain, "Corvanel, preparing recording"};
    case Kind::finishing:
        return {"waveform.circle", Rendering::plain, "Corvanel, finishing recording"};
    case Kind::idle:
        break;
    }
    if (isProcessing)
        return {"waveform.circle", Rendering::plain, "Corvanel, transcribing"};
    return {"waveform", Rendering::plain, "Corvanel"};
}

QIcon MenuBarLabel::icon(const Status& status, const QColor& foreground) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(draw(status, foreground, size));
    return icon;
}

} // namespace corvanel
