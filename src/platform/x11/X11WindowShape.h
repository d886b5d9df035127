#pragma once

#include <xcb/xcb.h>
#include <QRect>
#include <memory>

#include "platform/WindowShape.h"

namespace orvik {

// WindowShape on an X server: translucency needs a 32-bit (ARGB) window and an owner of the screen's
// _NET_WM_CM_S<n> selection (the compositing manager); the shapes go through the X Shape extension. Off X11,
// or without the extension, nothing is shaped.
//
// Pictures go through a segment of shared memory where the server can read ours (see the source), else as
// plain image requests. In a window cut to its shape (no compositing manager) every new shape exposes the
// pixels it uncovers, and an exposure wakes the toolkit's event thread and then its main thread: there the
// pictures go to a stand, a child window over the picture's place whose background pixmap holds the picture,
// so that the server repaints uncovered pixels itself and tells nobody. Elsewhere they are drawn straight
// into the window, and an exposure of a part of it which a picture sent after it covers is dropped before the
// toolkit sees it (the picture right behind the shape draws it).
class X11WindowShape final : public WindowShape {
public:
    X11WindowShape();
    ~X11WindowShape() override;

    bool blendsTranslucency(QWindow& window) override;
    bool setShape(QWindow& window, const std::optional<QRegion>& visible, const QRegion& input) override;
    bool drawPicture(QWindow& window, const QImage& picture, QPoint at, int firstRow, int rows) override;
    void beginBatch() override { batching_ = true; }
    void endBatch() override;
    // Through XFixes, which reports every change of owner of a screen's _NET_WM_CM_S<n> selection: a
    // compositing manager that starts takes it, one that stops (or ends) lets it go.
    void watchCompositing(QObject* context, std::function<void()> changed) override;

    // Whether an exposure of `exposed` reported with the 16-bit `sequence` is drawn over by the picture put
    // at `drawn` with the request numbered `pictureSequence`: the server numbers an event with the last
    // request it had handled, so one numbered below the picture came before the picture was drawn.
    static bool coveredByPicture(quint16 sequence, QRect exposed, quint32 pictureSequence, QRect drawn);

private:
    // The window pictures go to, how they are put there, and the exposures they make needless.
    class Target;
    std::unique_ptr<Target> target_;
    class CompositingWatch;
    std::unique_ptr<CompositingWatch> watch_;
    xcb_window_t cut_ = 0;  // the window last given a visible shape
    bool batching_ = false;
    bool held_ = false;  // requests written while batching, not yet sent

    void send(xcb_connection_t* connection);
};

}  // namespace orvik
