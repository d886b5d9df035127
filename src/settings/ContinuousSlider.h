#pragma once

#include <QSlider>
#include <optional>

#include "settings/FollowsPalette.h"
#include "settings/InkLabel.h"

namespace orvik {

// A horizontal slider over a closed range of real numbers, in 1000 steps. Setting the value from code moves
// the knob (kept within the range) and signals nothing; the user's changes signal `moved` with the new value
// and `released` when the change is done: at the end of a drag, or at once for a key press, a wheel turn or a
// click beside the knob.
class ContinuousSlider : public FollowsPalette<QSlider> {
    Q_OBJECT
public:
    static constexpr int kSteps = 1000;

    ContinuousSlider(double min, double max, QWidget* parent = nullptr);

    double minimumValue() const { return min_; }
    double maximumValue() const { return max_; }
    // The value of the knob's position.
    double realValue() const;
    void setRealValue(double value);

    // The value of a step, rounded to millionths so that a step shows as the decimal it stands for (0.65,
    // not 0.6499999999999999); both ends exactly.
    double valueAt(int step) const;
    // The step nearest to a value, kept within 0...kSteps.
    int stepFor(double value) const;

    // Fills the track up to the knob with the ink, in the appearance in force.
    void setTint(Ink tint);

protected:
    void applyColours() override;

signals:
    void moved(double value);
    void released();

private:
    double min_;
    double max_;
    std::optional<Ink> tint_;
};

}  // namespace orvik
