#pragma once

#include "platform/WorkspacePlacement.h"

namespace orvik {

// The EWMH hints of an X11 session: the desktop number 0xFFFFFFFF and the sticky state, set on the window
// before it is first mapped, when window managers read them. Off X11 (offscreen, Wayland) it asks nothing.
class X11WorkspacePlacement final : public WorkspacePlacement {
public:
    bool showOnAll(QWindow& window) override;
};

}  // namespace orvik
