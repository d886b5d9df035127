#pragma once

#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>
#include <optional>

namespace orvik {

class DesktopPetView;

// Keeps the desktop pet's window shaped to its picture. The pointer is taken only over the pet (a few pixels
// round its visible pixels) and the speech bubble's card while it shows, so a click beside them reaches
// whatever lies below. Where no compositing manager blends the window's transparent pixels, the window is
// also cut to the pet's mostly opaque pixels and the card, so the desktop shows around them instead of a
// black box. A compositing manager may start or stop while the pet shows (desktops switch it at run time):
// the window system says so, and the shape follows at once.
//
// It follows the picture: a repaint of the pet, the panel shown or resized, the bubble shown, hidden, moved
// or resized. Nothing runs while nothing is painted. The pet's outline is read from the picture its view
// keeps (the frame just drawn, never a second rendering), and only when that picture is a new one: an
// unchanged frame, a bubble that fades or moves, costs no measuring. Lives as a child of the panel.
class PetWindowShape : public QObject {
    Q_OBJECT
public:
    // Alpha from which a pixel is drawn in a window nothing blends: softer pixels would show dark.
    static constexpr int kVisibleAlpha = 140;
    // Alpha from which a pixel takes the pointer, and how far round it the pet still catches a press.
    static constexpr int kInputAlpha = 17;
    static constexpr int kInputReach = 3;

    PetWindowShape(QWidget* panel, DesktopPetView* content);

    // Brings the shape up to date with what the panel shows now.
    void refresh();
    // Shows a new picture of the pet, changed within `changed` (the sprite view's points): the shape first,
    // then the picture straight into the window where the window system takes it, which spares the window's
    // buffer and its round trip for every picture. The buffer's copy of the pet is brought up to date only
    // before the window shows that buffer again. False when the caller has to repaint it the usual way.
    bool present(const QRect& changed);
    // Where the window's buffer holds an older picture of the pet than the window shows, in the sprite view's
    // points.
    const QRegion& behindInBuffer() const { return stale_; }

    // The last shapes sent, in the panel's device pixels; visible is none while the window shows whole.
    const QRegion& input() const { return input_; }
    const std::optional<QRegion>& visible() const { return visible_; }
    std::optional<bool> blends() const { return blends_; }
    // How many pictures of the pet were measured so far.
    int measured() const { return measured_; }

    // The pixels of `picture` (premultiplied ARGB) with alpha of at least `alpha`, in its own pixels; with
    // `reach`, grown by that many pixels to the left, right, top and bottom, as the input shape is.
    static QRegion opaquePixels(const QImage& picture, int alpha, int reach = 0);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool presentBatched(const QRect& changed);
    // A compositing manager started or stopped: the window is shaped for the new way it is shown.
    void followCompositing();
    // Measures the pet's picture again when it is a new one or sits elsewhere in the panel.
    void measurePet(bool withVisible);
    // The bubble's card in the panel's device pixels; none while the bubble is hidden.
    const QRegion& bubbleRegion();
    // Device pixels to a point of the panel's window.
    double ratio() const;
    // The device pixels that cover `points` at `ratio`.
    static QRect pixels(const QRect& points, double ratio);

    QPointer<QWidget> panel_;
    QPointer<DesktopPetView> content_;
    std::optional<bool> blends_;
    bool sent_ = false;
    bool unsupported_ = false;
    QRegion input_;
    std::optional<QRegion> visible_;
    // The last picture measured (its cache key and place in the panel) and what was found.
    struct Measure {
        qint64 picture = 0;
        QPoint offset;  // of the sprite view in the panel, in device pixels
        bool withVisible = false;
        QRegion input;
        QRegion visible;
    };
    std::optional<Measure> pet_;
    struct Bubble {
        QRect place;  // in the panel's points; empty while hidden
        double ratio = 1;
        QRegion region;
    };
    Bubble bubble_;
    int measured_ = 0;
    QPointer<QWindow> window_;  // whose exposures bring the buffer up to date
    QRegion stale_;
};

}  // namespace orvik
