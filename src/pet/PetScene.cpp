/*
 * Animates one pet in a sprite scene. Three nested nodes divide the work: lifeNode_ carries
 * position, tilt and mirroring, breathNode_ squash and stretch, and pet_ the frames. didMove
 * creates pet_ and starts the loop, the life motion and a timed tick that asks BehaviorDirector
 * for the next move. Reactions, moods, carrying, tossing and walking interrupt from outside, and
 * playLoop is the common way back. Actions run under string keys, through which one movement
 * replaces another, while flags record whether the loop, a walk, a carry or a toss holds the
 * sprite.
 */
#include "pet/PetScene.h"

#include <QFont>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Diagnostics.h"
#include "core/SettingKeys.h"
#include "pet/OrvikSprite.h"
#include "pet/OrvikSprites.h"
#include "pet/PetPackStore.h"
#include "pet/PetVitals.h"
#include "platform/Clock.h"
#include "platform/LocalizedCompare.h"
#include "platform/Random.h"
#include "sprite/LabelNode.h"
#include "sprite/SpriteNode.h"
#include "sprite/SpriteView.h"

namespace orvik {

namespace {

// Seconds per frame: the idle loop runs at 16 frames a second and other loops at 24. Idle
// requested through react has a slower rate of its own, 12 a second.
constexpr double kIdleLoopFrame = 1.0 / 16;
constexpr double kLoopFrame = 1.0 / 24;
constexpr double kReactionFrame = 1.0 / 24;
constexpr double kIdleLoopReactionFrame = 1.0 / 12;
// Seconds since the last performance before the first one: "the distant past".
constexpr double kDistantPastSeconds = 1e12;

// Node rotations are in radians, while packs and gestures state degrees.
double degrees(double d) {
    return d * std::numbers::pi / 180.0;
}

bool isSleepyMood(const QString& mood) {
    return mood == QLatin1String("sleepy") || mood == QLatin1String("dreamy");
}

// The filter is set on the texture objects, so each list of frames passes through here before it
// is shown. Nearest keeps pixel edges sharp when a small frame is scaled up; null entries are
// skipped.
void useNearest(const QList<SpriteTexturePtr>& textures) {
    for (const auto& t : textures) {
        if (t) {
            t->setFiltering(TextureFiltering::nearest);
        }
    }
}

SpriteAction easeInOut(SpriteAction a) {
    return a.withTiming(TimingMode::easeInEaseOut);
}

}  // namespace

// weak_from_this yields nothing inside a constructor, so whatever schedules callbacks has to wait
// for didMove. A null library is replaced by a new one, which spares the other methods a test.
PetScene::PetScene(QSizeF size, std::shared_ptr<PetFrameLibrary> library)
    : SpriteScene(size),
      library_(library ? std::move(library) : std::make_shared<PetFrameLibrary>()),
      lifeNode_(std::make_shared<SceneNode>()),
      breathNode_(std::make_shared<SceneNode>()) {
    setBackgroundColor(Qt::transparent);
}

PetScene::~PetScene() = default;

// The callbacks need a scene owned by a shared_ptr; without such an owner weakCall would produce
// actions that silently do nothing.
std::shared_ptr<PetScene> PetScene::create(QSizeF size, std::shared_ptr<PetFrameLibrary> library) {
    return std::make_shared<PetScene>(size, std::move(library));
}

QList<SpriteTexturePtr> PetScene::frames(const QString& frameSet) const {
    return library_->frames(personaId_, frameSet);
}

int PetScene::frameCount(const QString& frameSet) const {
    return library_->frameCount(personaId_, frameSet);
}

// Wraps a method as an action without keeping the scene alive. The scene's nodes hold their
// actions, so a strong pointer in one would form a cycle. If the scene is gone when the action
// runs, the call is skipped.
SpriteAction PetScene::weakCall(void (PetScene::*f)()) {
    std::weak_ptr<SceneNode> weak = weak_from_this();
    return SpriteAction::run([weak, f] {
        if (const auto self = weak.lock()) {
            (static_cast<PetScene*>(self.get())->*f)();
        }
    });
}

// ---- First showing, sizing, loops and life motion ----

void PetScene::didMove(SpriteView* view) {
    // pet_ doubles as the sign that set-up is done: a second showing must not add the nodes again
    // or register another arrival callback.
    if (pet_) {
        return;
    }
    if (view) {
        view->setAllowsTransparency(true);
    }
    const QList<SpriteTexturePtr> first = frames(loopState(mood_));
    SpriteTexturePtr texture = first.isEmpty() ? orvikTexture(mood_) : first.first();
    if (texture) {
        texture->setFiltering(TextureFiltering::nearest);
    }
    pet_ = texture ? std::make_shared<SpriteNode>(texture) : std::make_shared<SpriteNode>();
    // With the anchor at the bottom centre, scaling and tilting pivot at the feet, so breathing
    // moves the top while the base stays in place.
    pet_->setAnchorPoint(QPointF(0.5, 0));
    pet_->setPosition(QPointF(0, 0));
    addChild(lifeNode_);
    lifeNode_->addChild(breathNode_);
    breathNode_->addChild(pet_);
    // applyNodeSize has to come before startLife, because it computes the lifeBasePosition_ to
    // which startLife returns the node.
    applyNodeSize();
    playLoop();
    startLife();
    scheduleDirector(kFirstTickSeconds);
    // A pet's frames come in parts (PetFrameLibrary::load): the loop it shows takes up what came since.
    std::weak_ptr<SceneNode> weak = weak_from_this();
    library_->whenFramesArrive(weak, [weak](const QString& petId) {
        const auto self = std::static_pointer_cast<PetScene>(weak.lock());
        // Restarting the loop while a reaction or pose holds the sprite would cut it short, hence
        // the flags. Frames of another pet are ignored.
        if (self && petId == self->personaId_ && self->playingLoop_ && !self->gaitActive_ &&
            !self->carriedActive_ && !self->tossedActive_) {
            self->playLoop();
        }
    });
}

// Fits the picture into 94% of the width and 90% of the height, keeping its proportions. In a 200
// by 200 scene the box is 188 by 180; a 100 by 120 texture is scaled by min(1.88, 1.5) = 1.5 to
// 150 by 180 and stands at (100, 8).
void PetScene::applyNodeSize() {
    if (!pet_) {
        return;
    }
    const double w = size().width();
    const double h = size().height();
    const double boxW = w * 0.94;
    const double boxH = h * 0.9;
    if (const auto& texture = pet_->texture()) {
        // The lower bound of 1 prevents a division by zero for a texture without extent.
        const double tw = std::max(1.0, texture->size().width());
        const double th = std::max(1.0, texture->size().height());
        const double k = std::min(boxW / tw, boxH / th);
        pet_->setSize(QSizeF(std::round(tw * k), std::round(th * k)));
    } else {
        const double side = std::round(std::min(boxW, boxH));
        pet_->setSize(QSizeF(side, side));
    }
    lifeBasePosition_ = QPointF(std::round(w * 0.5), std::round(h * 0.04));
    lifeNode_->setPosition(lifeBasePosition_);
}

// Picks the frame set the pet rests in. A loop left by react outranks the mood while it has at
// least two frames and is not one-shot only; otherwise it is forgotten, which is why this method
// is not const. PetVitals then decides from the pack's choice, whether a rule made it, and the
// sets that have frames.
QString PetScene::loopState(const QString& mood) {
    if (stickyLoopState_) {
        const QString sticky = *stickyLoopState_;
        if (!PetVitals::isOneshotOnlyFrameSet(sticky, currentPack()) && frames(sticky).size() >= 2) {
            return sticky;
        }
        stickyLoopState_.reset();
    }
    const auto pack = currentPack();
    const std::optional<QString> preferred = pack ? std::optional(pack->loopAction(mood)) : std::nullopt;
    const bool explicitLoop = pack && pack->hasLoopRule(mood);
    // Counted, not read: the sets not played are never held.
    QSet<QString> available;
    for (const QString& name : OrvikSprites::availableStateNames(personaId_)) {
        // One frame is enough here because playLoop can show it as a still; availableFrameSetsNow
        // asks for two.
        if (frameCount(name) > 0) {
            available.insert(name);
        }
    }
    return PetVitals::resolveLoopAction(mood, preferred, explicitLoop, available, pack);
}

// Removing both keys ends whatever animation held the sprite, poses included, since they run under
// the loop key as well.
void PetScene::playLoop() {
    if (!pet_) {
        return;
    }
    const QString frameSet = loopState(mood_);
    const QList<SpriteTexturePtr> textures = frames(frameSet);
    pet_->removeAction(QStringLiteral("loop"));
    pet_->removeAction(QStringLiteral("oneshot"));
    // Set before the check for empty frames, so that frames arriving later start the loop through
    // the callback in didMove.
    playingLoop_ = true;
    if (textures.isEmpty()) {
        return;  // the sprite keeps what it shows
    }
    useNearest(textures);
    if (textures.size() == 1) {
        pet_->setTexture(textures.first());
        return;
    }
    const double perFrame = frameSet == QLatin1String("idle") ? kIdleLoopFrame : kLoopFrame;
    pet_->run(SpriteAction::repeatForever(SpriteAction::animate(textures, perFrame)), QStringLiteral("loop"));
    loopFrameSeconds_ = perFrame;
}

// Gives the time one frame stays up while only a loop and the slow life motion run, and none
// otherwise. Each node's running keys must all be in its list: "oneshot" or "life.gesture" is not,
// so either one ends the calm. Missing keys do no harm, as all_of is true for an empty list. A new
// steady action needs its key added here, or the result stays none while it runs.
std::optional<double> PetScene::calmFrameSeconds() const {
    if (!pet_ || gaitActive_ || carriedActive_ || tossedActive_ || children().size() != 1) {
        return std::nullopt;  // no picture yet, a pose, or hearts beside the pet
    }
    const auto only = [](const SceneNode& node, const QStringList& keys) {
        const QStringList running = node.actionKeys();
        return std::all_of(running.begin(), running.end(),
                           [&](const QString& k) { return keys.contains(k); });
    };
    static const QStringList scene{QStringLiteral("director")};
    static const QStringList life{QStringLiteral("life.bob"), QStringLiteral("life.sway")};
    static const QStringList breath{QStringLiteral("life.breath")};
    static const QStringList sprite{QStringLiteral("loop")};
    if (!only(*this, scene) || !only(*lifeNode_, life) || !only(*breathNode_, breath) ||
        !only(*pet_, sprite)) {
        return std::nullopt;
    }
    // loopFrameSeconds_ keeps its value after a loop is removed, so the action itself is tested
    // too. A still picture gets the idle rate.
    return pet_->hasAction(QStringLiteral("loop")) && loopFrameSeconds_ ? *loopFrameSeconds_ : kIdleLoopFrame;
}

// Restarts breathing, bob and sway from the current pack and mood. It removes its own keys first,
// so gestures and landings can call it as their last step.
void PetScene::startLife() {
    const auto pack = currentPack();
    const std::optional<PetPack::MotionProfile> profile = pack ? pack->motion : std::nullopt;
    const bool sleepy = isSleepyMood(mood_);

    breathNode_->removeAction(QStringLiteral("life.breath"));
    // The defaults 0.016 and 3.4 stretch the pet to 1.016 in 1.53 s and let it sink to 0.9944 in
    // 1.87 s. The clamps come before the sleepy factors, so a sleepy pet can leave the range: a
    // period of 8 becomes 12.8 s.
    double amplitude =
        std::clamp(profile && profile->breathAmplitude ? *profile->breathAmplitude : 0.016, 0.004, 0.05);
    double period = std::clamp(profile && profile->breathPeriod ? *profile->breathPeriod : 3.4, 1.2, 8.0);
    if (sleepy) {
        amplitude *= 0.6;
        period *= 1.6;
    }
    breathNode_->run(SpriteAction::repeatForever(SpriteAction::sequence({
                         easeInOut(SpriteAction::scaleYTo(1 + amplitude, 0.45 * period)),
                         easeInOut(SpriteAction::scaleYTo(1 - 0.35 * amplitude, 0.55 * period)),
                     })),
                     QStringLiteral("life.breath"));

    lifeNode_->removeAction(QStringLiteral("life.bob"));
    lifeNode_->removeAction(QStringLiteral("life.sway"));
    // A bob cut off halfway leaves the node displaced, and moveBy starts from wherever the node
    // is. Without this reset, restarts would shift the pet further and further.
    lifeNode_->setPosition(lifeBasePosition_);

    const bool floaty = profile && profile->style == QStringLiteral("floaty");
    // The style only supplies the default: "floaty" alone bobs by 4 units, but an explicit 0 keeps
    // even a floaty pet still.
    const double bob = std::clamp(
        profile && profile->bobAmplitude ? *profile->bobAmplitude : (floaty ? 4.0 : 0.0), 0.0, 12.0);
    if (bob > 0) {
        lifeNode_->run(SpriteAction::repeatForever(SpriteAction::sequence({
                           easeInOut(SpriteAction::moveBy(QPointF(0, bob), 0.9 * period)),
                           easeInOut(SpriteAction::moveBy(QPointF(0, -bob), 0.9 * period)),
                       })),
                       QStringLiteral("life.bob"));
    }

    std::optional<double> sway = profile ? profile->swayDegrees : std::nullopt;
    // The default of 1.6 degrees applies only when the pack gives no number, so 0 switches the
    // sway off. Larger values are capped at 6.
    if (!sway && floaty) {
        sway = 1.6;
    }
    if (sway && *sway > 0) {
        const double d = degrees(std::min(*sway, 6.0));
        lifeNode_->run(SpriteAction::repeatForever(SpriteAction::sequence({
                           easeInOut(SpriteAction::rotateTo(d, 1.1 * period, true)),
                           easeInOut(SpriteAction::rotateTo(-d, 1.1 * period, true)),
                       })),
                       QStringLiteral("life.sway"));
    } else {
        // Removing the sway leaves the node at its last angle, so it has to be turned upright.
        lifeNode_->run(SpriteAction::rotateTo(0, 0.25, true));
    }
}

// Loads the manifest on each call, so an edited file counts from the next decision on. Methods
// that need the pack more than once keep it in a local.
std::optional<PetPack> PetScene::currentPack() const {
    return PetPackStore::load(personaId_);
}

// Sets that can be animated, hence at least two frames.
QSet<QString> PetScene::availableFrameSetsNow() const {
    QSet<QString> out;
    for (const QString& name : OrvikSprites::availableStateNames(personaId_)) {
        if (frameCount(name) >= 2) {
            out.insert(name);
        }
    }
    return out;
}

bool PetScene::hasFrames() const {
    return frameCount(QStringLiteral("idle")) >= 2;
}

bool PetScene::framesRead() const {
    return library_->holdsFrames(personaId_);
}

void PetScene::readFrames(QObject* context, std::function<void()> done) {
    library_->load(personaId_, context, std::move(done));
}

// ---- Behaviour loop ----

void PetScene::scheduleDirector(double seconds) {
    // Dropping the pending wait first leaves one tick outstanding, however often this is called.
    removeAction(QStringLiteral("director"));
    run(SpriteAction::sequence({SpriteAction::wait(seconds), weakCall(&PetScene::directorTick)}),
        QStringLiteral("director"));
}

BehaviorContext PetScene::directorContext() const {
    const QDateTime now = Clock::shared().now();
    BehaviorContext c;
    c.mood = mood_;
    c.stickyLoopActive = stickyLoopState_.has_value();
    // Only a one-shot counts as performing; a loop kept by react is reported through
    // stickyLoopActive.
    c.performing = pet_ && pet_->hasAction(QStringLiteral("oneshot"));
    c.quiet = quietMode;
    c.secondsSincePerformance =
        lastPerformanceAt_.isValid() ? lastPerformanceAt_.msecsTo(now) / 1000.0 : kDistantPastSeconds;
    c.lastAutonomous = lastAutonomous_;
    c.mode = petBehaviorModeFromText(SettingKeys::behaviorMode.read());
    // A stroll needs a handler to carry it out and must not start during a walk.
    c.strollAvailable = strollHandler && !gaitActive_;
    c.hour = now.toLocalTime().time().hour();
    return c;
}

// Each branch has to reach scheduleDirector at the end: the tick renews itself, and an early
// return would stop the pet's own moves.
void PetScene::directorTick() {
    const BehaviorContext context = directorContext();
    const BehaviorDecision decision =
        BehaviorDirector::decide(context, currentPack(), availableFrameSetsNow(), Random::shared());
    using Kind = BehaviorDecision::Move::Kind;
    switch (decision.move.kind) {
        case Kind::gesture:
            perform(decision.move.gesture);
            break;
        case Kind::action:
            // Recorded before react runs, so the choice counts as the last move even when react
            // refuses it for lack of frames.
            lastAutonomous_ = decision.move.frameSet;
            react(PetActionKind{decision.move.frameSet});
            break;
        case Kind::stroll:
            lastAutonomous_ = QStringLiteral("stroll");
            // react stamps the time itself, but a stroll does not pass through it. Gestures set
            // lastAutonomous_ in perform and leave this time alone.
            lastPerformanceAt_ = Clock::shared().now();
            if (strollHandler) {
                strollHandler();
            }
            break;
        case Kind::none:
            break;
    }
    scheduleDirector(decision.wait);
}

void PetScene::perform(ProceduralGesture gesture) {
    if (!pet_) {
        return;
    }
    const QString key = QStringLiteral("life.gesture");
    // Gestures run on either wrapper node under one shared key, so both nodes are asked.
    if (lifeNode_->hasAction(key) || breathNode_->hasAction(key)) {
        return;  // gestures never overlap
    }
    lastAutonomous_ = proceduralGestureText(gesture);
    switch (gesture) {
        case ProceduralGesture::bob: {
            // The two relative moves cancel out, so the gesture leaves no offset: a sprite 180
            // high rises and sinks by 9, a small one by at least 4.
            const double h = std::max(pet_->size().height() * 0.05, 4.0);
            lifeNode_->run(SpriteAction::sequence({
                               SpriteAction::moveBy(QPointF(0, h), 0.42).withTiming(TimingMode::easeOut),
                               SpriteAction::moveBy(QPointF(0, -h), 0.55).withTiming(TimingMode::easeIn),
                           }),
                           key);
            break;
        }
        case ProceduralGesture::sway:
            // The turns of 3, -6 and 3 degrees add up to zero, so the gesture itself leaves no
            // lasting tilt.
            lifeNode_->run(SpriteAction::sequence({
                               easeInOut(SpriteAction::rotateBy(degrees(3), 0.8)),
                               easeInOut(SpriteAction::rotateBy(degrees(-6), 1.4)),
                               easeInOut(SpriteAction::rotateBy(degrees(3), 0.7)),
                           }),
                           key);
            break;
        case ProceduralGesture::perk:
            // Breathing sets the scale of the same node and would work against the gesture, so it
            // stops first; startLife resumes it as the last step.
            breathNode_->removeAction(QStringLiteral("life.breath"));
            breathNode_->run(SpriteAction::sequence({
                                 SpriteAction::scaleTo(1.05, 0.16).withTiming(TimingMode::easeOut),
                                 SpriteAction::wait(0.22),
                                 SpriteAction::scaleTo(1.0, 0.35).withTiming(TimingMode::easeIn),
                                 weakCall(&PetScene::startLife),
                             }),
                             key);
            break;
        case ProceduralGesture::stretch:
            breathNode_->removeAction(QStringLiteral("life.breath"));
            breathNode_->run(SpriteAction::sequence({
                                 easeInOut(SpriteAction::scaleYTo(1.06, 1.1)),
                                 easeInOut(SpriteAction::scaleYTo(1.0, 0.9)),
                                 weakCall(&PetScene::startLife),
                             }),
                             key);
            break;
    }
}

// Lists the pack's actions first, then the pet's frame sets that no action covers. Duplicates are
// judged by frame set, so of two actions sharing one only the first appears. Entries with fewer
// than two frames stay in the list, with the result of that test beside them.
QList<PetMenuAction> PetScene::catalogActions() const {
    QList<PetMenuAction> entries;
    QSet<QString> listed;
    if (const auto pack = currentPack()) {
        for (const PetPack::Action& a : pack->actions) {
            // An empty id or frame set borrows from the other; an action with neither is skipped.
            const QString frameSet = a.frameSet.isEmpty() ? a.id : a.frameSet;
            if (frameSet.isEmpty() || listed.contains(frameSet)) {
                continue;
            }
            listed.insert(frameSet);
            entries << PetMenuAction{a.id.isEmpty() ? frameSet : a.id, frameSet,
                                     a.label.isEmpty() ? frameSet : a.label, frameCount(frameSet) >= 2,
                                     a.loop};
        }
    }
    for (const QString& name : OrvikSprites::availableStateNames(personaId_)) {
        if (listed.contains(name)) {
            continue;
        }
        listed.insert(name);
        entries << PetMenuAction{name, name, name, frameCount(name) >= 2, false};
    }
    // The sort is stable, so among equal labels pack entries stay ahead of bare frame sets.
    std::stable_sort(entries.begin(), entries.end(), [](const PetMenuAction& a, const PetMenuAction& b) {
        return localizedStandardCompare(a.label, b.label) < 0;
    });
    return entries;
}

// ---- Reactions, mood, pet and hearts ----

bool PetScene::shouldLoop(const QString& frameSet, const QString& requested) const {
    // This list is the last resort, for sets that no pack action matches. The one-shot check
    // outranks everything, and after it the first matching action decides through its loop flag.
    static const QStringList fixedLoops{"idle", "sleep", "code", "watching", "monitor"};
    const auto pack = currentPack();
    if (PetVitals::isOneshotOnlyFrameSet(frameSet, pack)) {
        return false;
    }
    if (pack) {
        for (const PetPack::Action& a : pack->actions) {
            if (a.frameSet == frameSet || a.id == requested || a.id == frameSet) {
                return a.loop;
            }
        }
    }
    return fixedLoops.contains(frameSet);
}

// Plays an action given by id or frame-set name and tells whether it started. Without a sprite or
// with fewer than two frames it returns false and leaves the current animation running. A one-shot
// ends in returnToLoop, while a loop stays until something replaces it.
bool PetScene::react(const PetActionKind& kind) {
    if (!pet_) {
        return false;
    }
    const QString& requested = kind.rawValue;
    const auto pack = currentPack();
    const QString frameSet = pack ? pack->frameSet(requested) : requested;
    const QList<SpriteTexturePtr> textures = frames(frameSet);
    if (textures.size() < 2) {
        Diagnostics::line("PET", QStringLiteral("react skip: persona=") + personaId_ +
                                     QStringLiteral(" state=") + requested + QChar(0x2192) + frameSet +
                                     QStringLiteral(" frames=") + QString::number(textures.size()));
        return false;
    }
    const bool loop = shouldLoop(frameSet, requested);
    lastPerformanceAt_ = Clock::shared().now();
    pet_->removeAction(QStringLiteral("loop"));
    pet_->removeAction(QStringLiteral("oneshot"));
    // Keeps newly arrived frames from restarting the resting loop over this action.
    playingLoop_ = false;
    applyNodeSize();
    useNearest(textures);
    if (!loop) {
        // A one-shot also ends a loop kept from an earlier reaction, so the mood decides what
        // follows.
        stickyLoopState_.reset();
        pet_->run(SpriteAction::sequence(
                      {SpriteAction::animate(textures, kReactionFrame), weakCall(&PetScene::returnToLoop)}),
                  QStringLiteral("oneshot"));
        return true;
    }
    double perFrame = kReactionFrame;
    if (frameSet == QLatin1String("idle")) {
        stickyLoopState_.reset();
        perFrame = kIdleLoopReactionFrame;
    } else {
        // Remembered so that playLoop returns to this loop after a walk or a carry. Idle is not
        // remembered, which leaves the next choice to the mood.
        stickyLoopState_ = frameSet;
    }
    pet_->run(SpriteAction::repeatForever(SpriteAction::animate(textures, perFrame)), QStringLiteral("loop"));
    loopFrameSeconds_ = perFrame;
    return true;
}

void PetScene::returnToLoop() {
    stickyLoopState_.reset();
    applyNodeSize();
    playLoop();
}

// An unchanged mood returns at once, so repeated calls neither restart the loop nor cut off a
// one-shot, as a real change does. A loop kept by react can survive the change, since loopState
// prefers it.
void PetScene::setMood(const QString& mood) {
    if (mood == mood_) {
        return;
    }
    mood_ = mood;
    playLoop();
    if (pet_) {
        // Runs on the sprite and not on breathNode_, so the lower sleepy posture multiplies with
        // the breathing instead of competing for the same scale.
        pet_->run(SpriteAction::scaleYTo(isSleepyMood(mood) ? 0.9 : 1.0, 0.5));
    }
    startLife();
}

void PetScene::setPersona(const QString& personaId, bool reread) {
    // The kept loop and the last move belong to the previous pet and must not influence the new
    // one.
    stickyLoopState_.reset();
    lastAutonomous_.reset();
    if (reread) {
        library_->reload(personaId);
    }
    personaId_ = personaId;
    // A scene not shown yet reads its frames at its first showing (didMove): choosing the loop reads every
    // frame set of the pet, a cost a hidden desktop pet or a closed panel never needs.
    if (pet_) {
        const QList<SpriteTexturePtr> first = frames(loopState(mood_));
        if (!first.isEmpty()) {
            first.first()->setFiltering(TextureFiltering::nearest);
            // Set before applyNodeSize, which measures the current texture. Without frames the
            // sprite keeps its previous picture.
            pet_->setTexture(first.first());
        }
    }
    applyNodeSize();
    playLoop();
    startLife();
}

// Sends up five hearts 0.08 s apart: the last starts after 0.32 s and is removed at 1.22 s. They
// are children of the scene, so the pet's tilt and squash do not reach them, and calmFrameSeconds
// gives none until all are gone.
void PetScene::emitHearts() {
    if (!pet_) {
        return;
    }
    QFont font;
    font.setFamilies(
        {QStringLiteral("Helvetica Neue"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    font.setBold(true);
    const QColor pink = QColor::fromRgbF(1.0f, 0.45f, 0.6f);
    const QColor lightBlue = QColor::fromRgbF(0.4f, 0.75f, 1.0f);
    const QPointF origin = lifeNode_->position();
    // lifeNode_ sits at the feet, so this starts the hearts a little above the middle, 99 units up
    // for a sprite 180 high.
    const double rise = 0.55 * pet_->size().height();
    for (int i = 0; i < 5; ++i) {
        auto heart = std::make_shared<LabelNode>(QString(QChar(0x2665)));
        heart->setFont(font);
        heart->setFontSize(24);
        heart->setFontColor(Random::shared().bounded(2) == 0 ? pink : lightBlue);
        heart->setVerticalAlignment(LabelNode::VerticalAlignment::center);
        heart->setPosition(QPointF(origin.x() + Random::uniform(-22, 22), origin.y() + rise));
        // Without this the later hearts would stand visible while they wait for their turn.
        heart->setAlpha(0);
        heart->setZPosition(100);
        const double drift = Random::uniform(-12, 12);
        addChild(heart);
        // The fade takes 0.15 + 0.4 + 0.35 = 0.9 s, as long as the rise and the growth, so a heart
        // is invisible by the time it is removed.
        heart->run(SpriteAction::sequence({
            SpriteAction::wait(i * 0.08),
            SpriteAction::group({
                SpriteAction::moveBy(QPointF(drift, 60), 0.9),
                SpriteAction::sequence(
                    {SpriteAction::fadeIn(0.15), SpriteAction::wait(0.4), SpriteAction::fadeOut(0.35)}),
                SpriteAction::scaleTo(1.3, 0.9),
            }),
            SpriteAction::removeFromParent(),
        }));
    }
}

// ---- Poses ----

std::optional<QString> PetScene::poseFrameSet(const QStringList& hints) const {
    return BehaviorDirector::semanticFrameSet(hints, currentPack(), availableFrameSetsNow());
}

// Uses the loop key, so a later playLoop or react replaces the pose without special treatment.
// stickyLoopState_ stays untouched, which lets the earlier loop return. With fewer than two frames
// nothing changes.
bool PetScene::playPoseFrames(const QString& frameSet) {
    const QList<SpriteTexturePtr> textures = frames(frameSet);
    if (textures.size() < 2 || !pet_) {
        return false;
    }
    useNearest(textures);
    pet_->removeAction(QStringLiteral("loop"));
    pet_->removeAction(QStringLiteral("oneshot"));
    playingLoop_ = false;
    pet_->run(SpriteAction::repeatForever(SpriteAction::animate(textures, kReactionFrame)),
              QStringLiteral("loop"));
    loopFrameSeconds_ = kReactionFrame;
    return true;
}

// Can be called repeatedly during a carry to follow the speed. A velocity of 160 gives a tilt of
// -0.1 radians, and beyond 448 in either direction it stays at 0.28.
void PetScene::setCarried(bool carried, double horizontalVelocity) {
    if (!pet_) {
        return;
    }
    if (carried) {
        // Moving right tilts the pet clockwise (a negative angle), as if it trailed behind the pointer.
        const double tilt = std::clamp(horizontalVelocity / -1600.0, -0.28, 0.28);
        lifeNode_->removeAction(QStringLiteral("life.gesture"));
        lifeNode_->run(SpriteAction::rotateTo(tilt, 0.12, true), QStringLiteral("life.carry"));
        breathNode_->run(SpriteAction::scaleYTo(0.94, 0.12), QStringLiteral("life.carrysquash"));
        // Tilt and squash are renewed on each call, but the pose is chosen only on the first, so
        // its animation does not start over.
        if (carriedActive_) {
            return;
        }
        carriedActive_ = true;
        if (const auto frameSet = poseFrameSet(BehaviorDirector::carriedHints())) {
            playPoseFrames(*frameSet);
        }
        return;
    }
    carriedActive_ = false;
    // The carry actions go first, so that they do not pull against the return to upright and full
    // height.
    lifeNode_->removeAction(QStringLiteral("life.carry"));
    breathNode_->removeAction(QStringLiteral("life.carrysquash"));
    lifeNode_->run(SpriteAction::rotateTo(0, 0.3));
    breathNode_->run(SpriteAction::scaleYTo(1.0, 0.25));
    playLoop();
}

// Repeating the current state does nothing in either direction, so the landing squash plays once
// per toss.
void PetScene::setTossed(bool tossed) {
    if (!pet_) {
        return;
    }
    if (tossed) {
        if (tossedActive_) {
            return;
        }
        tossedActive_ = true;
        lifeNode_->removeAction(QStringLiteral("life.gesture"));
        if (const auto frameSet = poseFrameSet(BehaviorDirector::tossedHints())) {
            playPoseFrames(*frameSet);
            return;
        }
        // Without a fitting pose the pet rocks between 0.22 and -0.22 radians until the landing
        // removes this key.
        lifeNode_->run(SpriteAction::repeatForever(SpriteAction::sequence({
                           SpriteAction::rotateTo(0.22, 0.12, true),
                           SpriteAction::rotateTo(-0.22, 0.12, true),
                       })),
                       QStringLiteral("life.dizzy"));
        return;
    }
    if (!tossedActive_) {
        return;
    }
    tossedActive_ = false;
    lifeNode_->removeAction(QStringLiteral("life.dizzy"));
    lifeNode_->run(SpriteAction::rotateTo(0, 0.2, true));
    // The landing squashes to 0.86, overshoots to 1.05 and settles at 1.0, 0.36 s in all, before
    // startLife begins the breathing afresh.
    breathNode_->run(SpriteAction::sequence({
        SpriteAction::scaleYTo(0.86, 0.09),
        SpriteAction::scaleYTo(1.05, 0.12),
        SpriteAction::scaleYTo(1.0, 0.15),
        weakCall(&PetScene::startLife),
    }));
    playLoop();
}

// A direction of 0 counts as right, and an x scale of -1 mirrors the pet for walking left. The
// flag holds off strolls and loop restarts by arriving frames until endGait. Walking frames are
// preferred; the lean and bob below serve when no pose fits.
void PetScene::beginGait(double direction) {
    gaitActive_ = true;
    facing_ = direction < 0 ? -1 : 1;
    lifeNode_->run(SpriteAction::scaleXTo(facing_, 0.12));
    if (pet_) {
        if (const auto frameSet = poseFrameSet(BehaviorDirector::gaitHints())) {
            playPoseFrames(*frameSet);
            return;
        }
    }
    // Leaning into the walk: clockwise when walking right.
    const SpriteAction lean =
        SpriteAction::rotateTo(facing_ * -std::numbers::pi / 45, 0.25, true).withTiming(TimingMode::easeOut);
    const SpriteAction bob = SpriteAction::repeatForever(SpriteAction::sequence({
        SpriteAction::moveBy(QPointF(0, 4), 0.14).withTiming(TimingMode::easeOut),
        SpriteAction::moveBy(QPointF(0, -4), 0.14).withTiming(TimingMode::easeIn),
    }));
    // A gesture would move or turn the same node, so it is dropped first. The lean is pi/45, or 4
    // degrees, and one bob takes 0.28 s.
    lifeNode_->removeAction(QStringLiteral("life.gesture"));
    lifeNode_->run(lean, QStringLiteral("life.gaitlean"));
    lifeNode_->run(bob, QStringLiteral("life.gait"));
}

// Ends the walk in whichever form it ran. The position is restored directly because the bob may
// stop in mid-air. The x scale is left alone, so the pet keeps facing the way it walked.
void PetScene::endGait() {
    gaitActive_ = false;
    lifeNode_->removeAction(QStringLiteral("life.gait"));
    lifeNode_->removeAction(QStringLiteral("life.gaitlean"));
    lifeNode_->setPosition(lifeBasePosition_);
    lifeNode_->run(SpriteAction::rotateTo(0, 0.25, true));
    playLoop();
    startLife();
}

}  // namespace orvik
