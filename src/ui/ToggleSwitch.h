#pragma once

#include <QAbstractButton>

#include "core/Color.h"

namespace orvik {

// An on/off switch (a checkable button drawn as a pill with a knob), tinted with a colour when on.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    void setTint(const Color& tint);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Color tint_;
};

}  // namespace orvik
