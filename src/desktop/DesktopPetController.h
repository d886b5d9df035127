#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "pet/BehaviorDirector.h"
#include "pet/PetActionKind.h"
#include "pet/PetFrameLibrary.h"
#include "store/VisiblePet.h"

class QScreen;
class QWidget;

namespace orvik {

class PetScene;
class PetStore;
class TimerHandle;

// The pet on the user's desktop: one borderless, always-on-top window that never takes the focus (the panel)
// and two pet scenes, the desktop scene that the panel shows and the smaller popover scene of the tray
// panel's header. Persona, mood, reactions and hearts go to both scenes; poses, strolls and throws to the
// desktop scene only. Hiding the pet drops the panel alone, so the scenes keep their state. The application
// object owns the one in use and links it to the store. Main thread only.
//
// Window positions in this interface are screen-up coordinates (see PetMotion.h): the panel frame's origin is
// its bottom-left corner.
class DesktopPetController : public QObject, public VisiblePet {
    Q_OBJECT
public:
    // Both scenes take their frames from `library` (a library of their own when none is given).
    explicit DesktopPetController(std::shared_ptr<PetFrameLibrary> library = nullptr,
                                  QObject* parent = nullptr);
    ~DesktopPetController() override;

    // The store whose reply, scale and opacity the panel shows and whose care a click calls; none unlinks.
    void setStore(PetStore* store);

    const std::shared_ptr<PetScene>& scene() const { return scene_; }  // 200 x 200, the panel's
    const std::shared_ptr<PetScene>& popoverScene() const {
        return popoverScene_;
    }  // 180 x 180, the header's
    // The panel while the pet is shown; null while it is hidden.
    QWidget* panel() const;
    bool isVisible() const { return panel() != nullptr; }

    // Builds and shows the panel at the bottom right of the primary screen; nothing while a panel exists (it
    // stays where the user put it) or while no store is linked. The pet's frames are read off the main
    // thread (framesPending() meanwhile): the panel shows at once, with the pet's stand-in until the first of
    // its frames are in, whatever their size.
    void show() override;
    // False drops the panel; no setting is written.
    void setVisible(bool visible) override;
    // A scene not shown yet only notes the pet (its showing reads the frames); shown scenes keep the pet they
    // show until the new pet's frames are read off the main thread, then both switch.
    void setPersona(const QString& personaId) override;
    // Frames are being read for a pet to show.
    bool framesPending() const { return loading_.has_value(); }
    void setMood(const QString& mood) override;
    // Both scenes are asked; true when either played the action.
    bool react(const PetActionKind& kind) override;
    void emitHearts() override;
    // Both scenes wait instead of making autonomous moves while an agent session runs.
    void setQuietMode(bool quiet) override;
    // The desktop scene's actions.
    QList<PetMenuAction> catalogActions() const override;
    // The pet both scenes show.
    const QString& personaId() const;

    // Fits the panel to the store's scale, keeping its right and bottom edges (on every scale change).
    void resizePanel();
    void setBehaviorMode(PetBehaviorMode mode);
    // Moves the panel back until at least 48 points of it are in view.
    void recoverIfOffscreen();

    // Drag, throw and stroll.
    // A press on the pet catches it: a throw stops in mid-air and a stroll ends.
    void catchPet();
    void throwPet(double vx, double vy);
    void strollRandom();
    void stroll(double dx, double speed);
    void cancelStroll();
    bool strolling() const { return strolling_; }
    bool throwing() const;
    QPointF throwVelocity() const { return vel_; }

    // The panel frame in screen-up coordinates (empty without a panel), and moving it.
    QRectF panelFrame() const;
    void setPanelOrigin(QPointF origin);
    void frameSnap();

signals:
    // A right press on the pet at a global (Qt) position: the menu handler opens the pet's menu there.
    void contextMenuRequested(QPoint globalPos);
    // A click on the pet (besides the store's care): where there is no tray, the application opens the panel.
    void clicked();
    // Both scenes show the pet now, its frames read (after a switch that waited for them).
    void personaShown();

private:
    QSizeF panelSize() const;
    // The most pixels a frame is shown at: the larger scene at the store's scale on the densest screen.
    int shownFrameSide() const;
    // Reads the pet's frames at shownFrameSide() off the main thread, then shows the pet in both scenes.
    void loadPersona(const QString& personaId);
    void setPanelFrame(const QRectF& frame);
    // The screen the panel is on, else the primary screen; null without any screen.
    QScreen* panelScreen() const;
    void physicsStep();
    void strollTick();
    void finishStroll();
    void stopPhysics();

    QPointer<PetStore> store_;
    std::shared_ptr<PetFrameLibrary> library_;
    // The pet whose frames are being read.
    std::optional<QString> loading_;
    // The pet whose frames the last finished load put in place, and their side; none once a scene rereads.
    std::optional<QString> loaded_;
    int loadedSide_ = 0;
    std::shared_ptr<PetScene> scene_;
    std::shared_ptr<PetScene> popoverScene_;
    QPointer<QWidget> panel_;
    std::unique_ptr<TimerHandle> strollTimer_;
    bool strolling_ = false;
    std::unique_ptr<TimerHandle> physicsTimer_;
    QPointF vel_;

    // The running stroll.
    double strollX0_ = 0;
    double strollDx_ = 0;
    double strollDuration_ = 0;
    qint64 strollStartMs_ = 0;
};

}  // namespace orvik
