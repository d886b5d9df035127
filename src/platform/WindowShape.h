#pragma once

#include <QImage>
#include <QRegion>
#include <functional>
#include <optional>

class QObject;
class QWindow;

namespace orvik {

// The shape of a see-through top-level window, as the window system is asked. Where a compositing manager
// blends a window's transparent pixels with what lies behind, the window only needs an input shape; where
// none does, the transparent pixels would show black, so the window is cut to what it draws. The application
// installs the X11 one (platform/x11), tests a fake; without either, windows stay rectangles.
class WindowShape {
public:
    virtual ~WindowShape() = default;

    // True when the window's transparent pixels show what is behind it (an ARGB visual and a running
    // compositing manager). The window must exist (created or shown).
    virtual bool blendsTranslucency(QWindow& window) = 0;
    // Cuts the window to `visible` (none: the whole window shows again) and lets it take pointer input only
    // within `input`; both in the window's device pixels, so that on a dense screen an outline steps by one
    // of them. True when the request went to the window system.
    virtual bool setShape(QWindow& window, const std::optional<QRegion>& visible, const QRegion& input) = 0;
    // Puts the rows [`firstRow`, `firstRow` + `rows`) of `picture` (premultiplied ARGB, device pixels) into
    // the window with its top left at `at` (the window's device pixels), after the shapes asked for before:
    // for a window that shows a new picture many times a second, without a pass through the toolkit's buffer
    // and its round trip. The toolkit's buffer keeps what it had. False where the window system cannot; the
    // caller paints as usual then.
    virtual bool drawPicture(QWindow& window, const QImage& picture, QPoint at, int firstRow, int rows);
    // Shapes and pictures asked for from beginBatch() on go to the window system together at endBatch(): one
    // write instead of one per request.
    virtual void beginBatch() {}
    virtual void endBatch() {}
    // Calls `changed` on the main thread, for as long as `context` lives, each time a compositing manager
    // starts or stops: blendsTranslucency() may then answer otherwise. The window system reports it; nothing
    // is asked in between. Where it cannot be told, `changed` is never called.
    virtual void watchCompositing(QObject* context, std::function<void()> changed);

    static WindowShape& shared();
    static void setShared(WindowShape* shape);  // nullptr: none again
};

}  // namespace orvik
