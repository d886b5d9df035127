#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <array>

#include "platform/Appearance.h"

class QPainter;

namespace orvik {

// The default pet drawn as a vector creature: a glow in the mood's colour behind a bobbing, breathing body
// with a wagging tail fin, a blinking eye and, when cheerful, a spout of three drops. Every frame is a pure
// function of the clock and the mood, so two pictures shown at once move in step.
class OrvikView {
public:
    static constexpr QSizeF kDesignSize{130, 120};

    struct Drop {
        double height = 0;   // 8 + 10 k
        double opacity = 0;  // 0.45 + 0.55 k
        double lift = 0;     // 7 k points up
    };
    struct Frame {
        double speed = 0;       // radians per second
        double amplitude = 0;   // points of bob
        double restOffset = 0;  // points below the centre the creature rests at
        double bob = 0;
        double breathe = 0;
        double tailWag = 0;  // degrees, clockwise on screen
        bool blink = false;
        bool spout = false;
        std::array<Drop, 3> drops{};
    };

    // The frame at t seconds since 1 January 2001 UTC.
    static Frame frameAt(const QString& mood, double t);

    // Draws the frame into the design rectangle (0, 0, 130, 120) of the painter's coordinates.
    static void paint(QPainter& painter, const QString& mood, double t, Appearance appearance);

    // The glow behind a pet picture: a disc of `diameter` at 0.3 of `accent`, blurred by glow(), centred in
    // the design rectangle of the painter's coordinates and drawn at the painter's scale.
    static void paintGlow(QPainter& painter, const QColor& accent, double diameter);

    // A soft disc of `color`: a circle of `diameter` blurred by 20 points, as an image of `diameter` + 80
    // points drawn at `scale`. Main thread only (the last few are cached).
    static QImage glow(const QColor& color, double diameter, double scale);
};

}  // namespace orvik
