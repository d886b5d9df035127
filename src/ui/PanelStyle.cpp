/*
 * Turns the font scale, the theme and a widget's palette into fonts, colours, style sheets and
 * small ready-made widgets. setScaledFont() leaves the unscaled base on the widget, and
 * rescaleFonts() reads it back to apply a changed scale; fonts set in other ways are left alone.
 * Colours are resolved for one widget at the moment of the call and then written into palettes,
 * style sheets and pictures as fixed values, so a change of theme or appearance shows only once
 * the styling calls are made again.
 */
#include "ui/PanelStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/OrvikTheme.h"
#include "core/Setting.h"
#include "platform/SymbolIcons.h"

namespace orvik::PanelStyle {

double scaled(double basePoints) {
    return basePoints * Setting::fontScale();
}

// Sizes are whole pixels, at least 1, so a tiny scale still gives a valid font: base 13 at scale
// 1.25 is 16.25 and becomes 16.
QFont font(double basePoints, QFont::Weight weight, bool monospaced) {
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    f.setPixelSize(std::max(1, int(std::lround(scaled(basePoints)))));
    f.setWeight(weight);
    return f;
}

// Takes the size as it is, without the font scale, for callers whose size is already final.
QFont sized(double points, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(std::max(1, int(std::lround(points))));
    f.setWeight(weight);
    return f;
}

namespace {

// A font before scaling; the scale is applied only when applyBase() builds the real font.
struct BaseFont {
    double points;
    QFont::Weight weight = QFont::Normal;
    bool monospaced = false;
};

BaseFont baseOf(TextStyle style) {
    switch (style) {
        case TextStyle::body:
            return {13};
        case TextStyle::callout:
            return {12};
        case TextStyle::caption:
            return {10};
        case TextStyle::footer:
            return {11};
        case TextStyle::header:
            return {11, QFont::DemiBold};
    }
    // A style without a case above gets the body size.
    return {13};
}

// The base of a font set by setScaledFont(), kept on its widget: points, weight, monospaced.
constexpr char kBaseFontProperty[] = "orvikBaseFont";

void applyBase(QWidget& widget, const BaseFont& base) {
    widget.setFont(font(base.points, base.weight, base.monospaced));
}

}  // namespace

QFont font(TextStyle style) {
    const BaseFont base = baseOf(style);
    return font(base.points, base.weight);
}

void setScaledFont(QWidget& widget, double basePoints, QFont::Weight weight, bool monospaced) {
    // The base is stored unscaled so that repeated changes do not add up: base 10 at scale 1.2
    // shows as 12, and back at scale 1 it is 10 again.
    widget.setProperty(kBaseFontProperty, QVariantList{basePoints, int(weight), monospaced});
    applyBase(widget, {basePoints, weight, monospaced});
}

void setScaledFont(QWidget& widget, TextStyle style) {
    const BaseFont base = baseOf(style);
    setScaledFont(widget, base.points, base.weight, base.monospaced);
}

void rescaleFonts(QWidget& root) {
    // findChildren() goes through all levels below the root but leaves out the root itself, which
    // is why it is added by hand.
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        const QVariantList base = widget->property(kBaseFontProperty).toList();
        // A widget without the property yields an empty list and keeps its font.
        if (base.size() == 3) {
            applyBase(*widget, {base[0].toDouble(), QFont::Weight(base[1].toInt()), base[2].toBool()});
        }
    }
}

// Asks the window's palette, not the widget's own, so a label recoloured by setTextColor() still
// resolves colours for the look of its window.
Appearance appearance(const QWidget& widget) {
    return Color::appearanceOf(widget.window()->palette());
}

QColor resolve(const Color& color, const QWidget& widget, double opacity) {
    QColor c = color.resolve(appearance(widget));
    // Replaces the colour's alpha instead of multiplying it, unlike withOpacity() below: opacity
    // 0.5 gives alpha 0.5 whatever the colour had.
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

// Lays a translucent colour on one taken as opaque: white at alpha 0.25 over black gives 0.25 in
// each channel. The bottom's own alpha is ignored and the result is opaque.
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
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid; the colours below work the same way.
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

const Color& systemGreen() {
    static const Color c = Color::adaptive({0.204, 0.78, 0.349}, {0.188, 0.82, 0.345});
    return c;
}

const Color& systemPurple() {
    static const Color c = Color::adaptive({0.686, 0.322, 0.871}, {0.749, 0.353, 0.949});
    return c;
}

const Color& systemTeal() {
    static const Color c = Color::adaptive({0.188, 0.69, 0.78}, {0.251, 0.784, 0.878});
    return c;
}

const Color& systemBlue() {
    static const Color c = Color::adaptive({0.0, 0.478, 1.0}, {0.039, 0.518, 1.0});
    return c;
}

const Color& systemPink() {
    static const Color c = Color::adaptive({1.0, 0.176, 0.333}, {1.0, 0.216, 0.373});
    return c;
}

const Color& systemGray() {
    static const Color c = Color::adaptive({0.557, 0.557, 0.576}, {0.557, 0.557, 0.576});
    return c;
}

namespace {

QColor withOpacity(QColor c, double opacity) {
    // Multiplies, so a palette colour that is already translucent stays so: alpha 0.5 at opacity
    // 0.6 becomes 0.3.
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0) * c.alphaF()));
    return c;
}

}  // namespace

QColor accent(const QWidget& widget, double opacity) {
    return withOpacity(widget.palette().color(QPalette::Highlight), opacity);
}

QColor primary(const QWidget& widget, double opacity) {
    return withOpacity(widget.palette().color(QPalette::WindowText), opacity);
}

QColor secondary(const QWidget& widget, double opacity) {
    // The opacity counts within the 0.6: secondary at 0.5 is the window text at 0.3.
    return withOpacity(widget.palette().color(QPalette::WindowText), 0.6 * opacity);
}

QPalette themed(QPalette palette, Appearance appearance) {
    const QColor highlight = theme().resolve(appearance);
    // Text on the theme colour: white on the darker presets, the deep abyss ink on the bright ones.
    const double luminance =
        0.2126 * highlight.redF() + 0.7152 * highlight.greenF() + 0.0722 * highlight.blueF();
    // Pure green weighs 0.7152 and gets the dark ink, pure blue weighs 0.0722 and gets white. The
    // ink is resolved for the dark appearance in both looks, since it has to suit the highlight
    // and not the window.
    const QColor onHighlight = luminance > 0.6 ? Color::abyss().resolve(Appearance::dark) : QColor(Qt::white);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, onHighlight);
    }
    QColor dim = highlight;
    dim.setAlphaF(0.45f);
    // Only the highlight changes for disabled widgets; their highlighted text stays as the given
    // palette had it.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, dim);
    return palette;
}

QColor Tint::resolve(const QWidget& widget) const {
    // The qualified name is needed: inside the member, a plain resolve() would find the member
    // itself and not the free function.
    return PanelStyle::resolve(color, widget, opacity);
}

QString asWritten(const QString& text) {
    // Qt reads a single ampersand in a button's text as the mark of a shortcut letter; doubled, it
    // shows as written, so "R&D" goes in as "R&&D".
    return QString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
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
    // setColor() without a group sets the active, inactive and disabled colours alike, so a
    // disabled label keeps this colour too.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QLabel* plainLabel(QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    // By default a QLabel guesses whether its text is rich; fixed to plain, text that contains
    // tags shows them as characters.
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
    // No base is stored with this font, so rescaleFonts() passes the label by; a caller that wants
    // it to follow the scale uses setScaledFont() afterwards.
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

// Colours are resolved against `reference`, whose window decides the appearance, and fixed in the
// style sheet. The sheet names no font, which leaves the size to the base stored by
// setScaledFont().
void styleButton(QAbstractButton* button, const QWidget& reference, ButtonLook look, ButtonSize size,
                 const Color& tint) {
    const bool mini = size == ButtonSize::mini;
    const bool regular = size == ButtonSize::regular;
    if (regular) {
        setScaledFont(*button, TextStyle::body);
    } else {
        setScaledFont(*button, mini ? 10 : 11, look == ButtonLook::prominent ? QFont::Medium : QFont::Normal);
    }
    button->setCursor(Qt::PointingHandCursor);
    QString text, fill, border, pressed, dimText, dimFill;
    if (look == ButtonLook::prominent) {
        const QColor on = resolve(tint, reference);
        text = css(resolve(Color::abyss(), reference));
        fill = css(on);
        // darker(115) divides the colour's brightness by 1.15, so 230 becomes 200 for the border;
        // pressed, at 125, it becomes 184.
        border = css(on.darker(115));
        pressed = css(on.darker(125));
        dimText = css(resolve(Color::abyss(), reference, 0.6));
        dimFill = css(resolve(tint, reference, 0.35));
    } else {
        // A destructive button differs from a standard one only in its ink. Fill and border are
        // thin layers of foam, so the surface behind shows through.
        const Color& ink = look == ButtonLook::destructive ? systemRed() : Color::foam();
        text = css(resolve(ink, reference, 0.9));
        fill = css(resolve(Color::foam(), reference, 0.08));
        border = css(resolve(Color::foam(), reference, 0.22));
        pressed = css(resolve(Color::foam(), reference, 0.18));
        // Dimmed, yet still readable on the dark look's card.
        dimText = css(resolve(ink, reference, 0.45));
        dimFill = css(resolve(Color::foam(), reference, 0.05));
    }
    const QString padding = mini      ? QStringLiteral("1px 6px")
                            : regular ? QStringLiteral("4px 14px")
                                      : QStringLiteral("3px 10px");
    // The eighth value serves both fill and border of the disabled state: the border keeps its one
    // pixel, so the button does not change size when it is disabled.
    button->setStyleSheet(
        QStringLiteral(
            "QAbstractButton { color: %1; background: %2; border: 1px solid %3; border-radius: %4px; "
            "padding: %5; } QAbstractButton:pressed { background: %6; } "
            "QAbstractButton:disabled { color: %7; background: %8; border-color: %8; }")
            .arg(text, fill, border,
                 QString::number(mini      ? 4
                                 : regular ? 6
                                           : 5),
                 padding, pressed, dimText, dimFill));
}

namespace {

void setButtonSymbol(QAbstractButton* button, const QFont& font, const QString& symbolName,
                     const QColor& color) {
    // Without a name the button keeps the icon it has.
    if (symbolName.isEmpty()) {
        return;
    }
    const QPixmap picture = symbol(symbolName, color, font, *button);
    button->setIcon(QIcon(picture));
    // The size is in logical pixels: a picture 32 pixels wide at ratio 2 is set as 16.
    button->setIconSize(picture.deviceIndependentSize().toSize());
}

}  // namespace

void makeProminent(QAbstractButton* button, const QFont& font, const QString& symbolName) {
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    // Taken from the button's own palette, so that palette has to be themed before this call for
    // the theme colour to show.
    const QColor fill = accent(*button);
    // Disabled, it drops the accent altogether: a dimmed accent with a light label still reads as a button
    // to press on the dark look.
    const QColor dimText = primary(*button, 0.35);
    const QColor dimFill = primary(*button, 0.08);
    button->setStyleSheet(
        QStringLiteral(
            "QAbstractButton { color: white; background: %1; border: 1px solid %2; border-radius: 6px; "
            "padding: 4px 10px; } QAbstractButton:pressed { background: %2; } "
            "QAbstractButton:disabled { color: %3; background: %4; border-color: %4; }")
            .arg(css(fill), css(fill.darker(120)), css(dimText), css(dimFill)));
    setButtonSymbol(button, font, symbolName, Qt::white);
    if (!symbolName.isEmpty()) {
        // icon() returns a copy, so the changed icon has to be set again. Without a picture of its
        // own for the disabled state, Qt would derive one from the white symbol; this one matches
        // the dimmed text.
        QIcon icon = button->icon();
        icon.addPixmap(symbol(symbolName, dimText, font, *button), QIcon::Disabled);
        button->setIcon(icon);
    }
}

// Sets no style sheet and clears none: a button that went through makeProminent() or styleButton()
// before keeps that sheet.
void makeStandard(QAbstractButton* button, const QFont& font, const QString& symbolName) {
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    setButtonSymbol(button, font, symbolName, primary(*button, 0.85));
}

QPixmap symbol(const QString& name, const QColor& color, const QFont& font, const QWidget& widget) {
    // A font of 20 pixels gives a symbol of 23. A font sized in points reports a pixel size of -1
    // and ends at the minimum of 8, so pass one sized in pixels, as font() and sized() make them.
    const double size = std::max(8.0, font.pixelSize() * 1.15);
    return SymbolIcons::pixmap(name, color, size, widget.devicePixelRatioF());
}

QLabel* symbolLabel(const QString& name, const QColor& color, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // The parent must not be null here: its pixel ratio decides how finely the picture is drawn.
    label->setPixmap(symbol(name, color, font, *parent));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* label = plainLabel(parent, text, font, color);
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
    // The name goes to the text label, not to the box, so a search by name finds the widget whose
    // text can be changed.
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // The stretch gives the text all the width beside the fixed symbol, and within that width it
    // wraps.
    row->addWidget(label, 1);
    return box;
}

QProgressBar* activityIndicator(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // An empty range puts a QProgressBar in its busy state, which shows activity without a value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(28, 6);
    return bar;
}

void styleScrollBar(QScrollBar* bar, const QWidget& reference) {
    const QString handle = css(resolve(Color::foam(), reference, 0.22));
    const QString pressed = css(resolve(Color::foam(), reference, 0.4));
    // Only vertical bars are matched. The bar's 8 pixels less a margin of 1 on each side leave a
    // handle 6 wide, which a radius of 3 rounds fully at the ends. Arrow buttons get no height,
    // and the track above and below the handle stays bare.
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
    // An invalid colour or a width of zero means no outline.
    if (stroke.isValid() && strokeWidth > 0) {
        // A pen draws half its width to each side of its path. Moved in by that half, the outline
        // stays inside the card: width 2 on radius 10 runs 1 pixel in with radius 9, and its outer
        // edge meets the fill's.
        const double inset = strokeWidth / 2;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(stroke, strokeWidth));
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }
    painter.restore();
}

}  // namespace orvik::PanelStyle
