#pragma once

#include <QGraphicsView>
#include <QImage>
#include <memory>

namespace orvik {

class SpriteScene;
class TimerHandle;

// Shows a SpriteScene, scaled to fit the view with its aspect ratio kept, and drives it: while the view is
// shown and not paused, a 60 Hz timer of Clock::shared() advances the scene by the time that passed and
// repaints. A scene in a hidden view stands still.
class SpriteView : public QGraphicsView {
    Q_OBJECT
public:
    explicit SpriteView(QWidget* parent = nullptr);
    ~SpriteView() override;

    // Shows `scene` (replacing the one shown before) and tells it through SpriteScene::didMove.
    void presentScene(std::shared_ptr<SpriteScene> scene);
    std::shared_ptr<SpriteScene> spriteScene() const { return scene_; }

    bool isPaused() const { return paused_; }
    void setPaused(bool paused);
    // A see-through view shows what lies behind it wherever the scene draws nothing.
    void setAllowsTransparency(bool allows);

    // One frame: advance the scene by the time since the last frame and bring the picture up to date. A
    // driver that ticks at an animation's frame rate passes that frame's `step` in seconds: a tick that comes
    // up to half a step early or late still advances exactly one step, so timer jitter neither shows a frame
    // twice nor skips one.
    void frame(double step = 0);
    // The next frame advances nothing: for a driver of a paused view that stopped calling frame() for a while
    // (its window was hidden), so the time away is not made up in one step.
    void restartFrameClock() { lastFrameMs_ = 0; }

    // A view that keeps its picture paints one image of the scene, made by refreshPicture() only, instead of
    // drawing the scene on every paint: for a driver that repaints only pictures that differ and reads back
    // what was shown (the desktop pet's window shape follows it).
    void setKeepsPicture(bool keeps);
    bool keepsPicture() const { return keepsPicture_; }
    // Draws the scene as this view shows it, in device pixels, into picture() and repaints where it changed:
    // on the next pass of the event loop, at once for a driver that makes a new picture from a timer of its
    // own (one wake-up per picture instead of two), or not at all for a driver that shows the picture itself.
    // Returns where it changed, in the viewport's points.
    enum class Repaint { later, now, none };
    QRect refreshPicture(Repaint repaint = Repaint::later);
    // The kept picture: null until the first refreshPicture(); a new image (a new cache key) on every
    // refresh.
    const QImage& picture() const { return picture_; }
    // Where the kept picture may hold drawn pixels, in the viewport's points; it is transparent elsewhere.
    QRect pictureBounds() const { return pictureBounds_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTicking();
    void fit();

    std::shared_ptr<SpriteScene> scene_;
    std::unique_ptr<TimerHandle> timer_;
    qint64 lastFrameMs_ = 0;
    bool paused_ = false;
    bool keepsPicture_ = false;
    QImage picture_;
    QRect pictureBounds_;
};

}  // namespace orvik
