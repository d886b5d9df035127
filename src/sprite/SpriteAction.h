#pragma once

#include <QList>
#include <QPointF>
#include <functional>
#include <memory>

#include "sprite/SpriteTexture.h"

namespace orvik {

class SceneNode;

// How a timed action spreads its change over its duration.
enum class TimingMode { linear, easeIn, easeOut, easeInEaseOut };

namespace detail {
class ActionDef;
class ActionRunner;
}  // namespace detail

// A description of an animation that nodes run (SceneNode::run). An action is an immutable value: running it
// on a node starts a fresh copy there, so one action can run on many nodes at once.
//
// Units follow the layer's convention: positions and offsets in scene points with y up, angles in radians
// counter-clockwise, times in seconds. "To" actions start from the value the node has when the action begins;
// "by" actions add their change step by step, so two of them running together add up.
class SpriteAction {
public:
    static SpriteAction moveBy(QPointF delta, double duration);
    static SpriteAction moveTo(QPointF target, double duration);
    static SpriteAction rotateBy(double radians, double duration);
    // With shortestArc the node turns the short way round (at most half a turn) to an angle equal to
    // `radians` modulo a full turn; without, it turns straight from its current value to `radians`.
    static SpriteAction rotateTo(double radians, double duration, bool shortestArc = false);
    static SpriteAction scaleTo(double scale, double duration);  // both axes
    static SpriteAction scaleXTo(double scale, double duration);
    static SpriteAction scaleYTo(double scale, double duration);
    static SpriteAction fadeAlphaTo(double alpha, double duration);
    static SpriteAction fadeIn(double duration) { return fadeAlphaTo(1.0, duration); }
    static SpriteAction fadeOut(double duration) { return fadeAlphaTo(0.0, duration); }
    // Shows the textures one after another on a SpriteNode, each for timePerFrame seconds. The node keeps its
    // size, and the last texture stays shown when the action ends.
    static SpriteAction animate(QList<SpriteTexturePtr> textures, double timePerFrame);
    static SpriteAction wait(double duration);
    static SpriteAction sequence(QList<SpriteAction> actions);
    static SpriteAction group(QList<SpriteAction> actions);
    static SpriteAction repeat(const SpriteAction& action, int count);
    static SpriteAction repeatForever(const SpriteAction& action);
    // Calls the function once, on the thread that advances the scene.
    static SpriteAction run(std::function<void()> callback);
    static SpriteAction removeFromParent();

    // A copy with another timing mode; it shapes the move, rotate, scale and fade actions and is ignored by
    // the others.
    SpriteAction withTiming(TimingMode mode) const;
    TimingMode timing() const { return timing_; }
    // Seconds; infinity for an action that repeats for ever.
    double duration() const;

    std::unique_ptr<detail::ActionRunner> start() const;

private:
    SpriteAction(std::shared_ptr<const detail::ActionDef> def) : def_(std::move(def)) {}

    std::shared_ptr<const detail::ActionDef> def_;
    TimingMode timing_ = TimingMode::linear;
};

namespace detail {

// The running copy of an action on one node.
class ActionRunner {
public:
    virtual ~ActionRunner() = default;
    // Moves the action on by dt seconds. Answers the part of dt left over once the action has completed (0 or
    // more), or a negative number while it still runs. `cancelled` turns true when a callback inside the
    // action removed it; composite actions then stop at once.
    virtual double step(SceneNode& node, double dt, const bool& cancelled) = 0;
};

class ActionDef {
public:
    virtual ~ActionDef() = default;
    virtual double duration() const = 0;
    virtual std::unique_ptr<ActionRunner> start(TimingMode timing) const = 0;
};

// The eased fraction of a timed action at linear fraction t (0 to 1).
double ease(TimingMode mode, double t);

}  // namespace detail

}  // namespace orvik
