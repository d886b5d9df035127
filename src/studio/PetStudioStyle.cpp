#include "studio/PetStudioStyle.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/SymbolIcons.h"
#include "ui/PanelStyle.h"

namespace orvik::PetStudioStyle {

QFont font(double points, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(std::max(1, int(std::lround(points))));
    f.setWeight(weight);
    return f;
}

const Color& green() {
    static const Color c = Color::adaptive({0.204, 0.78, 0.349}, {0.188, 0.82, 0.345});
    return c;
}

const Color& orange() {
    return PanelStyle::systemOrange();
}

const Color& red() {
    return PanelStyle::systemRed();
}

const Color& purple() {
    static const Color c = Color::adaptive({0.686, 0.322, 0.871}, {0.749, 0.353, 0.949});
    return c;
}

const Color& teal() {
    static const Color c = Color::adaptive({0.188, 0.69, 0.78}, {0.251, 0.784, 0.878});
    return c;
}

const Color& blue() {
    static const Color c = Color::adaptive({0.0, 0.478, 1.0}, {0.039, 0.518, 1.0});
    return c;
}

const Color& pink() {
    static const Color c = Color::adaptive({1.0, 0.176, 0.333}, {1.0, 0.216, 0.373});
    return c;
}

const Color& gray() {
    static const Color c = Color::adaptive({0.557, 0.557, 0.576}, {0.557, 0.557, 0.576});
    return c;
}

namespace {

QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0) * c.alphaF()));
    return c;
}

}  // namespace

QColor resolve(const Color& color, const QWidget& widget, double opacity) {
    return withOpacity(color.resolve(Color::appearanceOf(widget.palette())), opacity);
}

QColor accent(const QWidget& widget, double opacity) {
    return withOpacity(widget.palette().color(QPalette::Highlight), opacity);
}

QColor primary(const QWidget& widget, double opacity) {
    return withOpacity(widget.palette().color(QPalette::WindowText), opacity);
}

QColor secondary(const QWidget& widget, double opacity) {
    return withOpacity(widget.palette().color(QPalette::WindowText), 0.6 * opacity);
}

QPixmap symbol(const QString& name, const QColor& color, const QFont& font, const QWidget& widget) {
    const double size = std::max(8.0, font.pixelSize() * 1.15);
    return SymbolIcons::pixmap(name, color, size, widget.devicePixelRatioF());
}

QLabel* symbolLabel(const QString& name, const QColor& color, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setPixmap(symbol(name, color, font, *parent));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
    label->setText(text);
    return label;
}

}  // namespace orvik::PetStudioStyle
