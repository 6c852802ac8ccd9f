#pragma once

#include "Corvanel/Session/LevelHistory.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace corvanel {

// The bars of a level strip: one thin capsule per moment of a level history, the newest at the trailing
// edge, as tall as the louder track, coloured by which track that was, quiet where silent or where the
// microphone was left out, fainter with age. The strip's oldest part fades out over the first 22 % of its
// width. Follows its `history` by itself and recomputes once for the several changes of one reading.
class LevelBarsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(corvanel::LevelHistory* history READ history WRITE setHistory NOTIFY historyChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY heightChanged)
    Q_PROPERTY(double barWidth READ barWidth WRITE setBarWidth NOTIFY barWidthChanged)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)
    // Each bar as {x, y, width, height, radius, kind ("microphone", "system" or "quiet"), opacity, fade}.
    Q_PROPERTY(QVariantList bars READ bars NOTIFY barsChanged)
    Q_PROPERTY(int count READ count NOTIFY barsChanged)

public:
    enum class Kind { microphone, system, quiet };

    struct Bar {
        double x = 0, y = 0, width = 0, height = 0;
        Kind kind = Kind::microphone;
        double opacity = 1; // by age, and fainter for silence
        double fade = 1;    // by position: the strip's oldest edge fades out
        bool operator==(const Bar&) const = default;
    };

    struct Input {
        double width = 0, height = 0;
        double barWidth = 3, spacing = 2.5;
        bool mirrored = false;
        std::vector<float> levels;                     // microphone, oldest first
        std::optional<std::vector<float>> otherLevels; // system, oldest first; none when not shown
        std::vector<bool> leftOut;                     // per microphone level
    };

    // No bars for a width of 0 or less.
    static std::vector<Bar> layout(const Input& input);

    explicit LevelBarsModel(QObject* parent = nullptr);

    LevelHistory* history() const { return history_; }
    void setHistory(LevelHistory* history);
    double width() const noexcept { return width_; }
    void setWidth(double width);
    double height() const noexcept { return height_; }
    void setHeight(double height);
    double barWidth() const noexcept { return barWidth_; }
    void setBarWidth(double barWidth);
    double spacing() const noexcept { return spacing_; }
    void setSpacing(double spacing);
    bool mirrored() const noexcept { return mirrored_; }
    void setMirrored(bool mirrored);

    QVariantList bars() const { return bars_; }
    int count() const { return static_cast<int>(bars_.size()); }

    // Recomputes now instead of after the current event.
    Q_INVOKABLE void refresh();

signals:
    void historyChanged();
    void widthChanged();
    void heightChanged();
    void barWidthChanged();
    void spacingChanged();
    void mirroredChanged();
    void barsChanged();

private:
    void scheduleRefresh();
    template <class T> void assign(T& field, T value, void (LevelBarsModel::*changed)());

    QPointer<LevelHistory> history_;
    double width_ = 0, height_ = 0, barWidth_ = 3, spacing_ = 2.5;
    bool mirrored_ = false;
    bool refreshScheduled_ = false;
    QVariantList bars_;
};

} // namespace corvanel
