/*
 * A push button that draws its icon in the same colour as its text. The setters store a symbol or
 * tint and ask for a recolouring; applyColours() then rebuilds the palette first and the icon from
 * it.
 */
#include "settings/SymbolButton.h"

#include "platform/SymbolIcons.h"
#include "ui/PanelStyle.h"

namespace orvik {

namespace {

constexpr double kPoints = 12;

}  // namespace

SymbolButton::SymbolButton(const QString& text, const QString& symbol, QWidget* parent)
    : FollowsPalette<QPushButton>(text, parent), symbol_(symbol) {
    PanelStyle::setScaledFont(*this, kPoints);
    setAttribute(Qt::WA_MacSmallSize);
    // Inside a dialog, Enter could otherwise press this button.
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    recolour();
}

void SymbolButton::setWide(bool wide) {
    setSizePolicy(wide ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolButton::setTint(std::optional<Ink> tint) {
    tint_ = tint;
    recolour();
}

void SymbolButton::setDestructive() {
    setTint(Ink::red());
}

void SymbolButton::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    recolour();
}

void SymbolButton::applyColours() {
    QPalette own;  // with nothing of its own set: everything inherited
    if (tint_) {
        const QColor ink = tint_->resolve(*this);
        // Disabled is not set, so a tinted button loses its tint while disabled.
        own.setColor(QPalette::Active, QPalette::ButtonText, ink);
        own.setColor(QPalette::Inactive, QPalette::ButtonText, ink);
    }
    // Must come before the colour is read back, because palette() then combines the tint with what
    // is inherited.
    setPalette(own);
    const QColor symbolColor =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    const double size = PanelStyle::scaled(kPoints + 2);
    // The colour is painted into the pixmap, so each change of colour needs a new icon.
    setIcon(QIcon(SymbolIcons::pixmap(symbol_, symbolColor, size, devicePixelRatioF())));
    setIconSize(QSize(int(size), int(size)));
}

}  // namespace orvik
