/*
 * Works out an idle movement from a sine wave; shift and stretch come from the same wave value, so
 * they peak together.
 */
#include "panel/IdleMotion.h"

#include <cmath>

namespace orvik {

double IdleMotion::wave(double t) const {
    return std::sin(speed * t);
}

QTransform IdleMotion::transform(double t, const QRectF& frame) const {
    const double w = wave(t);
    const double offset = amp * w;
    const double stretch = 1 + 0.025 * w;
    // y' = bottom + stretch × (y + offset − bottom); x stays.
    const double bottom = frame.bottom();
    // With amp 4, w 1 and bottom 100, y 100 goes to 104.1 and y 0 to 1.6.
    return QTransform(1, 0, 0, stretch, 0, stretch * (offset - bottom) + bottom);
}

IdleMotion IdleMotion::forMood(const QString& mood) {
    if (mood == QLatin1String("hype")) {
        return {2.3, 4};
    }
    if (mood == QLatin1String("sleepy") || mood == QLatin1String("dreamy")) {
        return {0.7, 4};
    }
    return {1.2, 4};
}

}  // namespace orvik
