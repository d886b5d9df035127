/*
 * Turns a text style into a scaled font, with metrics() giving the base size and weight, and
 * recolours buttons for destructive actions.
 */
#include "settings/SettingsStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <cmath>

#include "core/Setting.h"

namespace orvik::SettingsStyle {

namespace {

struct Metrics {
    double points;
    QFont::Weight weight;
};

Metrics metrics(TextStyle style) {
    switch (style) {
        case TextStyle::body:
            return {13, QFont::Normal};
        case TextStyle::callout:
            return {12, QFont::Normal};
        case TextStyle::caption:
            return {10, QFont::Normal};
        case TextStyle::footer:
            return {11, QFont::Normal};
        case TextStyle::header:
            return {11, QFont::DemiBold};
    }
    return {13, QFont::Normal};
}

}  // namespace

QFont font(TextStyle style) {
    const Metrics m = metrics(style);
    QFont f = QApplication::font();
    // A caption at a factor of 1.25 gives 12.5, which rounds to 13. The lower bound of 1 is there
    // because Qt accepts only pixel sizes above zero.
    f.setPixelSize(std::max(1, int(std::lround(m.points * Setting::fontScale()))));
    f.setWeight(m.weight);
    return f;
}

void markDestructive(QAbstractButton* button) {
    QPalette palette = button->palette();
    // The Disabled group is left alone, so a disabled button still looks disabled.
    palette.setColor(QPalette::Active, QPalette::ButtonText, QColor(0xff, 0x3b, 0x30));
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, QColor(0xff, 0x3b, 0x30));
    button->setPalette(palette);
}

}  // namespace orvik::SettingsStyle
