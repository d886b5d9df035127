#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "sprite/SpriteAction.h"

class QPainter;

namespace orvik {

class SpriteScene;
class NodeGraphicsItem;

// One node of a sprite scene: a position, scale, rotation, opacity and depth, relative to its parent, plus
// children and keyed actions. Nodes are shared objects (create them with std::make_shared); a parent holds
// its children, actions hold their node only while they run.
//
// Coordinates are y-up with counter-clockwise angles in radians, as in the pet's math: a node at (0, 0) sits
// at the bottom-left corner of the scene, and rotating by +pi/2 turns it a quarter to the left. The scene
// converts to Qt's y-down, clockwise graphics coordinates once, at its root (see SpriteScene.h).
//
// A node transforms its children as position * rotation * scale (scale applied first). Drawing order is by
// the sum of z positions along the path from the scene, then by tree order (parents before children, earlier
// siblings first), so a child with a higher z position can be drawn above a node of another branch.
class SceneNode : public std::enable_shared_from_this<SceneNode> {
public:
    SceneNode();
    virtual ~SceneNode();
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    QPointF position() const { return position_; }
    void setPosition(QPointF position) { position_ = position; }
    double xScale() const { return xScale_; }
    double yScale() const { return yScale_; }
    void setXScale(double scale) { xScale_ = scale; }
    void setYScale(double scale) { yScale_ = scale; }
    void setScale(double scale) { xScale_ = yScale_ = scale; }
    // Radians, counter-clockwise.
    double zRotation() const { return zRotation_; }
    void setZRotation(double radians) { zRotation_ = radians; }
    // Opacity 0 to 1; it multiplies down the tree.
    double alpha() const { return alpha_; }
    void setAlpha(double alpha) { alpha_ = alpha; }
    double zPosition() const { return zPosition_; }
    void setZPosition(double z) { zPosition_ = z; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    QString name() const { return name_; }
    void setName(const QString& name) { name_ = name; }

    SceneNode* parent() const { return parent_; }
    // The scene at the root of this node's tree, or null while it is not in one.
    SpriteScene* scene() const;
    const std::vector<std::shared_ptr<SceneNode>>& children() const { return children_; }
    // Adds `child` as the last child, taking it from its old parent first. Adding a node to itself or to one
    // of its own descendants is refused.
    void addChild(const std::shared_ptr<SceneNode>& child);
    void removeFromParent();
    void removeAllChildren();

    // Runs an action on this node. A non-empty key replaces the action running under that key, if any.
    // The action begins with the scene's next advance.
    void run(const SpriteAction& action, const QString& key = {});
    bool hasAction(const QString& key) const;
    bool hasActions() const;
    // The keys of the running actions, an empty one for each action run without a key.
    QStringList actionKeys() const;
    // Cancels the action under `key` where it stands; nothing happens without one.
    void removeAction(const QString& key);
    void removeAllActions();

protected:
    // Drawable kinds (sprites, labels) draw their content in the node's own y-up coordinates.
    virtual bool isDrawable() const { return false; }
    virtual QRectF contentBounds() const { return {}; }
    // The part of contentBounds() that paintContent() may draw on: what the graphics scene redraws.
    virtual QRectF drawnBounds() const { return contentBounds(); }
    virtual void paintContent(QPainter& painter) const;
    // A drawable node calls this when what it draws or its bounds change.
    void contentChanged() { contentDirty_ = true; }

    virtual SpriteScene* asScene() { return nullptr; }

    // Runs this node's actions, then its children's, for dt seconds.
    void advanceActions(double dt);

private:
    struct RunningAction;
    friend class SpriteScene;
    friend class NodeGraphicsItem;

    void detachGraphics();

    QPointF position_;
    double xScale_ = 1.0;
    double yScale_ = 1.0;
    double zRotation_ = 0.0;
    double alpha_ = 1.0;
    double zPosition_ = 0.0;
    bool hidden_ = false;
    QString name_;

    SceneNode* parent_ = nullptr;
    std::vector<std::shared_ptr<SceneNode>> children_;
    std::vector<std::shared_ptr<RunningAction>> actions_;

    std::unique_ptr<NodeGraphicsItem> item_;
    bool contentDirty_ = true;
};

}  // namespace orvik
