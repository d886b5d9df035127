#include "settings/InkLabel.h"

#include <QEvent>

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

InkLabel::InkLabel(const QString& text, double points, Ink ink, QWidget* parent) : QLabel(parent), ink_(ink) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(PanelStyle::font(points));
    applyInk();
}

void InkLabel::setInk(Ink ink) {
    ink_ = ink;
    applyInk();
}

void InkLabel::setWrapping() {
    setWordWrap(true);
}

QColor InkLabel::textColor() const {
    return palette().color(QPalette::WindowText);
}

void InkLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        applyInk();
    }
}

void InkLabel::applyInk() {
    if (applying_) {
        return;
    }
    applying_ = true;
    PanelStyle::setTextColor(this, ink_.resolve(*this));
    applying_ = false;
}

}  // namespace orvik
