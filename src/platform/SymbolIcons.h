#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

// The symbol names the views ask for ("gearshape", "pawprint", ...) and the small SVG of our own that draws
// each, under the resources' icons/ folder. The pictures are drawn in one colour, so a view tints them.
namespace SymbolIcons {

// Every symbol name that has a picture.
QStringList names();
// The resource path of the symbol's picture; none for a name without one.
std::optional<QString> resourcePath(const QString& symbol);
// The symbol in `color`, a square of `size` device-independent pixels drawn for `devicePixelRatio`; a null
// pixmap for an unknown symbol or a picture that does not load.
QPixmap pixmap(const QString& symbol, const QColor& color, double size, double devicePixelRatio = 1.0);

}  // namespace SymbolIcons
}  // namespace orvik
