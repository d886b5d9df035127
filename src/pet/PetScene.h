#pragma once

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "pet/BehaviorDirector.h"
#include "pet/PetActionKind.h"
#include "pet/PetFrameLibrary.h"
#include "pet/PetPack.h"
#include "sprite/SpriteScene.h"

namespace orvik {

class SpriteNode;

// One playable action of the current pet, as the context menu and the store list them.
struct PetMenuAction {
    QString id;
    QString frameSet;
    QString label;
    bool hasFrames = false;  // at least two frames, so it can be animated
    bool isLoop = false;     // the pack marks the action as looping
    bool operator==(const PetMenuAction&) const = default;
};

// The scene the pet lives in: a standing loop chosen by mood, procedural life motion (breath, bob, sway), the
// behaviour director's ticks and gestures, reactions, hearts and the carried, tossed and walking poses.
//
// Node tree: scene -> lifeNode (position, bob, sway, gestures, poses) -> breathNode (breath, squash) -> pet
// sprite (anchored at its bottom centre, so every squash stretches it up from its feet). Coordinates are y-up
// with counter-clockwise angles, as the sprite layer's.
//
// The pack is read from disk on every loop choice, reaction and pose (no cache), so a manifest that a
// creation job writes applies at the next one. Frames come from the frame library the scene was given (its
// own when none), under the scene's own pet id, so scenes of different pets never see each other's frames.
// Nothing advances while the scene is not shown; create scenes with PetScene::create so the action callbacks
// can hold them weakly.
class PetScene : public SpriteScene {
public:
    static constexpr double kFirstTickSeconds = 30.0;

    explicit PetScene(QSizeF size, std::shared_ptr<PetFrameLibrary> library = nullptr);
    ~PetScene() override;
    static std::shared_ptr<PetScene> create(QSizeF size, std::shared_ptr<PetFrameLibrary> library = nullptr);

    // Builds the node tree on the first showing and starts the pet; later presentations change nothing.
    void didMove(SpriteView* view) override;

    // Loops and life motion.
    QString loopState(const QString& mood);
    void playLoop();
    void applyNodeSize();
    void startLife();
    std::optional<PetPack> currentPack() const;
    // Frame sets with at least two frames that show (frameCount: no set is read whole for this).
    QSet<QString> availableFrameSetsNow() const;
    // The pet's "idle" frame set has at least two frames that show.
    bool hasFrames() const;
    // Whether the library holds this pet's frames: then neither hasFrames() nor the first showing reads a
    // frame file on this thread.
    bool framesRead() const;
    // Has the library read this pet's frames off this thread (PetFrameLibrary::load); `done` runs on
    // `context`'s thread once they are in.
    void readFrames(QObject* context, std::function<void()> done);

    // Behaviour loop.
    void scheduleDirector(double seconds);
    void directorTick();
    BehaviorContext directorContext() const;
    void perform(ProceduralGesture gesture);
    QList<PetMenuAction> catalogActions() const;

    // Reactions, mood and pet.
    // True when frames started playing; fewer than two frames writes "[PET] react skip: ..." and answers
    // false.
    bool react(const PetActionKind& kind);
    void setMood(const QString& mood);
    // Shows that pet, rereading its frames; "orvik" until the first call. With `reread` false the frames
    // the library holds are kept: for a scene whose library another scene has just reread for this pet.
    void setPersona(const QString& personaId, bool reread = true);
    const QString& personaId() const { return personaId_; }
    void emitHearts();

    // Poses (desktop scene only).
    void setCarried(bool carried, double horizontalVelocity);
    void setTossed(bool tossed);
    void beginGait(double direction);
    // What the desktop controller does when a stroll ends or is cancelled: the walking pose is taken off, the
    // pet goes back to its rest position upright and the standing loop and life motion start again. The
    // facing stays.
    void endGait();

    // How often the picture needs a new look while the pet only stands in its loop with its slow life motion
    // (breath, bob, sway, a pixel at a time): the loop's frame time, or a sixteenth of a second without a
    // loop. None while anything quicker runs (a reaction, a gesture, a pose, a squash, hearts).
    std::optional<double> calmFrameSeconds() const;

    // Written from outside: while any agent session runs the director only waits.
    bool quietMode = false;
    // Set on the desktop scene only; the director calls it to start a stroll.
    std::function<void()> strollHandler;

    QString mood() const { return mood_; }
    // The textures of a frame set of this scene's pet.
    QList<SpriteTexturePtr> frames(const QString& frameSet) const;
    // How many frames a frame set of this scene's pet shows (PetFrameLibrary::frameCount).
    int frameCount(const QString& frameSet) const;
    std::optional<QString> stickyLoopState() const { return stickyLoopState_; }
    std::optional<QString> lastAutonomous() const { return lastAutonomous_; }
    QDateTime lastPerformanceAt() const { return lastPerformanceAt_; }  // invalid: never
    double facing() const { return facing_; }
    bool gaitActive() const { return gaitActive_; }
    bool carriedActive() const { return carriedActive_; }
    bool tossedActive() const { return tossedActive_; }
    QPointF lifeBasePosition() const { return lifeBasePosition_; }

    // The nodes, for the controller's stroll and for tests; the pet sprite is null until the first showing.
    const std::shared_ptr<SpriteNode>& pet() const { return pet_; }
    const std::shared_ptr<SceneNode>& lifeNode() const { return lifeNode_; }
    const std::shared_ptr<SceneNode>& breathNode() const { return breathNode_; }

private:
    void returnToLoop();
    // Calls `f` on this scene from an action callback, unless the scene is gone by then.
    SpriteAction weakCall(void (PetScene::*f)());
    std::optional<QString> poseFrameSet(const QStringList& hints) const;
    // Loops the frame set on the sprite under "loop"; false when it has fewer than two frames.
    bool playPoseFrames(const QString& frameSet);
    bool shouldLoop(const QString& frameSet, const QString& requested) const;

    std::shared_ptr<PetFrameLibrary> library_;
    QString personaId_ = QStringLiteral("orvik");
    std::shared_ptr<SpriteNode> pet_;
    std::shared_ptr<SceneNode> lifeNode_;
    std::shared_ptr<SceneNode> breathNode_;
    QPointF lifeBasePosition_;
    QString mood_ = QStringLiteral("calm");
    std::optional<QString> stickyLoopState_;
    QDateTime lastPerformanceAt_;
    std::optional<QString> lastAutonomous_;
    double facing_ = 1;
    // The frame time of the loop running under "loop"; none while no loop runs.
    std::optional<double> loopFrameSeconds_;
    // Whether the pet plays its mood's loop (playLoop), not a reaction or a pose.
    bool playingLoop_ = false;
    bool gaitActive_ = false;
    bool carriedActive_ = false;
    bool tossedActive_ = false;
};

}  // namespace orvik
