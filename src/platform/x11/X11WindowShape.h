#pragma once

#include "platform/WindowShape.h"

namespace orvik {

// WindowShape on an X server: translucency needs a 32-bit (ARGB) window and an owner of the screen's
// _NET_WM_CM_S<n> selection (the compositing manager); the shapes go through the X Shape extension. Off X11,
// or without the extension, nothing is shaped.
class X11WindowShape final : public WindowShape {
public:
    bool blendsTranslucency(QWindow& window) override;
    bool setShape(QWindow& window, const std::optional<QRegion>& visible, const QRegion& input) override;
};

}  // namespace orvik
