/*
 * Turns an Ink into a concrete colour and keeps a label drawn in it. The label stores the ink, not
 * the resolved colour, so setInk() and palette changes can both resolve it afresh through
 * applyColours().
 */
#include "settings/InkLabel.h"

#include "ui/PanelStyle.h"

namespace orvik {

Color Ink::color() const {
    switch (source) {
        case Source::foam:
            return Color::foam();
        case Source::krill:
            return Color::krill();
        case Source::theme:
            return PanelStyle::theme();
        case Source::red:
            return PanelStyle::systemRed();
    }
    return Color::foam();
}

QColor Ink::resolve(const QWidget& widget) const {
    return PanelStyle::resolve(color(), widget, opacity);
}

InkLabel::InkLabel(const QString& text, double points, Ink ink, QWidget* parent)
    : FollowsPalette<QLabel>(parent), ink_(ink) {
    // Keeps text that looks like markup from being read as rich text.
    setTextFormat(Qt::PlainText);
    setText(text);
    PanelStyle::setScaledFont(*this, points);
    recolour();
}

void InkLabel::setInk(Ink ink) {
    ink_ = ink;
    // A new ink changes no palette by itself, so the colour is applied here.
    recolour();
}

void InkLabel::setWrapping() {
    setWordWrap(true);
}

QColor InkLabel::textColor() const {
    return palette().color(QPalette::WindowText);
}

void InkLabel::applyColours() {
    PanelStyle::setTextColor(this, ink_.resolve(*this));
}

}  // namespace orvik
