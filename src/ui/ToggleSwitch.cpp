/*
 * Draws a checkable button as a switch, reading the checked, enabled and focus state at each
 * paint. The tint starts as the theme colour at construction; a later theme change reaches it only
 * through setTint(), which schedules a repaint.
 */
#include "ui/ToggleSwitch.h"

#include <QPainter>

#include "ui/PanelStyle.h"

namespace orvik {

namespace {
// The small switch of the panel's cards.
constexpr QSize kSize(26, 15);
}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent), tint_(PanelStyle::theme()) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void ToggleSwitch::setTint(const Color& tint) {
    tint_ = tint;
    update();
}

QSize ToggleSwitch::sizeHint() const {
    return kSize;
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The track keeps its fixed size, centred when the widget is given more room.
    const QRectF track = QRectF(QPointF(0, 0), QSizeF(kSize))
                             .translated((width() - kSize.width()) / 2.0, (height() - kSize.height()) / 2.0);
    const double radius = track.height() / 2;
    QColor fill =
        isChecked() ? PanelStyle::resolve(tint_, *this) : PanelStyle::resolve(Color::foam(), *this, 0.22);
    if (!isEnabled()) {
        fill.setAlphaF(fill.alphaF() * 0.5f);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    // The knob leaves 1.5 pixels around it: 15 - 3 = 12 across. In a 26 pixel wide widget its left
    // edge is at 1.5 when off and at 26 - 1.5 - 12 = 12.5 when on.
    const double knob = track.height() - 3;
    const double x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    painter.setBrush(QColor(255, 255, 255));
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(PanelStyle::resolve(tint_, *this, 0.6), 1));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}

}  // namespace orvik
