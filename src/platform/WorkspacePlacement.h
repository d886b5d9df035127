#pragma once

class QWindow;

namespace orvik {

// Which workspaces (virtual desktops) a window appears on, as the session's window manager is asked. The
// application installs the X11 one (platform/x11), tests a fake; without either, a window stays where the
// session puts it.
class WorkspacePlacement {
public:
    virtual ~WorkspacePlacement() = default;

    // Asks for a top-level window that is not shown yet to appear on every workspace. True when the request
    // went to the window manager.
    virtual bool showOnAll(QWindow& window) = 0;

    static WorkspacePlacement& shared();
    static void setShared(WorkspacePlacement* placement);  // nullptr: none again
};

}  // namespace orvik
