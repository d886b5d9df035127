#pragma once

#include <QGraphicsView>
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

    // One frame: advance the scene by the time since the last frame and bring the picture up to date.
    void frame();
    // The next frame advances nothing: for a driver of a paused view that stopped calling frame() for a while
    // (its window was hidden), so the time away is not made up in one step.
    void restartFrameClock() { lastFrameMs_ = 0; }

protected:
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
};

}  // namespace orvik
