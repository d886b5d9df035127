#include "platform/WindowShape.h"

namespace orvik {

namespace {

WindowShape* sharedShape = nullptr;

// No window system to ask: windows keep their rectangles, and translucency is taken as working.
class NoShape final : public WindowShape {
public:
    bool blendsTranslucency(QWindow&) override { return true; }
    bool setShape(QWindow&, const std::optional<QRegion>&, const QRegion&) override { return false; }
};

}  // namespace

bool WindowShape::drawPicture(QWindow&, const QImage&, QPoint, int, int) {
    return false;
}

void WindowShape::watchCompositing(QObject*, std::function<void()>) {}

WindowShape& WindowShape::shared() {
    if (sharedShape) {
        return *sharedShape;
    }
    static NoShape none;
    return none;
}

void WindowShape::setShared(WindowShape* shape) {
    sharedShape = shape;
}

}  // namespace orvik
