#pragma once

#include <QAbstractButton>

#include "core/OrvikTheme.h"

namespace orvik {

// One theme preset to click on: a circle in the preset's colour for the appearance in force, with a strong
// ring when it is the chosen preset and a faint one otherwise; its name as the tooltip.
class ThemeChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kDiameter = 18;

    explicit ThemeChip(OrvikTheme::Preset preset, QWidget* parent = nullptr);

    const OrvikTheme::Preset& preset() const { return preset_; }
    bool isChosen() const { return chosen_; }
    void setChosen(bool chosen);
    // The width of the strong ring and of the faint one now: (2, 0) when chosen, (0, 1) otherwise.
    std::pair<double, double> ringWidths() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OrvikTheme::Preset preset_;
    bool chosen_ = false;
};

}  // namespace orvik
