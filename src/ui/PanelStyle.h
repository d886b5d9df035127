#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include "core/Color.h"
#include "platform/Appearance.h"

class QAbstractButton;
class QLabel;
class QPainter;
class QProgressBar;
class QScrollBar;
class QWidget;

namespace orvik {

// A view that builds fonts and colours from the settings: the panel asks it to do so again when the font
// scale, the theme or the appearance changes, and it keeps everything else it shows. The panel asks every
// such view among its descendants, so each re-styles only what it draws itself.
class Restylable {
public:
    virtual ~Restylable() = default;
    virtual void restyle() = 0;
};

// What the program's three windows (the panel, the pet studio and the settings window) share in drawing: the
// system font at the type scale, the named colours resolved for the appearance in force, the toolkit colours,
// the theme colour for what is chosen or on, the buttons, the symbols and the rounded cards.
namespace PanelStyle {

// A base size in points times the font scale in force.
double scaled(double basePoints);
// The application font at `basePoints` times the font scale, in device-independent pixels.
QFont font(double basePoints, QFont::Weight weight = QFont::Normal, bool monospaced = false);
// The application font at `points`, not following the font scale: the studio's fixed sizes.
QFont sized(double points, QFont::Weight weight = QFont::Normal);

// The settings pages' type scale; each is font() at its size.
enum class TextStyle {
    body,     // 13 pt: row titles and values
    callout,  // 12 pt: explanations beside a row
    caption,  // 10 pt: hints under a row, notes, file paths
    footer,   // 11 pt: the small text under a form section
    header,   // 11 pt semibold: the title above a form section
};
QFont font(TextStyle style);
// Sets `widget`'s font to font(...) and keeps the base size with it, so rescaleFonts() can size it again when
// the font scale changes while its window is open.
void setScaledFont(QWidget& widget, double basePoints, QFont::Weight weight = QFont::Normal,
                   bool monospaced = false);
void setScaledFont(QWidget& widget, TextStyle style);
// Sizes every widget in `root` (itself included) that setScaledFont() gave a font for the font scale in
// force.
void rescaleFonts(QWidget& root);

// The appearance the widget's window is drawn in.
Appearance appearance(const QWidget& widget);
// A colour as the widget's window shows it, at `opacity`.
QColor resolve(const Color& color, const QWidget& widget, double opacity = 1.0);
// `top` laid over the opaque `bottom`: the opaque colour the two make together.
QColor over(const QColor& top, const QColor& bottom);
// The current theme preset's colour.
Color theme();
// The toolkit's standard colours, light and dark.
const Color& systemOrange();
const Color& systemRed();
const Color& systemYellow();
const Color& systemGreen();
const Color& systemPurple();
const Color& systemTeal();
const Color& systemBlue();
const Color& systemPink();
const Color& systemGray();

// The window's accent (its highlight, which the windows set to the theme colour), its text colour and the
// secondary text colour, at `opacity`.
QColor accent(const QWidget& widget, double opacity = 1.0);
QColor primary(const QWidget& widget, double opacity = 1.0);
QColor secondary(const QWidget& widget, double opacity = 1.0);
// `palette` with the theme colour as its highlight in every colour group, for `appearance`: selections,
// sliders and progress bars then show the colour the user chose instead of the toolkit's blue.
QPalette themed(QPalette palette, Appearance appearance);

// A named colour at an opacity, resolved only when drawn: what the cards' colour tables give.
struct Tint {
    Color color;
    double opacity = 1.0;
    bool operator==(const Tint&) const = default;
    QColor resolve(const QWidget& widget) const;
};

// A button text that shows as written: an "&" in it marks no mnemonic (the toolkit would underline the next
// character and bind a shortcut to it).
QString asWritten(const QString& text);

// A colour as a style-sheet value: "rgba(r, g, b, a%)".
QString css(const QColor& color);
// Sets the text colour of a label.
void setTextColor(QLabel* label, const QColor& color);
// A label that shows text as it is: never rich text, since most of what the panel shows comes from outside.
QLabel* plainLabel(QWidget* parent, const QString& objectName = QString());
// A plain label built once with its text, font and colour: for rows a view rebuilds rather than re-styles.
QLabel* plainLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& color,
                   const QString& objectName = QString());

// The cards' push buttons: bordered (ink on a faint fill with a hairline), destructive (bordered, red ink)
// or prominent (filled with a tint), at the toolkit's small or mini control size, or the settings pages'
// regular size. Fonts are set on the button, colours in its style sheet; a disabled button stays readable.
enum class ButtonLook { bordered, destructive, prominent };
enum class ButtonSize { regular, small, mini };
void styleButton(QAbstractButton* button, const QWidget& reference, ButtonLook look, ButtonSize size,
                 const Color& tint = theme());
// A push button filled with the accent colour, white text, at `font`, with the symbol in front when given.
void makeProminent(QAbstractButton* button, const QFont& font, const QString& symbolName = QString());
// A standard push button at `font`, with the symbol in front when given.
void makeStandard(QAbstractButton* button, const QFont& font, const QString& symbolName = QString());

// The symbol drawn in `color` at the height of `font`'s text, for the widget's screen.
QPixmap symbol(const QString& name, const QColor& color, const QFont& font, const QWidget& widget);
// A label holding only the symbol.
QLabel* symbolLabel(const QString& name, const QColor& color, const QFont& font, QWidget* parent);
// A plain-text label in `font` and `color`; outside text never turns into rich text.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// A symbol followed by a plain-text label, 4 pixels apart, both in `color`; the label is named `objectName`.
QWidget* symbolText(const QString& symbolName, const QString& text, const QFont& font, const QColor& color,
                    QWidget* parent, const QString& objectName = QString());
// The toolkit's small activity indicator that runs without an end.
QProgressBar* activityIndicator(QWidget* parent);

// A slim scroll bar for the panel's dark and light cards: a faint rounded handle, no arrows, no groove.
void styleScrollBar(QScrollBar* bar, const QWidget& reference);

// A rounded rectangle filled with `fill` and, when `stroke` is valid, outlined with it.
void paintCard(QPainter& painter, const QRectF& rect, const QColor& fill, double radius = 8,
               const QColor& stroke = QColor(), double strokeWidth = 1);

}  // namespace PanelStyle
}  // namespace orvik
