#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstdint>
#include <optional>

namespace corvanel {

// A spring of the views' motion, given as a response (seconds) and a damping fraction (1 is critical),
// with the stiffness and damping that Qt Quick's SpringAnimation takes for the same motion.
struct Spring {
    Q_GADGET
    QML_VALUE_TYPE(spring)
    Q_PROPERTY(double response MEMBER response CONSTANT)
    Q_PROPERTY(double dampingFraction MEMBER dampingFraction CONSTANT)
    Q_PROPERTY(double spring READ spring CONSTANT)
    Q_PROPERTY(double damping READ damping CONSTANT)

public:
    double response = 0;
    double dampingFraction = 1;

    // SpringAnimation steps its velocity every 16 ms by spring × distance − damping × velocity, so the
    // continuous spring's ω² and 2ζω scale by that step.
    double spring() const;
    double damping() const;
};

// The colours, springs and type sizes of the application's views, each colour in a light and a dark
// value. The app tells the theme which appearance is in force through `dark`; every colour property
// follows it.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QColor appTeal READ appTeal NOTIFY darkChanged)
    Q_PROPERTY(QColor appDeepTeal READ appDeepTeal NOTIFY darkChanged)
    Q_PROPERTY(QColor appRed READ appRed NOTIFY darkChanged)
    Q_PROPERTY(QColor appCrimson READ appCrimson NOTIFY darkChanged)
    Q_PROPERTY(QColor appAmber READ appAmber NOTIFY darkChanged)
    Q_PROPERTY(QColor appCanvas READ appCanvas NOTIFY darkChanged)
    Q_PROPERTY(QColor appInk READ appInk NOTIFY darkChanged)
    Q_PROPERTY(QColor appOnInk READ appOnInk NOTIFY darkChanged)
    Q_PROPERTY(QColor dayLitFill READ dayLitFill NOTIFY darkChanged)
    Q_PROPERTY(QColor dayLitHoverFill READ dayLitHoverFill NOTIFY darkChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY darkChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY darkChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY darkChanged)
    Q_PROPERTY(QColor quaternaryFill READ quaternaryFill NOTIFY darkChanged)
    Q_PROPERTY(QColor primaryFaint READ primaryFaint NOTIFY darkChanged)
    Q_PROPERTY(QColor primarySoft READ primarySoft NOTIFY darkChanged)
    Q_PROPERTY(QList<QColor> speakerPalette READ speakerPalette NOTIFY darkChanged)
    Q_PROPERTY(corvanel::Spring appSpring READ appSpring CONSTANT)
    Q_PROPERTY(corvanel::Spring appQuickSpring READ appQuickSpring CONSTANT)
    Q_PROPERTY(corvanel::Spring pressSpring READ pressSpring CONSTANT)
    Q_PROPERTY(corvanel::Spring formSpring READ formSpring CONSTANT)
    Q_PROPERTY(corvanel::Spring swapSpring READ swapSpring CONSTANT)
    Q_PROPERTY(double captionSize MEMBER captionSize CONSTANT)
    Q_PROPERTY(double subheadlineSize MEMBER subheadlineSize CONSTANT)
    Q_PROPERTY(double calloutSize MEMBER calloutSize CONSTANT)
    Q_PROPERTY(double bodySize MEMBER bodySize CONSTANT)

public:
    // One colour in both appearances, as sRGB.
    struct DynamicColor {
        QRgb darkValue;
        QRgb lightValue;
        QColor resolved(bool dark) const { return QColor::fromRgba(dark ? darkValue : lightValue); }
    };

    static const DynamicColor teal, deepTeal, red, crimson, amber, canvas, ink, onInk, litFill, litHoverFill;
    // The text colours of the desktop: the primary colour, then fainter ones for less important text.
    static const DynamicColor primaryText, secondaryText, tertiaryText, quaternaryFillColor;
    static const std::array<DynamicColor, 8> palette;

    // The palette entry of a speaker's colour index: entry 0 for 0 and below, entries 1 to 7 in turn
    // above; none without an index (the caller shows the secondary colour).
    static std::optional<std::size_t> paletteEntry(std::optional<std::int64_t> colorIndex);
    static QColor speakerColor(std::optional<std::int64_t> colorIndex, bool dark);

    static constexpr double captionSize = 10;
    static constexpr double subheadlineSize = 11;
    static constexpr double calloutSize = 12;
    static constexpr double bodySize = 13;

    explicit Theme(QObject* parent = nullptr);

    bool dark() const noexcept { return dark_; }
    void setDark(bool dark);

    QColor appTeal() const { return teal.resolved(dark_); }
    QColor appDeepTeal() const { return deepTeal.resolved(dark_); }
    QColor appRed() const { return red.resolved(dark_); }
    QColor appCrimson() const { return crimson.resolved(dark_); }
    QColor appAmber() const { return amber.resolved(dark_); }
    QColor appCanvas() const { return canvas.resolved(dark_); }
    QColor appInk() const { return ink.resolved(dark_); }
    QColor appOnInk() const { return onInk.resolved(dark_); }
    QColor dayLitFill() const { return litFill.resolved(dark_); }
    QColor dayLitHoverFill() const { return litHoverFill.resolved(dark_); }
    QColor primary() const { return primaryText.resolved(dark_); }
    QColor secondary() const { return secondaryText.resolved(dark_); }
    QColor tertiary() const { return tertiaryText.resolved(dark_); }
    QColor quaternaryFill() const { return quaternaryFillColor.resolved(dark_); }
    QColor primaryFaint() const;
    QColor primarySoft() const;
    QList<QColor> speakerPalette() const;

    static Spring appSpring() { return {0.35, 0.85}; }
    static Spring appQuickSpring() { return {0.3, 1.0}; }
    // The press feedback of pressable buttons.
    static Spring pressSpring() { return {0.22, 0.6}; }
    // Sections of a settings form that come and go.
    static Spring formSpring() { return {0.25, 1.0}; }
    // Two labels of a button trading places ("Copy" and "Copied").
    static Spring swapSpring() { return {0.2, 1.0}; }

    // A spring of the given response and damping fraction, for motion that none of the shared ones fits.
    Q_INVOKABLE static corvanel::Spring spring(double response, double dampingFraction) {
        return {response, dampingFraction};
    }
    // From QML: `index` is a whole number or undefined/null for none.
    Q_INVOKABLE QColor speakerColor(const QVariant& index) const;
    // `color` at `opacity` times its own alpha.
    Q_INVOKABLE static QColor withOpacity(const QColor& color, double opacity);

signals:
    void darkChanged();

private:
    bool dark_ = false;
};

} // namespace corvanel
