/*
 * Supplies the studio's widgets with fonts, colours, tinted symbols, small labels and button
 * looks. A colour starts as a light and dark pair or a palette entry and is turned into a fixed
 * QColor by means of a widget's palette; symbols, labels and buttons are then built from that
 * value. Nothing here follows a later palette change, so what was drawn with an old colour keeps
 * it until the helper is called again.
 */
#include "studio/PetStudioStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/SymbolIcons.h"
#include "ui/PanelStyle.h"

namespace orvik::PetStudioStyle {

QFont sized(double points, QFont::Weight weight) {
    QFont f = QApplication::font();
    // Pixel sizes are whole numbers of at least 1, as setPixelSize() takes no zero or negative
    // size. Halves round up here: 10.5 becomes 11.
    f.setPixelSize(std::max(1, int(std::lround(points))));
    f.setWeight(weight);
    return f;
}

const Color& green() {
    // Built on first use and kept for the program's life, so the returned reference stays valid.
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
    // Scales the alpha the colour already has: 0.5 at opacity 0.5 gives 0.25. The clamp keeps the
    // result within the range setAlphaF() accepts.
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
    // The secondary colour is the text colour at 60 %, so an opacity of 0.5 ends up at 0.3.
    return withOpacity(widget.palette().color(QPalette::WindowText), 0.6 * opacity);
}

QPixmap symbol(const QString& name, const QColor& color, const QFont& font, const QWidget& widget) {
    // The font needs a pixel size, as sized() sets it: 20 gives 23. A font set in points reports
    // -1 and falls to the minimum of 8.
    const double size = std::max(8.0, font.pixelSize() * 1.15);
    return SymbolIcons::pixmap(name, color, size, widget.devicePixelRatioF());
}

QLabel* symbolLabel(const QString& name, const QColor& color, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // The parent is dereferenced for its screen's pixel ratio, so it must not be null.
    label->setPixmap(symbol(name, color, font, *parent));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, so that markup in it is never detected as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    PanelStyle::setTextColor(label, color);
    label->setText(text);
    return label;
}

QWidget* symbolText(const QString& symbolName, const QString& text, const QFont& font, const QColor& color,
                    QWidget* parent, const QString& objectName) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(symbolLabel(symbolName, color, font, box));
    QLabel* label = textLabel(text, font, color, box);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // The text takes the remaining width and wraps there, while the symbol keeps its fixed size.
    row->addWidget(label, 1);
    return box;
}

QProgressBar* activityIndicator(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // An empty range puts the bar in Qt's busy state, which shows movement without a value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(28, 6);
    return bar;
}

namespace {

void setSymbol(QAbstractButton* button, const QFont& font, const QString& symbolName, const QColor& color) {
    // Without a symbol name the button keeps the icon it has.
    if (symbolName.isEmpty()) {
        return;
    }
    const QPixmap picture = symbol(symbolName, color, font, *button);
    button->setIcon(QIcon(picture));
    // Logical pixels, not the pixmap's own: at a pixel ratio of 2 a 46 pixel picture is shown at
    // 23.
    button->setIconSize(picture.deviceIndependentSize().toSize());
}

}  // namespace

void makeProminent(QAbstractButton* button, const QFont& font, const QString& symbolName) {
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    const QColor fill = accent(*button);
    // The one arg() call fills the placeholders in a single pass, so inserted text is not searched
    // again. %2 serves both the border and the pressed fill.
    button->setStyleSheet(
        QStringLiteral(
            "QAbstractButton { color: white; background: %1; border: 1px solid %2; border-radius: 6px; "
            "padding: 4px 10px; } QAbstractButton:pressed { background: %2; } "
            "QAbstractButton:disabled { color: rgba(255, 255, 255, 60%); background: %3; }")
            .arg(PanelStyle::css(fill), PanelStyle::css(fill.darker(120)),
                 PanelStyle::css(accent(*button, 0.4))));
    setSymbol(button, font, symbolName, Qt::white);
}

void makeStandard(QAbstractButton* button, const QFont& font, const QString& symbolName) {
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    setSymbol(button, font, symbolName, primary(*button, 0.85));
}

}  // namespace orvik::PetStudioStyle
