/*
 * Keeps the installed placement as a plain pointer, which is never deleted here, so it must
 * outlive its use. Without one, requests go to an object that refuses them.
 */
#include "platform/WorkspacePlacement.h"

namespace orvik {

namespace {

WorkspacePlacement* sharedPlacement = nullptr;

// No window manager to ask.
class NoPlacement final : public WorkspacePlacement {
public:
    bool showOnAll(QWindow&) override { return false; }
};

}  // namespace

WorkspacePlacement& WorkspacePlacement::shared() {
    if (sharedPlacement) {
        return *sharedPlacement;
    }
    static NoPlacement none;
    return none;
}

void WorkspacePlacement::setShared(WorkspacePlacement* placement) {
    sharedPlacement = placement;
}

}  // namespace orvik
