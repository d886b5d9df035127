#include "ui/PanelStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/OrvikTheme.h"
#include "core/Setting.h"

namespace orvik::PanelStyle {

double scaled(double basePoints) {
    return basePoints * Setting::fontScale();
}

QFont font(double basePoints, QFont::Weight weight, bool monospaced) {
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    f.setPixelSize(std::max(1, int(std::lround(scaled(basePoints)))));
    f.setWeight(weight);
    return f;
}

Appearance appearance(const QWidget& widget) {
    return Color::appearanceOf(widget.window()->palette());
}

QColor resolve(const Color& color, const QWidget& widget, double opacity) {
    QColor c = color.resolve(appearance(widget));
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

QColor over(const QColor& top, const QColor& bottom) {
    const float a = top.alphaF();
    const auto mix = [a](float t, float b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()), 1.0f);
}

Color theme() {
    return OrvikTheme::current().color();
}

const Color& systemOrange() {
    static const Color c = Color::adaptive({1.0, 0.584, 0.0}, {1.0, 0.624, 0.039});
    return c;
}

const Color& systemRed() {
    static const Color c = Color::adaptive({1.0, 0.231, 0.188}, {1.0, 0.271, 0.227});
    return c;
}

const Color& systemYellow() {
    static const Color c = Color::adaptive({1.0, 0.8, 0.0}, {1.0, 0.839, 0.039});
    return c;
}

QColor Tint::resolve(const QWidget& widget) const {
    return PanelStyle::resolve(color, widget, opacity);
}

QString css(const QColor& color) {
    // Alpha as a percentage: style sheets read a bare number as 0...255 in some Qt versions and 0...1 in
    // others.
    return QStringLiteral("rgba(%1, %2, %3, %4%)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF() * 100, 'f', 1));
}

void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QLabel* plainLabel(QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    if (!objectName.isEmpty()) {
        label->setObjectName(objectName);
    }
    return label;
}

QLabel* plainLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& color,
                   const QString& objectName) {
    QLabel* label = plainLabel(parent, objectName);
    label->setText(text);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

void styleButton(QAbstractButton* button, const QWidget& reference, ButtonLook look, ButtonSize size,
                 const Color& tint) {
    const bool mini = size == ButtonSize::mini;
    button->setFont(font(mini ? 10 : 11, look == ButtonLook::prominent ? QFont::Medium : QFont::Normal));
    button->setCursor(Qt::PointingHandCursor);
    QString text, fill, border, pressed, dimText, dimFill;
    if (look == ButtonLook::prominent) {
        const QColor on = resolve(tint, reference);
        text = css(resolve(Color::abyss(), reference));
        fill = css(on);
        border = css(on.darker(115));
        pressed = css(on.darker(125));
        dimText = css(resolve(Color::abyss(), reference, 0.6));
        dimFill = css(resolve(tint, reference, 0.35));
    } else {
        text = css(resolve(Color::foam(), reference, 0.9));
        fill = css(resolve(Color::foam(), reference, 0.08));
        border = css(resolve(Color::foam(), reference, 0.22));
        pressed = css(resolve(Color::foam(), reference, 0.18));
        dimText = css(resolve(Color::foam(), reference, 0.35));
        dimFill = css(resolve(Color::foam(), reference, 0.04));
    }
    const QString padding = mini ? QStringLiteral("1px 6px") : QStringLiteral("3px 10px");
    button->setStyleSheet(
        QStringLiteral(
            "QAbstractButton { color: %1; background: %2; border: 1px solid %3; border-radius: %4px; "
            "padding: %5; } QAbstractButton:pressed { background: %6; } "
            "QAbstractButton:disabled { color: %7; background: %8; border-color: %8; }")
            .arg(text, fill, border, QString::number(mini ? 4 : 5), padding, pressed, dimText, dimFill));
}

void styleScrollBar(QScrollBar* bar, const QWidget& reference) {
    const QString handle = css(resolve(Color::foam(), reference, 0.22));
    const QString pressed = css(resolve(Color::foam(), reference, 0.4));
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::handle:vertical:pressed { background: %2; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(handle, pressed));
}

void paintCard(QPainter& painter, const QRectF& rect, const QColor& fill, double radius, const QColor& stroke,
               double strokeWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    if (stroke.isValid() && strokeWidth > 0) {
        const double inset = strokeWidth / 2;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(stroke, strokeWidth));
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }
    painter.restore();
}

}  // namespace orvik::PanelStyle
