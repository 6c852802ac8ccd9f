#include "Corvanel/Views/Shared/Theme.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvanel {

namespace {

constexpr double springStep = 0.016; // seconds: SpringAnimation's integration step

} // namespace

double Spring::spring() const {
    double omega = 2 * std::numbers::pi / response;
    return omega * omega * springStep;
}

double Spring::damping() const {
    double omega = 2 * std::numbers::pi / response;
    return 2 * dampingFraction * omega * springStep;
}

const Theme::DynamicColor Theme::teal{0xFF4CD3CA, 0xFF0F8A86};
const Theme::DynamicColor Theme::deepTeal{0xFF178F88, 0xFF0F8A86};
const Theme::DynamicColor Theme::red{0xFFFF5A5F, 0xFFE0343C};
const Theme::DynamicColor Theme::crimson{0xFFC52C34, 0xFFD12F37};
const Theme::DynamicColor Theme::amber{0xFFFFB340, 0xFFC56A00};
const Theme::DynamicColor Theme::canvas{0xFF0B0B0C, 0xFFFFFFFF};
const Theme::DynamicColor Theme::ink{0xFFF4F4F5, 0xFF111113};
const Theme::DynamicColor Theme::onInk{0xFF0B0B0C, 0xFFFFFFFF};
const Theme::DynamicColor Theme::litFill{0xFF25423F, 0xFFD5EBEA};
const Theme::DynamicColor Theme::litHoverFill{0xFF2E5653, 0xFFC2E2E0};
// Text on the canvas: near-white on dark, near-black on light, each fainter step for less important text.
const Theme::DynamicColor Theme::primaryText{0xD9FFFFFF, 0xD9000000};
const Theme::DynamicColor Theme::secondaryText{0x8CFFFFFF, 0x80000000};
const Theme::DynamicColor Theme::tertiaryText{0x40FFFFFF, 0x42000000};
const Theme::DynamicColor Theme::quaternaryFillColor{0x12FFFFFF, 0x0D000000};

const std::array<Theme::DynamicColor, 8> Theme::palette{{
    {0xFF4CD3CA, 0xFF0F8A86},
    {0xFFF59A58, 0xFFC8601A},
    {0xFFA793FF, 0xFF6E4FE0},
    {0xFFF47BA6, 0xFFC23670},
    {0xFF74A9FF, 0xFF2A6DD6},
    {0xFF6FCF86, 0xFF2F8F48},
    {0xFFE2C25A, 0xFFA07A10},
    {0xFFC9A58C, 0xFF85624C},
}};

std::optional<std::size_t> Theme::paletteEntry(std::optional<std::int64_t> colorIndex) {
    if (!colorIndex) return std::nullopt;
    if (*colorIndex < 1) return 0;
    return static_cast<std::size_t>((*colorIndex - 1) % 7) + 1;
}

QColor Theme::speakerColor(std::optional<std::int64_t> colorIndex, bool dark) {
    auto entry = paletteEntry(colorIndex);
    return entry ? palette[*entry].resolved(dark) : secondaryText.resolved(dark);
}

Theme::Theme(QObject* parent) : QObject(parent) {}

void Theme::setDark(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    emit darkChanged();
}

QColor Theme::primaryFaint() const { return withOpacity(primary(), 0.07); }
QColor Theme::primarySoft() const { return withOpacity(primary(), 0.1); }

QList<QColor> Theme::speakerPalette() const {
    QList<QColor> colors;
    for (const auto& color : palette) colors.append(color.resolved(dark_));
    return colors;
}

QColor Theme::speakerColor(const QVariant& index) const {
    if (!index.isValid() || index.isNull()) return speakerColor(std::nullopt, dark_);
    bool ok = false;
    double value = index.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return speakerColor(std::nullopt, dark_);
    return speakerColor(static_cast<std::int64_t>(std::clamp(value, -1e18, 1e18)), dark_);
}

QColor Theme::withOpacity(const QColor& color, double opacity) {
    QColor result = color;
    result.setAlphaF(static_cast<float>(color.alphaF() * std::clamp(opacity, 0.0, 1.0)));
    return result;
}

} // namespace corvanel
