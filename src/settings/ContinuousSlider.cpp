/*
 * Maps whole slider steps onto a range of real numbers and back. A user's change arrives as a
 * step, goes through valueAt() and leaves as moved; a value set from code goes through stepFor()
 * with the signals blocked. A tint, once set, is resolved again on each recolour().
 */
#include "settings/ContinuousSlider.h"

#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

namespace orvik {

ContinuousSlider::ContinuousSlider(double min, double max, QWidget* parent)
    : FollowsPalette<QSlider>(Qt::Horizontal, parent), min_(min), max_(max) {
    setRange(0, kSteps);
    setSingleStep(10);
    setPageStep(100);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QSlider::valueChanged, this, [this](int step) {
        emit moved(valueAt(step));
        // During a drag, sliderReleased reports the end instead.
        if (!isSliderDown()) {
            emit released();
        }
    });
    connect(this, &QSlider::sliderReleased, this, &ContinuousSlider::released);
}

double ContinuousSlider::realValue() const {
    return valueAt(value());
}

void ContinuousSlider::setRealValue(double value) {
    const QSignalBlocker quiet(this);
    setValue(stepFor(value));
}

double ContinuousSlider::valueAt(int step) const {
    if (step <= 0) {
        return min_;
    }
    if (step >= kSteps) {
        return max_;
    }
    // From 0.5 to 2, step 100 gives 0.5 + 1.5 * 100 / 1000 = 0.65.
    const double value = min_ + (max_ - min_) * step / kSteps;
    return std::round(value * 1e6) / 1e6;
}

int ContinuousSlider::stepFor(double value) const {
    // Either case would leave lround() without a usable number: NaN passes through the clamp, and
    // an empty range divides by zero.
    if (std::isnan(value) || max_ <= min_) {
        return 0;
    }
    return int(std::lround(std::clamp((value - min_) / (max_ - min_), 0.0, 1.0) * kSteps));
}

void ContinuousSlider::setTint(Ink tint) {
    tint_ = tint;
    recolour();
}

void ContinuousSlider::applyColours() {
    if (!tint_) {
        return;
    }
    // Only the highlight is set, so the other roles are still inherited.
    QPalette own;
    own.setColor(QPalette::Highlight, tint_->resolve(*this));
    setPalette(own);
}

}  // namespace orvik
