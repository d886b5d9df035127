/*
 * Builds animations in two layers: immutable definitions that know their duration, and runners
 * that hold the progress of one run on one node. The factory functions wrap a definition in a
 * SpriteAction, and start() makes a new runner from it. Each step() receives the frame's time and
 * hands back what it did not use, which lets sequences and repeats pass the rest on within the
 * same frame. A negative answer means not finished, or cancelled.
 */
#include "sprite/SpriteAction.h"

#include <QtMath>
#include <cmath>
#include <limits>

#include "sprite/SceneNode.h"
#include "sprite/SpriteNode.h"

namespace orvik {

namespace detail {

// Maps 0 to 0 and 1 to 1 in each mode, so an eased action still ends on its full change. At t =
// 0.25, easeIn gives 0.0625, easeOut 0.4375 and easeInEaseOut 0.15625.
double ease(TimingMode mode, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (mode) {
        case TimingMode::linear:
            return t;
        case TimingMode::easeIn:
            return t * t;
        case TimingMode::easeOut:
            return 1.0 - (1.0 - t) * (1.0 - t);
        case TimingMode::easeInEaseOut:
            return t * t * (3.0 - 2.0 * t);
    }
    return t;
}

namespace {

// Sums of frame times drift by a few ulps; an action counts as complete this close to its end.
constexpr double kEpsilon = 1e-9;

// An action with a fixed duration whose effect is a function of the eased fraction of that duration.
class TimedRunner : public ActionRunner {
public:
    // A negative duration counts as 0: the action then applies its whole change in its first step.
    TimedRunner(double duration, TimingMode timing) : duration_(std::max(0.0, duration)), timing_(timing) {}

    // Calls begin() at the first step and not at construction, because a group builds its runners
    // ahead of time and the start value must be the one the node has when the action really
    // begins.
    double step(SceneNode& node, double dt, const bool&) final {
        if (!started_) {
            started_ = true;
            begin(node);
        }
        elapsed_ += std::max(0.0, dt);
        const bool done = elapsed_ >= duration_ - kEpsilon;
        // Completion forces exactly 1, so an overshooting frame or rounding cannot leave the node
        // short of its target or past it.
        const double linear = done || duration_ <= 0 ? 1.0 : elapsed_ / duration_;
        const double fraction = ease(timing_, linear);
        apply(node, fraction, last_, elapsed_);
        last_ = fraction;
        // The time past the end goes back to the caller. With duration 0.5, elapsed 0.48 and dt
        // 0.03, elapsed becomes 0.51 and about 0.01 is left over.
        return done ? std::max(0.0, elapsed_ - duration_) : -1.0;
    }

protected:
    virtual void begin(SceneNode&) {}
    // `fraction` is the eased share of the change due by now, `previous` the share applied before.
    virtual void apply(SceneNode& node, double fraction, double previous, double elapsed) = 0;

private:
    double duration_;
    TimingMode timing_;
    double elapsed_ = 0;
    double last_ = 0;
    bool started_ = false;
};

// Joins a runner class to its stored arguments, which start() unpacks into the runner's
// constructor after the duration and the timing mode. A new runner class must keep that parameter
// order.
template <typename Runner, typename... Args>
class TimedDef final : public ActionDef {
public:
    TimedDef(double duration, Args... args) : duration_(duration), args_(args...) {}
    double duration() const override { return std::max(0.0, duration_); }
    std::unique_ptr<ActionRunner> start(TimingMode timing) const override {
        return std::apply([&](const Args&... a) { return std::make_unique<Runner>(duration_, timing, a...); },
                          args_);
    }

private:
    double duration_;
    std::tuple<Args...> args_;
};

class MoveByRunner final : public TimedRunner {
public:
    MoveByRunner(double d, TimingMode t, QPointF delta) : TimedRunner(d, t), delta_(delta) {}
    void apply(SceneNode& node, double f, double prev, double) override {
        // Adds only the share gained since the last step, so other changes to the position
        // survive. Fractions 0.25 and then 1 add 0.25 and 0.75 of the delta, which makes one whole
        // delta.
        node.setPosition(node.position() + delta_ * (f - prev));
    }

private:
    QPointF delta_;
};

class MoveToRunner final : public TimedRunner {
public:
    MoveToRunner(double d, TimingMode t, QPointF target) : TimedRunner(d, t), target_(target) {}
    void begin(SceneNode& node) override { from_ = node.position(); }
    void apply(SceneNode& node, double f, double, double) override {
        // Computed from the stored start each time, so it overwrites what anything else did to the
        // position between steps.
        node.setPosition(from_ + (target_ - from_) * f);
    }

private:
    QPointF target_;
    QPointF from_;
};

// Works like MoveByRunner, on the angle. The angle is not wrapped, so a delta of 4 pi makes two
// full turns.
class RotateByRunner final : public TimedRunner {
public:
    RotateByRunner(double d, TimingMode t, double delta) : TimedRunner(d, t), delta_(delta) {}
    void apply(SceneNode& node, double f, double prev, double) override {
        node.setZRotation(node.zRotation() + delta_ * (f - prev));
    }

private:
    double delta_;
};

class RotateToRunner final : public TimedRunner {
public:
    RotateToRunner(double d, TimingMode t, double target, bool shortest)
        : TimedRunner(d, t), target_(target), shortest_(shortest) {}
    void begin(SceneNode& node) override {
        from_ = node.zRotation();
        to_ = target_;
        // From 3.0 to -3.0 the plain difference is -6; the remainder modulo a full turn is about
        // 0.283, so the node turns on to about 3.283, the same direction as -3.0. The angle may
        // therefore end outside the range the caller passed.
        if (shortest_) {
            double delta = std::remainder(target_ - from_, 2 * M_PI);  // within [-pi, pi]
            to_ = from_ + delta;
        }
    }
    void apply(SceneNode& node, double f, double, double) override {
        node.setZRotation(from_ + (to_ - from_) * f);
    }

private:
    double target_;
    bool shortest_;
    double from_ = 0;
    double to_ = 0;
};

// Scales one or both axes; NaN leaves an axis alone.
class ScaleToRunner final : public TimedRunner {
public:
    ScaleToRunner(double d, TimingMode t, double x, double y) : TimedRunner(d, t), toX_(x), toY_(y) {}
    void begin(SceneNode& node) override {
        fromX_ = node.xScale();
        fromY_ = node.yScale();
    }
    void apply(SceneNode& node, double f, double, double) override {
        // Skips the setter instead of writing the start value back, so that scaleXTo and scaleYTo
        // can run together without undoing each other.
        if (!std::isnan(toX_)) {
            node.setXScale(fromX_ + (toX_ - fromX_) * f);
        }
        if (!std::isnan(toY_)) {
            node.setYScale(fromY_ + (toY_ - fromY_) * f);
        }
    }

private:
    double toX_;
    double toY_;
    double fromX_ = 1;
    double fromY_ = 1;
};

// Fades from the alpha found at the first step: a fade to 0 that begins at 0.4 is at 0.2 halfway
// through when linear.
class FadeRunner final : public TimedRunner {
public:
    FadeRunner(double d, TimingMode t, double alpha) : TimedRunner(d, t), to_(alpha) {}
    void begin(SceneNode& node) override { from_ = node.alpha(); }
    void apply(SceneNode& node, double f, double, double) override {
        node.setAlpha(from_ + (to_ - from_) * f);
    }

private:
    double to_;
    double from_ = 1;
};

// Changes nothing on the node; TimedRunner's clock alone makes it last and returns the spare time.
class WaitRunner final : public TimedRunner {
public:
    WaitRunner(double d, TimingMode t) : TimedRunner(d, t) {}
    void apply(SceneNode&, double, double, double) override {}
};

// Picks the texture from the elapsed time and not from the eased fraction, so a timing mode cannot
// alter the frame rate. On a node that is not a SpriteNode it only lets the time pass.
class AnimateRunner final : public TimedRunner {
public:
    AnimateRunner(double d, TimingMode, QList<SpriteTexturePtr> textures, double timePerFrame)
        : TimedRunner(d, TimingMode::linear), textures_(std::move(textures)), timePerFrame_(timePerFrame) {}
    void apply(SceneNode& node, double, double, double elapsed) override {
        auto* sprite = dynamic_cast<SpriteNode*>(&node);
        if (!sprite || textures_.isEmpty()) {
            return;
        }
        const qsizetype last = textures_.size() - 1;
        // The epsilon guards the frame borders: 0.3 / 0.1 comes out just under 3 in doubles and
        // would floor to 2. The upper limit matters at the end, where three textures at 0.1
        // seconds reach index 3 and must stay on 2. A long frame jumps straight to the texture due
        // now, without showing those between.
        const qsizetype index =
            timePerFrame_ > 0
                ? std::min<qsizetype>(last, qsizetype(std::floor(elapsed / timePerFrame_ + kEpsilon)))
                : last;
        sprite->setTexture(textures_[index]);
    }

private:
    QList<SpriteTexturePtr> textures_;
    double timePerFrame_;
};

class AnimateDef final : public ActionDef {
public:
    AnimateDef(QList<SpriteTexturePtr> textures, double timePerFrame)
        : textures_(std::move(textures)), timePerFrame_(std::max(0.0, timePerFrame)) {}
    double duration() const override { return timePerFrame_ * double(textures_.size()); }
    // Hands the runner the total time, so a time per frame of 0 completes in the first step and
    // shows the last texture.
    std::unique_ptr<ActionRunner> start(TimingMode timing) const override {
        return std::make_unique<AnimateRunner>(duration(), timing, textures_, timePerFrame_);
    }

private:
    QList<SpriteTexturePtr> textures_;
    double timePerFrame_;
};

// Takes no time: the runner makes its call and returns the whole dt, so a sequence goes on to its
// next member in the same frame. Each run works on its own copy of the function object.
class CallbackDef final : public ActionDef {
public:
    explicit CallbackDef(std::function<void()> callback) : callback_(std::move(callback)) {}
    double duration() const override { return 0; }
    std::unique_ptr<ActionRunner> start(TimingMode) const override {
        class Runner final : public ActionRunner {
        public:
            explicit Runner(std::function<void()> cb) : cb_(std::move(cb)) {}
            double step(SceneNode&, double dt, const bool&) override {
                // Calling an empty std::function would throw, so one is passed over.
                if (cb_) {
                    cb_();
                }
                return std::max(0.0, dt);
            }

        private:
            std::function<void()> cb_;
        };
        return std::make_unique<Runner>(callback_);
    }

private:
    std::function<void()> callback_;
};

// Takes the node out of the tree without cancelling its actions. The rest of a surrounding
// sequence goes on with the time left in this step, but the old parent no longer advances the node
// afterwards.
class RemoveDef final : public ActionDef {
public:
    double duration() const override { return 0; }
    std::unique_ptr<ActionRunner> start(TimingMode) const override {
        class Runner final : public ActionRunner {
        public:
            double step(SceneNode& node, double dt, const bool&) override {
                // May drop the parent's reference to the node; advanceActions() holds its own for
                // the length of the pass, so the steps after this still have a node to work on.
                node.removeFromParent();
                return std::max(0.0, dt);
            }
        };
        return std::make_unique<Runner>();
    }
};

// Runs its members one at a time and feeds each one the time its predecessor left. Two waits of
// 0.1 with a dt of 0.25 leave 0.15 and then 0.05, both within one step. An empty sequence returns
// the whole dt.
class SequenceRunner final : public ActionRunner {
public:
    explicit SequenceRunner(QList<SpriteAction> actions) : actions_(std::move(actions)) {}
    double step(SceneNode& node, double dt, const bool& cancelled) override {
        while (index_ < actions_.size()) {
            if (!current_) {
                current_ = actions_[index_].start();
            }
            const double left = current_->step(node, dt, cancelled);
            // The flag is read again after the step, because a callback inside the member may just
            // have removed this action; the next member must then not start.
            if (left < 0 || cancelled) {
                return -1;
            }
            current_.reset();
            ++index_;
            dt = left;
        }
        return std::max(0.0, dt);
    }

private:
    QList<SpriteAction> actions_;
    qsizetype index_ = 0;
    std::unique_ptr<ActionRunner> current_;
};

// Steps its members side by side and completes with the one that ends last. A leftover of -1 marks
// a member still running. With members of 0.2 and 0.5 seconds and two steps of 0.3, the first step
// leaves 0.1 and -1, so the group goes on; the second leaves 0.3 and 0.1, and the group returns
// 0.1.
class GroupRunner final : public ActionRunner {
public:
    explicit GroupRunner(const QList<SpriteAction>& actions) {
        for (const auto& action : actions) {
            runners_.push_back(action.start());
        }
        leftovers_.assign(runners_.size(), -1.0);
    }
    double step(SceneNode& node, double dt, const bool& cancelled) override {
        for (size_t i = 0; i < runners_.size(); ++i) {
            if (leftovers_[i] >= 0) {
                leftovers_[i] = std::max(0.0, dt);  // finished in an earlier step: all of this one is spare
                continue;
            }
            leftovers_[i] = runners_[i]->step(node, dt, cancelled);
            // Stops before the remaining members, so they make no change after a callback
            // cancelled the action.
            if (cancelled) {
                return -1;
            }
        }
        double left = std::numeric_limits<double>::infinity();
        for (double l : leftovers_) {
            if (l < 0) {
                return -1;
            }
            left = std::min(left, l);
        }
        // Without members the minimum would still be infinity, so an empty group returns the dt it
        // was given.
        return runners_.empty() ? std::max(0.0, dt) : left;
    }

private:
    std::vector<std::unique_ptr<ActionRunner>> runners_;
    std::vector<double> leftovers_;
};

// Starts a new runner for each iteration and carries the spare time over. Three waits of 0.1 with
// a dt of 0.25 complete two iterations and get 0.05 into the third. A count of 0 completes at once
// and returns the whole dt.
class RepeatRunner final : public ActionRunner {
public:
    RepeatRunner(SpriteAction action, int count) : action_(std::move(action)), count_(count) {}
    double step(SceneNode& node, double dt, const bool& cancelled) override {
        while (count_ < 0 || done_ < count_) {
            // Tells an iteration begun in this step from one carried over. Only a fresh one that
            // used up no time puts an endless repeat off to the next frame; a finite count of
            // callbacks runs them all in one frame.
            const bool fresh = !current_;
            if (fresh) {
                current_ = action_.start();
            }
            const double before = dt;
            const double left = current_->step(node, dt, cancelled);
            if (left < 0 || cancelled) {
                return -1;
            }
            current_.reset();
            ++done_;
            dt = left;
            // An iteration that takes no time would spin for ever within one frame; go on next frame.
            if (count_ < 0 && fresh && left >= before) {
                return -1;
            }
        }
        return std::max(0.0, dt);
    }

private:
    SpriteAction action_;
    int count_;  // negative: for ever
    int done_ = 0;
    std::unique_ptr<ActionRunner> current_;
};

class SequenceDef final : public ActionDef {
public:
    explicit SequenceDef(QList<SpriteAction> actions) : actions_(std::move(actions)) {}
    // Infinite as soon as one member repeats for ever, since the sum then is.
    double duration() const override {
        double total = 0;
        for (const auto& a : actions_) {
            total += a.duration();
        }
        return total;
    }
    // The mode passed in goes unused here, as in groups and repeats: each member starts with the
    // mode it carries itself.
    std::unique_ptr<ActionRunner> start(TimingMode) const override {
        return std::make_unique<SequenceRunner>(actions_);
    }

private:
    QList<SpriteAction> actions_;
};

class GroupDef final : public ActionDef {
public:
    explicit GroupDef(QList<SpriteAction> actions) : actions_(std::move(actions)) {}
    // The longest member decides, to match GroupRunner; an empty group lasts 0 seconds.
    double duration() const override {
        double longest = 0;
        for (const auto& a : actions_) {
            longest = std::max(longest, a.duration());
        }
        return longest;
    }
    std::unique_ptr<ActionRunner> start(TimingMode) const override {
        return std::make_unique<GroupRunner>(actions_);
    }

private:
    QList<SpriteAction> actions_;
};

class RepeatDef final : public ActionDef {
public:
    RepeatDef(SpriteAction action, int count) : action_(std::move(action)), count_(count) {}
    double duration() const override {
        return count_ < 0 ? std::numeric_limits<double>::infinity() : action_.duration() * count_;
    }
    std::unique_ptr<ActionRunner> start(TimingMode) const override {
        return std::make_unique<RepeatRunner>(action_, count_);
    }

private:
    SpriteAction action_;
    int count_;
};

}  // namespace
}  // namespace detail

using namespace detail;

SpriteAction SpriteAction::moveBy(QPointF delta, double duration) {
    return SpriteAction(std::make_shared<TimedDef<MoveByRunner, QPointF>>(duration, delta));
}

SpriteAction SpriteAction::moveTo(QPointF target, double duration) {
    return SpriteAction(std::make_shared<TimedDef<MoveToRunner, QPointF>>(duration, target));
}

SpriteAction SpriteAction::rotateBy(double radians, double duration) {
    return SpriteAction(std::make_shared<TimedDef<RotateByRunner, double>>(duration, radians));
}

SpriteAction SpriteAction::rotateTo(double radians, double duration, bool shortestArc) {
    return SpriteAction(
        std::make_shared<TimedDef<RotateToRunner, double, bool>>(duration, radians, shortestArc));
}

SpriteAction SpriteAction::scaleTo(double scale, double duration) {
    return SpriteAction(std::make_shared<TimedDef<ScaleToRunner, double, double>>(duration, scale, scale));
}

SpriteAction SpriteAction::scaleXTo(double scale, double duration) {
    // NaN marks the axis that ScaleToRunner must leave alone.
    return SpriteAction(std::make_shared<TimedDef<ScaleToRunner, double, double>>(duration, scale, qQNaN()));
}

SpriteAction SpriteAction::scaleYTo(double scale, double duration) {
    return SpriteAction(std::make_shared<TimedDef<ScaleToRunner, double, double>>(duration, qQNaN(), scale));
}

SpriteAction SpriteAction::fadeAlphaTo(double alpha, double duration) {
    return SpriteAction(std::make_shared<TimedDef<FadeRunner, double>>(duration, alpha));
}

SpriteAction SpriteAction::animate(QList<SpriteTexturePtr> textures, double timePerFrame) {
    // Dropped before the definition counts them, so null entries take up no time: four textures
    // with one null at 0.1 seconds last 0.3.
    textures.removeAll(nullptr);
    return SpriteAction(std::make_shared<AnimateDef>(std::move(textures), timePerFrame));
}

SpriteAction SpriteAction::wait(double duration) {
    return SpriteAction(std::make_shared<TimedDef<WaitRunner>>(duration));
}

SpriteAction SpriteAction::sequence(QList<SpriteAction> actions) {
    return SpriteAction(std::make_shared<SequenceDef>(std::move(actions)));
}

SpriteAction SpriteAction::group(QList<SpriteAction> actions) {
    return SpriteAction(std::make_shared<GroupDef>(std::move(actions)));
}

SpriteAction SpriteAction::repeat(const SpriteAction& action, int count) {
    // A negative count means for ever to RepeatRunner, so the caller's is raised to 0 and the
    // action completes without running.
    return SpriteAction(std::make_shared<RepeatDef>(action, std::max(0, count)));
}

SpriteAction SpriteAction::repeatForever(const SpriteAction& action) {
    return SpriteAction(std::make_shared<RepeatDef>(action, -1));
}

SpriteAction SpriteAction::run(std::function<void()> callback) {
    return SpriteAction(std::make_shared<CallbackDef>(std::move(callback)));
}

SpriteAction SpriteAction::removeFromParent() {
    return SpriteAction(std::make_shared<RemoveDef>());
}

// The copy shares the definition and differs only in its mode, so the action it was called on, and
// runs already started, stay as they are.
SpriteAction SpriteAction::withTiming(TimingMode mode) const {
    SpriteAction copy = *this;
    copy.timing_ = mode;
    return copy;
}

double SpriteAction::duration() const {
    return def_->duration();
}

std::unique_ptr<ActionRunner> SpriteAction::start() const {
    return def_->start(timing_);
}

}  // namespace orvik
