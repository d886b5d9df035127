#pragma once

#include <QColor>

#include "platform/Appearance.h"

class QPalette;
class QWidget;

namespace orvik {

// sRGB components 0...1.
struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const Rgb&) const = default;
    QColor toQColor() const { return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f); }
};

// A colour with one form for the light and one for the dark appearance, decided each time it is resolved for
// drawing, so views follow an appearance change without rebuilding their colours.
class Color {
public:
    static Color adaptive(Rgb light, Rgb dark) { return Color(light, dark); }

    // The theme's named colours, created once and shared.
    static const Color& abyss();      // backgrounds: the chat bubble, the pet's picture
    static const Color& foam();       // text; at reduced opacity secondary text and bar tracks
    static const Color& orvikBody();  // mood accent
    static const Color& krill();      // warnings: low quota, low needs
    static const Color& coral();      // alerts: the chat-state line, a confirmation the user owes

    Rgb light() const { return light_; }
    Rgb dark() const { return dark_; }

    QColor resolve(Appearance appearance) const {
        return (appearance == Appearance::dark ? dark_ : light_).toQColor();
    }
    // Against the appearance a palette stands for: dark when its window text is lighter than its window.
    QColor resolve(const QPalette& palette) const;
    // Against the palette the widget draws with.
    QColor resolve(const QWidget& widget) const;

    static Appearance appearanceOf(const QPalette& palette);

    bool operator==(const Color&) const = default;

private:
    Color(Rgb light, Rgb dark) : light_(light), dark_(dark) {}

    Rgb light_;
    Rgb dark_;
};

}  // namespace orvik
