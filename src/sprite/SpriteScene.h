#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QTransform>
#include <memory>

#include "sprite/SceneNode.h"

class QGraphicsScene;

namespace orvik {

class SpriteView;

// The root of a sprite tree: a fixed size in points, a background colour and the one clock of its actions.
//
// Coordinate convention of the whole sprite layer: the scene's origin is its bottom-left corner, x grows to
// the right, y grows upwards, and angles are radians counter-clockwise, as the pet's motion rules are
// written. Nothing outside this layer converts. The conversion to Qt's graphics coordinates (origin top-left,
// y down, clockwise) happens once, in toGraphics(), which maps the scene onto the QGraphicsScene rectangle
// (0, 0, width, height); images and text are flipped back upright where they are painted.
//
// Time: actions move only when advance(dt) is called. A SpriteView calls it from Clock::shared() while the
// view is shown; tests and offscreen renders call it themselves. The scene's own position, scale and rotation
// are not used for drawing.
class SpriteScene : public SceneNode {
public:
    explicit SpriteScene(QSizeF size);
    ~SpriteScene() override;

    QSizeF size() const { return size_; }
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& color) { background_ = color; }

    // Runs every action of the tree (the scene's own first, then its children's, depth first) for dt seconds.
    void advance(double dt);
    // Seconds of scene time advanced so far.
    double currentTime() const { return time_; }

    // Called by SpriteView::presentScene, every time the scene is presented (also again in the same view).
    virtual void didMove(SpriteView* view);

    // The graphics scene that shows this tree; syncGraphics() brings it up to date with the nodes.
    QGraphicsScene* graphicsScene();
    void syncGraphics();
    // The scene drawn into an image of `pixels`, fitted with its aspect ratio kept and centred; transparent
    // outside the scene and wherever nothing is drawn on a clear background.
    QImage render(QSize pixels);

    // How many device pixels one point of the scene covers where it is shown; 0 until a view or render()
    // says. Sprites whose frames are bigger than that keep copies at their size on the screen.
    double pixelsPerPoint() const { return pixelsPerPoint_; }
    void setPixelsPerPoint(double pixels) { pixelsPerPoint_ = pixels; }

    // Scene points (y up) to graphics coordinates (y down).
    QTransform toGraphics() const { return QTransform(1, 0, 0, -1, 0, size_.height()); }

protected:
    SpriteScene* asScene() override { return this; }

private:
    void syncNode(SceneNode& node, const QTransform& parentToGraphics, double alpha, double z, bool hidden,
                  int& order);

    QSizeF size_;
    QColor background_ = Qt::transparent;
    double time_ = 0;
    double pixelsPerPoint_ = 0;
    std::unique_ptr<QGraphicsScene> graphics_;
};

}  // namespace orvik
