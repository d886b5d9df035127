#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace orvik {

class DesktopPetController;

// The panel's content: it hosts the pet view (which takes no mouse events itself) and turns the mouse into
// the pet's gestures. A press catches the pet; dragging carries the panel along; a release is a click when
// the pointer moved no more than 3 points, a throw when the last movement was fast and came just before the
// release, and otherwise a placement that is kept in view. A right press opens the context menu, the wheel
// resizes the pet.
//
// Positions are screen-up points (PetMotion.h). The mouse handlers convert the event's global position and
// call press(), dragTo() and release(), which tests may call directly. The hand's speed is read from the
// events' own times (ms) when they carry any (PetMotion::movePerEvent); without them (0) each event counts
// as one event interval.
class PetInteractionView : public QWidget {
    Q_OBJECT
public:
    PetInteractionView(DesktopPetController* controller, QWidget* content, QWidget* parent = nullptr);

    void press(QPointF at, quint64 timestampMs = 0);
    void dragTo(QPointF at, quint64 timestampMs = 0);
    void release();

    bool moved() const { return moved_; }
    QPointF velocity() const { return vel_; }
    QWidget* content() const { return content_; }

signals:
    void clicked();
    void contextMenuRequested(QPoint globalPos);
    // The wheel's vertical scroll distance in points: pixel deltas from touchpads pass as they are, a notch
    // of a mouse wheel counts as the distance a touchpad reports for the same motion.
    void scrollResize(double delta);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<DesktopPetController> controller_;
    QWidget* content_;
    std::optional<QPointF> downAt_;
    std::optional<QPointF> winAt_;
    std::optional<QPointF> lastAt_;
    quint64 lastAtMs_ = 0;   // the event time of lastAt_, 0 when unknown
    qint64 lastMoveMs_ = 0;  // when the last drag event came, on the shared clock
    QPointF vel_;            // the last movement, per event interval
    bool moved_ = false;
};

}  // namespace orvik
