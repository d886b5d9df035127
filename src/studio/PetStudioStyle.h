#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

#include "core/Color.h"

class QAbstractButton;
class QLabel;
class QProgressBar;
class QWidget;

namespace orvik {

// What the studio's views share in drawing: the system font at fixed sizes (the studio does not follow the
// font scale), the toolkit's standard colours resolved for the window's appearance, and tinted symbols.
namespace PetStudioStyle {

// The application font at `points`, in device-independent pixels.
QFont sized(double points, QFont::Weight weight = QFont::Normal);

// The toolkit's standard colours, light and dark.
const Color& green();
const Color& orange();
const Color& red();
const Color& purple();
const Color& teal();
const Color& blue();
const Color& pink();
const Color& gray();

// A standard colour as the widget's window shows it, at `opacity`.
QColor resolve(const Color& color, const QWidget& widget, double opacity = 1.0);
// The window's accent (its highlight), its text colour and the secondary text colour, at `opacity`.
QColor accent(const QWidget& widget, double opacity = 1.0);
QColor primary(const QWidget& widget, double opacity = 1.0);
QColor secondary(const QWidget& widget, double opacity = 1.0);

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
// A push button filled with the accent colour, white text, at `font`, with the symbol in front when given.
void makeProminent(QAbstractButton* button, const QFont& font, const QString& symbolName = QString());
// A standard push button at `font`, with the symbol in front when given.
void makeStandard(QAbstractButton* button, const QFont& font, const QString& symbolName = QString());

}  // namespace PetStudioStyle
}  // namespace orvik
