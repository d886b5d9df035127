#pragma once

#include <QRectF>
#include <QString>
#include <QTransform>

namespace orvik {

// The gentle bob and breath of the persona pictures: with w = sin(speed × t), the content is moved down by
// amp × w and then stretched vertically by 1 + 0.025 × w about the middle of its frame's bottom edge.
struct IdleMotion {
    double speed = 1.2;  // radians per second
    double amp = 4;      // points of vertical travel

    double wave(double t) const;
    // The content's transform at time t (seconds) for content laid out in `frame`.
    QTransform transform(double t, const QRectF& frame) const;

    // The persona pictures' motion for a mood word: faster when hyped, slower when sleepy.
    static IdleMotion forMood(const QString& mood);
};

}  // namespace orvik
