#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include "core/Color.h"
#include "platform/Appearance.h"

class QAbstractButton;
class QLabel;
class QPainter;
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

// What the panel's views share in drawing: the scaled system font, the named colours resolved for the
// appearance in force, the toolkit colours and the rounded cards.
namespace PanelStyle {

// A base size in points times the font scale in force.
double scaled(double basePoints);
// The application font at `basePoints` times the font scale, in device-independent pixels.
QFont font(double basePoints, QFont::Weight weight = QFont::Normal, bool monospaced = false);

// The appearance the widget's window is drawn in.
Appearance appearance(const QWidget& widget);
// A colour as the widget's window shows it, at `opacity`.
QColor resolve(const Color& color, const QWidget& widget, double opacity = 1.0);
// `top` laid over the opaque `bottom`: the opaque colour the two make together.
QColor over(const QColor& top, const QColor& bottom);
// The current theme preset's colour.
Color theme();
// The toolkit's standard orange, red and yellow.
const Color& systemOrange();
const Color& systemRed();
const Color& systemYellow();

// A named colour at an opacity, resolved only when drawn: what the cards' colour tables give.
struct Tint {
    Color color;
    double opacity = 1.0;
    bool operator==(const Tint&) const = default;
    QColor resolve(const QWidget& widget) const;
};

// A colour as a style-sheet value: "rgba(r, g, b, a%)".
QString css(const QColor& color);
// Sets the text colour of a label.
void setTextColor(QLabel* label, const QColor& color);
// A label that shows text as it is: never rich text, since most of what the panel shows comes from outside.
QLabel* plainLabel(QWidget* parent, const QString& objectName = QString());
// A plain label built once with its text, font and colour: for rows a view rebuilds rather than re-styles.
QLabel* plainLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& color,
                   const QString& objectName = QString());

// The cards' push buttons: bordered (ink on a faint fill with a hairline) or prominent (filled with a tint),
// at the toolkit's small or mini control size. Fonts are set on the button, colours in its style sheet.
enum class ButtonLook { bordered, prominent };
enum class ButtonSize { small, mini };
void styleButton(QAbstractButton* button, const QWidget& reference, ButtonLook look, ButtonSize size,
                 const Color& tint = theme());

// A slim scroll bar for the panel's dark and light cards: a faint rounded handle, no arrows, no groove.
void styleScrollBar(QScrollBar* bar, const QWidget& reference);

// A rounded rectangle filled with `fill` and, when `stroke` is valid, outlined with it.
void paintCard(QPainter& painter, const QRectF& rect, const QColor& fill, double radius = 8,
               const QColor& stroke = QColor(), double strokeWidth = 1);

}  // namespace PanelStyle
}  // namespace orvik
