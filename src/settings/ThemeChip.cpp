/*
 * Paints one theme preset as a filled circle with a ring around it. setChosen() only stores the
 * flag and asks for a repaint, and paintEvent() turns the flag into a ring through ringWidths().
 * Nothing here reacts to a click, so the chip's owner has to call setChosen() itself.
 */
#include "settings/ThemeChip.h"

#include <QPainter>

namespace orvik {

namespace {

constexpr double kStrongRing = 2;
constexpr double kFaintRing = 1;
constexpr double kFaintOpacity = 0.15;
// Room for the half of the strong ring that lies outside the circle.
constexpr int kMargin = 1;

}  // namespace

ThemeChip::ThemeChip(OrvikTheme::Preset preset, QWidget* parent)
    : QAbstractButton(parent), preset_(std::move(preset)) {
    // The body reads preset_, since the parameter has already been moved from.
    setObjectName(QStringLiteral("themeChip-") + preset_.id);
    setToolTip(preset_.name);
    setAccessibleName(preset_.name);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ThemeChip::setChosen(bool chosen) {
    if (chosen_ != chosen) {
        chosen_ = chosen;
        update();
    }
}

std::pair<double, double> ThemeChip::ringWidths() const {
    return chosen_ ? std::pair{kStrongRing, 0.0} : std::pair{0.0, kFaintRing};
}

QSize ThemeChip::sizeHint() const {
    // 18 + 2 * 1 = 20 pixels a side.
    return {kDiameter + 2 * kMargin, kDiameter + 2 * kMargin};
}

void ThemeChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(kMargin, kMargin, kDiameter, kDiameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(preset_.color().resolve(*this));
    painter.drawEllipse(circle);
    const auto [strong, faint] = ringWidths();
    QColor primary = palette().color(QPalette::WindowText);
    painter.setBrush(Qt::NoBrush);
    if (strong > 0) {
        painter.setPen(QPen(primary, strong));
        painter.drawEllipse(circle);
    }
    if (faint > 0) {
        // Fades only this local copy of the text colour, so the palette stays as it is.
        primary.setAlphaF(float(kFaintOpacity));
        painter.setPen(QPen(primary, faint));
        painter.drawEllipse(circle);
    }
}

}  // namespace orvik
